#pragma once
// Converts between the show's ticks and the frames of a song's decoded audio, from
// the song's tempo map. Content frames are frames at the song's written tempo (the
// output chain applies the user's tempo scale afterwards), so nothing here depends
// on it.
//
// It also keeps a history of anchors (elapsed output frames, tick that began there),
// registered at every tick boundary a read crosses, at loads and at recoveries; the
// audible tick is read back from the output's elapsed count through it.
//
// Every operation takes the recursive mutex (conversions call each other); callers
// that need it together with their own lock take it through GetMutex.

#include <cstdint>
#include <map>
#include <mutex>

#include "corvane/combined_tempo.h"
#include "kit/cout_buffer.h"

namespace qarn_midi {
class SongData;
}

class SamplesTicksConverter {
 public:
  SamplesTicksConverter() = default;
  SamplesTicksConverter(const SamplesTicksConverter&) = delete;
  SamplesTicksConverter& operator=(const SamplesTicksConverter&) = delete;

  // The song's tempo map with frame 0 at `audioStartTick`. std::logic_error when the
  // song has no tempo at tick 0.
  void SetData(const qarn_midi::SongData& songData, uint32_t audioStartTick);
  // Rebuilds the frame positions only when the rate changes.
  void SetSampleRate(double rate);
  double GetSampleRate();
  uint32_t GetAudioStart();

  // The first frame of the tick; 0 before the audio start tick.
  int64_t TicksToSamples(uint32_t tick);
  // The tick that holds the frame; `remainder` is the frame's offset in it.
  uint32_t SamplesToTicksInteger(int64_t frames, uint32_t* remainder = nullptr);
  // The nearest tick; `remainder` is positive when that tick starts after the frame.
  uint32_t SamplesToTicksRounded(int64_t frames, int32_t* remainder = nullptr);
  double GetSamplesPerTick(int64_t frames);

  void RegisterElapsedSampleCount(int64_t elapsed, uint32_t tick);
  void ResetElapsedSampleCounts();
  void SetElapsedSampleCountAtAudioStart(int64_t elapsed);
  // Keeps the anchors at or before `elapsed` and anchors `tick` there.
  void ResetForRecovery(uint32_t tick, int64_t elapsed);
  // The tick heard after `elapsed` output frames.
  uint32_t GetTickIndexFromElapsedSampleCount(int64_t elapsed);
  void PrintLast20(kit::CoutBuffer& out);

  std::recursive_mutex& GetMutex() { return m_mutex; }

 private:
  void CreateTempoEventsMap_();
  int64_t ComputeSampleCount_(const CombinedTempo& entry, double ticks) const;
  // The last entry whose frames are not above `frames`; std::logic_error when none.
  std::map<uint32_t, CombinedTempo>::const_iterator EntryForSamples_(int64_t frames) const;

  std::recursive_mutex m_mutex;
  uint32_t m_audioStart = 0;
  double m_sampleRate = 44100.0;
  std::map<uint32_t, CombinedTempo> tempoEvents_;
  std::map<int64_t, uint32_t> tickIndexByElapsedSampleCount_;
};
