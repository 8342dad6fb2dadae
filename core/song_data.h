#pragma once
// One song of the show data: number, name, start tick, ticks per quarter note,
// timeline and voice tracks.

#include <cstdint>
#include <ostream>
#include <string>

#include "core/binary_io.h"
#include "core/clock_grid.h"
#include "core/song_log.h"
#include "core/timeline.h"
#include "core/versions.h"
#include "core/voice_track.h"

namespace qarn_midi {

class SongData {
 public:
  SongData() = default;
  SongData(std::string songNumber, std::string songName, uint16_t ticksPerQuarter);
  SongData(const SongData& other);
  SongData& operator=(const SongData& other);
  SongData(SongData&&) = default;
  SongData& operator=(SongData&&) = default;

  const std::string& GetSongNumber() const { return m_number; }
  const std::string& GetSongName() const { return m_name; }
  uint32_t GetSongStartTickIndex() const { return m_startTick; }
  uint16_t GetTicksPerQuarterNote() const { return m_ticksPerQuarter; }
  // Where the song's MIDI clocks fall on its ticks.
  ClockGrid GetClockGrid() const { return ClockGrid(m_ticksPerQuarter); }
  const TL::Timeline& GetTimeline() const { return m_timeline; }
  TL::Timeline& GetTimeline() { return m_timeline; }
  const VoiceData& GetVoiceData() const { return m_voiceData; }

  void SetSongName(std::string name) { m_name = std::move(name); }
  void SetSongStartTickIndex(uint32_t tick) { m_startTick = tick; }
  void SetTimeline(TL::Timeline timeline) { m_timeline = std::move(timeline); }
  // Throws std::invalid_argument when a track with that id exists.
  void AddTrack(VoiceTrack track);

  // Why the song cannot be played, or an empty text when it can.
  std::string FindUnplayableReason() const;
  // The same with the song's change log: also a click that gives no MIDI clocks per click.
  std::string FindUnplayableReason(const CL::SongLog& log) const;

  void WriteBinary(std::ostream& out, const cmn::FileVersion& version) const;
  // Reads one song and refuses, naming the song, one that cannot be played.
  static SongData ReadBinary(qarn::core::BinaryReader& in, const cmn::FileVersion& version);

  friend bool operator==(const SongData& a, const SongData& b);

 private:
  std::string m_number;
  std::string m_name;
  uint32_t m_startTick = 0;
  uint16_t m_ticksPerQuarter = 480;
  TL::Timeline m_timeline;
  VoiceData m_voiceData;
};

}  // namespace qarn_midi
