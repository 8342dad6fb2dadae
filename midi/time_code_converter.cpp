/*
 * Turns song ticks into show seconds. Building the show's reference walks the songs in order, and
 * the end time computed for one becomes the start of the next. Within a song, the tempo list
 * becomes points of tick, time and seconds per tick, and a lookup extrapolates from the point at
 * or before the tick. The converter keeps its own copy of the selected song's reference, so
 * UpdateToNewSong must come before conversions that should count.
 */
#include "midi/time_code_converter.h"

#include "core/clock_grid.h"

SongTimeCodeReference::SongTimeCodeReference(double startSeconds, const TL::Timeline& timeline,
                                             uint32_t ticksPerQuarter)
    : m_startSeconds(startSeconds) {
  double seconds = startSeconds;
  uint32_t previousTick = 0;
  double previousSecondsPerTick = 0.0;
  for (const TL::Tempo& tempo : timeline.GetTempos()) {
    // Adds the stretch since the previous tempo at that tempo's speed; the first tempo adds
    // nothing, as no speed is known yet. With 0.001 seconds per tick from tick 0, a tempo at tick
    // 1000 lands 1.0 second after the start. Ticks must ascend, or the unsigned difference wraps.
    seconds += static_cast<double>(tempo.tick - previousTick) * previousSecondsPerTick;
    const double secondsPerTick = tempo.tick_time(ticksPerQuarter);
    // A later tempo at the same tick replaces the earlier point.
    m_points.insert_or_assign(tempo.tick, TimeCodePoint(tempo.tick, seconds, secondsPerTick));
    previousTick = tempo.tick;
    previousSecondsPerTick = secondsPerTick;
  }
  // Needs the finished points, since the lookup reads them.
  m_songEndSeconds = m_points.empty() ? startSeconds : GetTimeCodeAtTickIndex(timeline.GetLastTickIndex()).GetSeconds();
}

TimeCodePoint SongTimeCodeReference::GetTimeCodeAtTickIndex(uint32_t tickIndex) const {
  // The first point beyond the tick, so its predecessor applies; a tempo exactly at the tick
  // already counts.
  auto after = m_points.upper_bound(tickIndex);
  if (after == m_points.begin()) {
    // Before the first tempo nothing has elapsed since the song's start.
    const double secondsPerTick = m_points.empty() ? 0.0 : after->second.GetSecondsPerTick();
    return TimeCodePoint(tickIndex, m_startSeconds, secondsPerTick);
  }
  const TimeCodePoint& point = std::prev(after)->second;
  const double seconds =
      point.GetSeconds() + static_cast<double>(tickIndex - point.GetTickIndex()) * point.GetSecondsPerTick();
  return TimeCodePoint(tickIndex, seconds, point.GetSecondsPerTick());
}

ShowTimeCodeReference::ShowTimeCodeReference(const qarn_midi::ShowData& showData) {
  double start = 0.0;
  for (const auto& [songNumber, song] : showData.GetSongs()) {
    SongTimeCodeReference reference(start, song->GetTimeline(), song->GetTicksPerQuarterNote());
    start = reference.GetSongEndSeconds();
    m_songs.insert_or_assign(songNumber, std::move(reference));
  }
}

const SongTimeCodeReference& ShowTimeCodeReference::Get(const std::string& songNumber) const {
  // Static, because the returned reference must outlive the call.
  static const SongTimeCodeReference kNone;
  const auto found = m_songs.find(songNumber);
  return found == m_songs.end() ? kNone : found->second;
}

TimeCodeConverter::TimeCodeConverter(const qarn_midi::ShowData& showData) : m_show(showData) {}

void TimeCodeConverter::UpdateToNewSong(const std::string& songNumber, uint32_t ticksPerQuarter) {
  m_currentSong = m_show.Get(songNumber);
  m_ticksPerQuarter = ticksPerQuarter;
}

double TimeCodeConverter::ConvertTickIndexToSeconds(uint32_t tickIndex) const {
  return m_currentSong.GetTimeCodeAtTickIndex(tickIndex).GetSeconds();
}

std::pair<double, double> TimeCodeConverter::GetTimeCodeSecondsPair(uint32_t tickIndex) const {
  // Both times go through the tempo points, so a tempo change inside the clock is counted.
  return {ConvertTickIndexToSeconds(tickIndex), ConvertTickIndexToSeconds(ClockGrid(m_ticksPerQuarter).OneClockAfter(tickIndex))};
}
