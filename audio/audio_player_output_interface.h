#pragma once
// What the audio engine asks of a player while it pulls frames for the device.
// Sample indices and counts are frames of the decoded content (one sample per
// channel). The filter calls these from the output's fill thread.

#include <mutex>

#include "audio/player_output_interface.h"
#include "audio/sample_count_base.h"

namespace qarn_audio {

class AudioPlayerOutputInterface : public virtual PlayerOutputInterface {
 public:
  virtual ~AudioPlayerOutputInterface() = default;

  // Moves the read position on by that many content frames.
  virtual void AddToSampleIndex(long long frames) = 0;
  // How many frames may be read now, at most `requested`; stops short of the next
  // jump, caesura or the end.
  virtual SampleCountBase GetNextReadSampleCount(SampleCountBase requested) = 0;
  virtual bool GetUserRequestedSeek() = 0;
  // A seek was requested while playback was stopped or paused.
  virtual bool GetSeekRequestedWhileNotPlay() = 0;
  // The next caesura after `sampleIndex`, or 0 or less when there is none.
  virtual long long GetNextCaesuraSampleIndex(long long sampleIndex) = 0;
  // The block now being read ends exactly at a jump.
  virtual bool GetJumpIsNext() = 0;
  // The next jump is a cut to the end of the song.
  virtual bool GetCutToEndOfSongIsNext() = 0;
  // Applies the control events at the current position.
  virtual void ProcessLoopEventsAtCurrentTickIndex() = 0;
  virtual long long GetSampleIndex() = 0;
  // The output has actually stopped; comes before any other stop notice.
  virtual void PauseAndClearApproachingStop() = 0;
  // The last frames before a stop have been handed to the device.
  virtual void NotifyApproachingStop() = 0;
  // Where the last jump was taken from.
  virtual unsigned int GetLastJumpSampleIndex() = 0;
  // Where the coming jump lands.
  virtual long long GetJumpTargetSampleIndex() = 0;
  // Makes the next song current; throws std::out_of_range when there is none.
  virtual void LoadNextSongAttacca() = 0;
  virtual bool GetAttaccaHasOccurred() = 0;
  // The output stopped at a caesura; true asks it to call Play at once.
  virtual bool OnCaesuraStop() = 0;
  // The output stopped for any other reason.
  virtual void NotifyOutputHasStopped() = 0;
  // Held by a seek while it moves the read position and by the output while it fills
  // one device buffer, so a seek never lands in the middle of a buffer.
  virtual std::recursive_mutex& GetSeekLock() = 0;
  // Copies up to *frameCount frames from `sampleIndex` without moving the read
  // position; *frameCount becomes the frames copied. Returns bytes.
  virtual long long ReadSamplesAt(long long sampleIndex, long long* frameCount, void* destination) = 0;
  // Copies frames at the read position and moves it on; *count becomes what was
  // delivered, in output frames. Returns bytes; 0 means nothing is left.
  virtual long long ReadSamples(SampleCountBase* count, void* destination) = 0;
  // Tempo scale and transposition (half steps) at the show-control position.
  virtual void GetDspFactorsAtCurrentTickIndex(long double* tempoScale, int* pitchShift) = 0;
  // The same at the read position.
  virtual void GetDspFactorsAtCurrentSampleIndex(long double* tempoScale, int* pitchShift) = 0;
  // The same at a given content index.
  virtual void GetDspFactorsAt(long long sampleIndex, long double* tempoScale, int* pitchShift) = 0;
  // Drops every filter state; a player has none, so the default does nothing.
  virtual void ResetFilter() {}
  // Moves the index at which the next jump is taken by that many frames.
  virtual void AdjustNextJumpSampleIndex(long long frames) = 0;
  // After the next jump, reading starts that many frames after the target.
  virtual void SkipAheadSamplesOnNextJump(unsigned int frames) = 0;
  // Recovery after a failed read: back to a consistent position at `sampleIndex`.
  virtual void ResetForRecovery(long long sampleIndex, long long filterFrameTotal) = 0;
  // The alternate recovery step: move past the failing spot.
  virtual void ResetForRecoveryAdvance(long long sampleIndex, long long filterFrameTotal) = 0;
};

}  // namespace qarn_audio
