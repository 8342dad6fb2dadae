#pragma once
// Show time: a tick of the current song as seconds, with the songs of the show laid
// end to end, so that every position in the show has one time. The time base of
// MIDI time code. Plain values without locks: the show-control engine calls them
// under its own locks.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/show_data.h"

// Show time at a tick, and the seconds per tick in force from there on.
class TimeCodePoint {
 public:
  TimeCodePoint() = default;
  TimeCodePoint(uint32_t tickIndex, double seconds, double secondsPerTick)
      : m_tickIndex(tickIndex), m_seconds(seconds), m_secondsPerTick(secondsPerTick) {}

  uint32_t GetTickIndex() const { return m_tickIndex; }
  double GetSeconds() const { return m_seconds; }
  double GetSecondsPerTick() const { return m_secondsPerTick; }

 private:
  uint32_t m_tickIndex = 0;
  double m_seconds = 0.0;
  double m_secondsPerTick = 0.0;
};

// One song: a point per tempo change, and the show time at which the song ends.
class SongTimeCodeReference {
 public:
  SongTimeCodeReference() = default;
  // The song starts at startSeconds of show time.
  SongTimeCodeReference(double startSeconds, const TL::Timeline& timeline, uint32_t ticksPerQuarter);

  // The point with the greatest tick not above the tick, carried on to it. Before
  // the first tempo change the song's start time holds; a reference without any
  // tempo gives 0 seconds.
  TimeCodePoint GetTimeCodeAtTickIndex(uint32_t tickIndex) const;
  double GetSongEndSeconds() const { return m_songEndSeconds; }
  bool empty() const { return m_points.empty(); }

 private:
  std::map<uint32_t, TimeCodePoint> m_points;
  double m_startSeconds = 0.0;
  double m_songEndSeconds = 0.0;
};

// Every song of the show by song number.
class ShowTimeCodeReference {
 public:
  ShowTimeCodeReference() = default;
  // Songs follow each other without gaps, in the show data's order.
  explicit ShowTimeCodeReference(const qarn_midi::ShowData& showData);

  // The song's reference; an empty one for a song the show does not have.
  const SongTimeCodeReference& Get(const std::string& songNumber) const;

 private:
  std::map<std::string, SongTimeCodeReference> m_songs;
};

class TimeCodeConverter {
 public:
  explicit TimeCodeConverter(const qarn_midi::ShowData& showData);

  // Selects the song whose ticks are converted from now on. A song the show does not
  // have converts every tick to 0 seconds.
  void UpdateToNewSong(const std::string& songNumber, uint32_t ticksPerQuarter);
  // Show seconds at the tick of the current song; 0 before any song is selected.
  double ConvertTickIndexToSeconds(uint32_t tickIndex) const;
  // Seconds at the tick, and at the tick one MIDI clock of the song's grid later.
  std::pair<double, double> GetTimeCodeSecondsPair(uint32_t tickIndex) const;

 private:
  ShowTimeCodeReference m_show;
  SongTimeCodeReference m_currentSong;
  uint32_t m_ticksPerQuarter = 0;
};
