#pragma once
// The filter between the output, which pulls frames from it, and the audio show
// player, which knows the song's position, jumps and tempo. It time-stretches and
// pitch-shifts the player's frames when the tempo scale or transposition is not
// neutral, keeps the tempo-scale map that turns played output frames back into
// content frames, and crossfades wherever playback starts, jumps or changes its
// tempo or transposition, so no change of audio is heard as a click.
//
// It answers the output as if it were the player and the player as if it were the
// output. Reads run on the output's fill thread with the player's seek lock held;
// ResetFilter, ResetDsp and ResetOutput take that lock too, so a reset from a player
// thread never lands in the middle of a fill.

#include <mutex>

#include "audio/audio_filter_interface.h"
#include "audio/buffer_handler.h"
#include "audio/crossfade_handler.h"
#include "audio/dsp_buffer.h"
#include "audio/dsp_handler.h"
#include "audio/fade_state.h"
#include "audio/tempo_scale_changes.h"

namespace qarn_audio {

class PitchTempoAudioFilter : public AudioFilterInterface {
 public:
  PitchTempoAudioFilter();
  ~PitchTempoAudioFilter() override;

  void SetPlayer(AudioPlayerOutputInterface* player) override;
  void SetOutput(AudioSampleOutputInterface* output) override;
  // The owned output, destroyed with the filter (CreateAudioSampleOutput).
  void AdoptOutput(std::unique_ptr<AudioSampleOutputInterface> output);

  // --- the output's side: the filter as its player -----------------------------
  bool HasPendingCaesura() override;
  bool CurrentSongIsAttacca() override;
  void GUINotifyCaesura() override;
  void ResetPlayer() override;
  bool GetJump() override;
  void ClearJump() override;
  bool GetJumpForVampRepeatOrCut() override;
  bool GetFermataCanceledCaesura() override;
  void Play() override;
  void AddToSampleIndex(long long frames) override;
  SampleCountBase GetNextReadSampleCount(SampleCountBase requested) override;
  bool GetUserRequestedSeek() override;
  bool GetSeekRequestedWhileNotPlay() override;
  long long GetNextCaesuraSampleIndex(long long sampleIndex) override;
  bool GetJumpIsNext() override;
  bool GetCutToEndOfSongIsNext() override;
  void ProcessLoopEventsAtCurrentTickIndex() override;
  long long GetSampleIndex() override;
  void PauseAndClearApproachingStop() override;
  void NotifyApproachingStop() override;
  unsigned int GetLastJumpSampleIndex() override;
  long long GetJumpTargetSampleIndex() override;
  void LoadNextSongAttacca() override;
  bool GetAttaccaHasOccurred() override;
  bool OnCaesuraStop() override;
  void NotifyOutputHasStopped() override;
  std::recursive_mutex& GetSeekLock() override;
  long long ReadSamplesAt(long long sampleIndex, long long* frameCount, void* destination) override;
  long long ReadSamples(SampleCountBase* count, void* destination) override;
  void GetDspFactorsAtCurrentTickIndex(long double* tempoScale, int* pitchShift) override;
  void GetDspFactorsAtCurrentSampleIndex(long double* tempoScale, int* pitchShift) override;
  void GetDspFactorsAt(long long sampleIndex, long double* tempoScale, int* pitchShift) override;
  void ResetFilter() override;
  void AdjustNextJumpSampleIndex(long long frames) override;
  void SkipAheadSamplesOnNextJump(unsigned int frames) override;
  void ResetForRecovery(long long sampleIndex, long long filterFrameTotal) override;
  void ResetForRecoveryAdvance(long long sampleIndex, long long filterFrameTotal) override;

  // --- the player's side: the filter as its output ------------------------------
  void FillOutputBuffers() override;
  // Played output frames as content frames (through the tempo-scale map).
  long long GetElapsedSampleCount() const override;
  unsigned int GetSampleRateHz() const override;
  bool GetOutputShouldRun() const override;
  void Pause() override;
  void ResetOutput() override;
  void Start() override;
  bool Stop(bool waitUntilStopped) override;
  kit::Flag& SetAndRetrieveSeekFlag() override;
  void PrepareForExit() override;
  bool SetVolume(double value, VolumeType type) override;
  bool SetVolume(double value) override;
  double GetVolume(VolumeType type) override;
  double GetVolume() override;
  void SetOutputDeviceByUid(const char* endpointId) override;
  bool GetOutputIsRunning() const override;
  bool IsCompatibleWithContent(const AudioSampleContent& content, std::string& reason) const override;
  unsigned char GetChannelCount() const override;
  unsigned char GetBitsPerChannel() const override;
  unsigned char GetBytesPerSample() const override;

  // Ends the owned output's threads (CreateAudioSampleOutput's chain) and joins them,
  // so a player can end them holding none of its locks before it destroys the chain.
  void ExitOutputThreads();

  // Drops the read-ahead input and the stretcher's state.
  void ResetDsp();
  const FadeState& GetFadeState() const { return m_fade; }

 private:
  void DetermineFadeState_(long double tempoScale, int halfSteps);
  void PrepareLookAhead_(const SampleCountBase& requested);
  void LoadPostJumpFadeOut_(const SampleCountBase& requested);
  void LoadDspChangeFadeOut_(long double tempoScale, int halfSteps);
  long long StretchPath_(SampleCountBase* count, int16_t* destination, long double tempoScale, int halfSteps,
                         bool producesAudio);
  long long DirectPath_(SampleCountBase* count, int16_t* destination, bool producesAudio, bool fade);
  // Modes 2 and 4: `block` holds the block's frames in output frames.
  void LookAheadLayout_(int16_t* destination, const int16_t* block, long long frames);
  void FillFadeIn_(long long frames);
  long long ReadAhead_(long long frames, long long offset, long double tempoScale, int halfSteps);
  long long ProcessFromScratch_(SampleCountBase& count, long long start, long double tempoScale, int halfSteps,
                                bool forFadeIn);
  long long ProcessFromReadAhead_(SampleCountBase& count, long double tempoScale, int halfSteps);
  void WriteSilence_(int16_t* destination, long long frames);
  void WriteWithCrossfade_(int16_t* destination, const int16_t* source, long long frames);
  void ResetFilterState_();

  AudioPlayerOutputInterface* m_player = nullptr;
  AudioSampleOutputInterface* m_output = nullptr;
  std::unique_ptr<AudioSampleOutputInterface> m_ownedOutput;
  DspHandler m_dsp;
  BufferHandler m_buffer;
  mutable TempoScaleChanges m_tempoScaleChanges;
  long long m_contentFramesTaken = 0;
  long long m_contentFramesAtReadStart = 0;
  DspBuffer m_dspInput{"DspInputBuffer"};
  DspBuffer m_dspOutput{"DspOutputBuffer"};
  FadeState m_fade;
  CrossfadeHandler m_crossfade{m_fade};
  uint32_t m_bytesPerFrame = 0;
  // The last read ended in a crossfade into the jump target: the jump it led to
  // needs no second crossfade from the audio after the jump point.
  bool m_crossfadedIntoJump = false;
  std::recursive_mutex m_noPlayerSeekLock;
};

}  // namespace qarn_audio
