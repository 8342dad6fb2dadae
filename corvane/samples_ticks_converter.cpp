/*
 * Maps ticks to audio frames and back through an ordered map of tempo entries, each holding the
 * frame at which its tick begins. A conversion finds the last entry at or before its input and
 * measures from there. A second map ties elapsed output frames to ticks; the audible tick goes
 * through both, from anchor to tick to frame and back to a tick. SetData has to come first: until
 * then ticks convert to 0 and frames throw.
 */
#include "corvane/samples_ticks_converter.h"

#include <cmath>
#include <iterator>
#include <stdexcept>

#include "core/song_data.h"

namespace {

// Halves away from zero, then truncated to 64 bits.
int64_t RoundToFrames(double value) { return static_cast<int64_t>(std::round(value)); }

}  // namespace

void SamplesTicksConverter::SetData(const qarn_midi::SongData& songData, uint32_t audioStartTick) {
  std::scoped_lock lock(m_mutex);
  m_audioStart = audioStartTick;
  tempoEvents_.clear();
  const unsigned ticksPerQuarter = songData.GetTicksPerQuarterNote();
  for (const TL::Tempo& tempo : songData.GetTimeline().GetTempos())
    tempoEvents_[tempo.tick].TickTime(tempo.tick_time(ticksPerQuarter));
  // The map building takes its starting tick time from the entry at 0.
  if (!tempoEvents_.contains(0))
    throw std::logic_error("this->tempoEvents_ does not contain events at tick time 0.");
  CreateTempoEventsMap_();
}

// Anchors already registered keep their elapsed counts; the new rate moves only the tempo entries'
// frames.
void SamplesTicksConverter::SetSampleRate(double rate) {
  std::scoped_lock lock(m_mutex);
  const bool changed = rate != m_sampleRate || std::isnan(rate) || std::isnan(m_sampleRate);
  m_sampleRate = rate;
  // Before the first song there is no map to rebuild.
  if (changed && !tempoEvents_.empty())
    CreateTempoEventsMap_();
}

double SamplesTicksConverter::GetSampleRate() {
  std::scoped_lock lock(m_mutex);
  return m_sampleRate;
}

uint32_t SamplesTicksConverter::GetAudioStart() {
  std::scoped_lock lock(m_mutex);
  return m_audioStart;
}

// The whole offset is rounded once, so errors do not add up over ticks. At 1/960 s per tick and
// 44100 Hz a tick is 45.9375 frames: 16 ticks give 735, where 16 rounded ticks would give 736.
int64_t SamplesTicksConverter::ComputeSampleCount_(const CombinedTempo& entry, double ticks) const {
  return entry.Samples() + RoundToFrames(ticks * entry.TickTime() / entry.TempoScale() * m_sampleRate);
}

void SamplesTicksConverter::CreateTempoEventsMap_() {
  // Frames are counted from the audio start, so it needs an entry even where no tempo changes. An
  // entry already there is kept.
  tempoEvents_.try_emplace(m_audioStart);
  const CombinedTempo& first = tempoEvents_.at(0);
  double tickTime = first.TickTime();
  double tempoScale = 1.0;
  // Entries without values of their own inherit those in force before them: with tempos at 0 and
  // 1920 and the audio starting at 960, the entry at 960 takes the tick time of 0.
  for (auto& [tick, entry] : tempoEvents_) {
    if (!entry.HasTickTime())
      entry.TickTime(tickTime);
    if (!entry.HasTempoScale())
      entry.TempoScale(tempoScale);
    tickTime = entry.TickTime();
    tempoScale = entry.TempoScale();
  }
  int64_t sum = 0;
  uint32_t previousTick = m_audioStart;
  double previousSecondsPerTick = 0.0;
  // Each step adds the stretch just passed at the previous entry's speed. The first stretch is
  // empty, so the audio start gets frame 0; at 1/960 s per tick and 44100 Hz, an entry 960 ticks
  // later gets 44100.
  for (auto it = tempoEvents_.find(m_audioStart); it != tempoEvents_.end(); ++it) {
    sum += RoundToFrames(static_cast<double>(it->first - previousTick) * previousSecondsPerTick * m_sampleRate);
    it->second.Samples(sum);
    previousTick = it->first;
    previousSecondsPerTick = it->second.SecondsPerTick();
  }
}

int64_t SamplesTicksConverter::TicksToSamples(uint32_t tick) {
  std::scoped_lock lock(m_mutex);
  if (tick < m_audioStart)
    return 0;
  auto it = tempoEvents_.upper_bound(tick);
  // With an entry at tick 0 this holds only for an empty map.
  if (it == tempoEvents_.begin())
    return 0;
  --it;
  return ComputeSampleCount_(it->second, static_cast<double>(tick - it->first));
}

std::map<uint32_t, CombinedTempo>::const_iterator SamplesTicksConverter::EntryForSamples_(int64_t frames) const {
  auto found = tempoEvents_.end();
  // The scan goes on after a match so that the last one in tick order wins. For frames from 0 up,
  // that is never an entry before the audio start, whose own entry holds 0 and comes later.
  for (auto it = tempoEvents_.begin(); it != tempoEvents_.end(); ++it) {
    if (it->second.Samples() <= frames)
      found = it;
  }
  if (found == tempoEvents_.end())
    throw std::logic_error("found this->tempoEvents_.begin()");
  return found;
}

uint32_t SamplesTicksConverter::SamplesToTicksInteger(int64_t frames, uint32_t* remainder) {
  std::scoped_lock lock(m_mutex);
  const auto entry = EntryForSamples_(frames);
  const CombinedTempo& tempo = entry->second;
  const double framesPerTick = tempo.SecondsPerTick() * m_sampleRate;
  // A tick's first frame may be rounded down to just before its exact start, and the floor then
  // falls one short. At 45.9375 frames per tick, tick 10 starts at 459.375, counted as 459; 459 /
  // 45.9375 floors to 9, and the check below makes it 10 with remainder 0.
  auto n = static_cast<int64_t>(std::floor(static_cast<double>(frames - tempo.Samples()) / framesPerTick));
  // The first frame of the next tick belongs to it whatever the floating point says.
  if (ComputeSampleCount_(tempo, static_cast<double>(n + 1)) == frames)
    ++n;
  if (remainder != nullptr)
    *remainder = static_cast<uint32_t>(frames - ComputeSampleCount_(tempo, static_cast<double>(n)));
  return entry->first + static_cast<uint32_t>(n);
}

uint32_t SamplesTicksConverter::SamplesToTicksRounded(int64_t frames, int32_t* remainder) {
  std::scoped_lock lock(m_mutex);
  const auto entry = EntryForSamples_(frames);
  const CombinedTempo& tempo = entry->second;
  const double framesPerTick = tempo.SecondsPerTick() * m_sampleRate;
  const double d = static_cast<double>(frames - tempo.Samples()) / framesPerTick;
  const double r = std::round(d);
  // Measured from the tick's unrounded start: at 45.9375 frames per tick, frame 70 is nearest to
  // tick 2 with remainder 22, and frame 60 to tick 1 with remainder -14.
  if (remainder != nullptr)
    *remainder = static_cast<int32_t>(std::round((r - d) * framesPerTick));
  return entry->first + static_cast<uint32_t>(r);
}

double SamplesTicksConverter::GetSamplesPerTick(int64_t frames) {
  std::scoped_lock lock(m_mutex);
  const auto entry = EntryForSamples_(frames);
  return entry->second.TickTime() / entry->second.TempoScale() * m_sampleRate;
}

void SamplesTicksConverter::RegisterElapsedSampleCount(int64_t elapsed, uint32_t tick) {
  std::scoped_lock lock(m_mutex);
  tickIndexByElapsedSampleCount_[elapsed] = tick;
}

void SamplesTicksConverter::ResetElapsedSampleCounts() {
  std::scoped_lock lock(m_mutex);
  tickIndexByElapsedSampleCount_.clear();
}

// Clearing and anchoring share one lock, so no reader finds the history empty in between.
void SamplesTicksConverter::SetElapsedSampleCountAtAudioStart(int64_t elapsed) {
  std::scoped_lock lock(m_mutex);
  tickIndexByElapsedSampleCount_.clear();
  tickIndexByElapsedSampleCount_[elapsed] = m_audioStart;
}

void SamplesTicksConverter::ResetForRecovery(uint32_t tick, int64_t elapsed) {
  std::scoped_lock lock(m_mutex);
  // Later anchors left in place would take over again once the elapsed count reached them. One
  // exactly at `elapsed` survives this and is overwritten below.
  tickIndexByElapsedSampleCount_.erase(tickIndexByElapsedSampleCount_.upper_bound(elapsed),
                                       tickIndexByElapsedSampleCount_.end());
  tickIndexByElapsedSampleCount_[elapsed] = tick;
}

uint32_t SamplesTicksConverter::GetTickIndexFromElapsedSampleCount(int64_t elapsed) {
  std::scoped_lock lock(m_mutex);
  elapsed = std::max<int64_t>(elapsed, 0);
  auto it = tickIndexByElapsedSampleCount_.upper_bound(elapsed);
  // Reached when no anchor lies at or before `elapsed`, be the history empty or its first anchor
  // later.
  if (it == tickIndexByElapsedSampleCount_.begin()) {
    kit::CoutBuffer out;
    out << "[Warning] SamplesTicksConverter::tickIndexByElapsedSampleCount_ is empty. Returning 0." << kit::endl;
    return 0;
  }
  --it;
  // Output frames since the anchor count one for one as content frames. With tick 960 at frame
  // 44100 anchored at 10000, an elapsed count of 14410 gives frame 48510, which is tick 1056 at
  // 45.9375 frames per tick.
  return SamplesToTicksRounded(TicksToSamples(it->second) + elapsed - it->first);
}

void SamplesTicksConverter::PrintLast20(kit::CoutBuffer& out) {
  std::scoped_lock lock(m_mutex);
  out << "SamplesTicksConverter::PrintLast20()"
      << "\n";
  const size_t size = tickIndexByElapsedSampleCount_.size();
  auto it = tickIndexByElapsedSampleCount_.begin();
  // At most the 100 anchors with the highest elapsed counts are written, in ascending order.
  if (size > 100)
    std::advance(it, static_cast<long>(size - 100));
  for (; it != tickIndexByElapsedSampleCount_.end(); ++it)
    out << "    " << it->first << ", " << it->second << "\n";
}
