/*
 * Holds one song, checks that it can be played and converts it to and from its stretch of a show
 * data file. WriteBinary and ReadBinary mirror each other field by field; the stream has no field
 * names, so a change of order or width in one must be made in the other. FindUnplayableReason
 * reports through its text, empty meaning no objection, and ReadBinary runs it on what it has just
 * read.
 */
#include "core/song_data.h"

#include <stdexcept>

#include "kit/format.h"

namespace qarn_midi {

namespace bin = qarn::core::bin;

// Checks nothing; the start tick stays 0 until it is set.
SongData::SongData(std::string songNumber, std::string songName, uint16_t ticksPerQuarter)
    : m_number(std::move(songNumber)), m_name(std::move(songName)), m_ticksPerQuarter(ticksPerQuarter) {}

// Written by hand because the voice tracks sit behind unique pointers and need cloning. A new
// member has to be added here, in operator== and in both binary methods.
SongData::SongData(const SongData& other)
    : m_number(other.m_number),
      m_name(other.m_name),
      m_startTick(other.m_startTick),
      m_ticksPerQuarter(other.m_ticksPerQuarter),
      m_timeline(other.m_timeline) {
  for (const auto& [id, track] : other.m_voiceData)
    m_voiceData.emplace(id, std::make_unique<VoiceTrack>(*track));
}

SongData& SongData::operator=(const SongData& other) {
  if (this != &other) {
    // Copying first means that a failed copy leaves this song unchanged.
    SongData copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void SongData::AddTrack(VoiceTrack track) {
  // The id is taken out as a value before the track is moved into the map. A duplicate id throws
  // before the song is changed.
  const uint16_t id = track.GetTrackId();
  if (m_voiceData.count(id) != 0) {
    throw std::invalid_argument(kit::format("song %s already has track %u", m_number.c_str(), id));
  }
  m_voiceData.emplace(id, std::make_unique<VoiceTrack>(std::move(track)));
}

std::string SongData::FindUnplayableReason() const {
  std::string reason = m_timeline.FindUnplayableReason(m_ticksPerQuarter);
  // Reached only when the timeline has no objection, so one reason is reported at a time. The last
  // tick itself is allowed: with last tick 1920, a start at 1920 passes and one at 1921 does not.
  if (reason.empty() && m_startTick > m_timeline.GetLastTickIndex()) {
    reason = kit::format("start tick %u lies after the last tick %u", m_startTick, m_timeline.GetLastTickIndex());
  }
  return reason;
}

std::string SongData::FindUnplayableReason(const CL::SongLog& log) const {
  // The song's own faults come first; the log's clicks are tried against the timeline only when
  // there are none.
  std::string reason = FindUnplayableReason();
  if (reason.empty())
    reason = m_timeline.FindUnplayableReason(m_ticksPerQuarter, log.GetClicks());
  return reason;
}

void SongData::WriteBinary(std::ostream& out, const cmn::FileVersion& version) const {
  bin::WriteString(out, m_number);
  bin::WriteString(out, m_name);
  // The numbers from here to the audio end tick take 4 + 2 + 4 + 4 + 4 = 18 bytes, the 18 in the
  // smallest song size used by ShowData::FromBytes. A field added or removed changes that sum.
  bin::WriteU32(out, m_startTick);
  bin::WriteU16(out, m_ticksPerQuarter);
  bin::WriteU32(out, m_timeline.GetLastTickIndex());
  bin::WriteU32(out, m_timeline.GetSongAudioStartTick());
  bin::WriteU32(out, m_timeline.GetSongAudioEndTick());
  m_timeline.GetTempos().WriteBinary(out, version);
  m_timeline.GetMeters().WriteBinary(out, version);
  m_timeline.GetKeys().WriteBinary(out, version);
  m_timeline.GetBarsBeats().WriteBinary(out, version);
  m_timeline.GetPageNums().WriteBinary(out, version);
  m_timeline.GetClickValues().WriteBinary(out, version);
  bin::WriteCount(out, m_voiceData.size());
  for (const auto& [id, track] : m_voiceData)
    track->WriteBinary(out);
}

// The version is not used: the fields are read alike for every version that ShowData::FromBytes
// lets through.
SongData SongData::ReadBinary(qarn::core::BinaryReader& in, const cmn::FileVersion&) {
  SongData song;
  song.m_number = in.String("song number");
  song.m_name = in.String("song name");
  song.m_startTick = in.U32("song start tick");
  song.m_ticksPerQuarter = in.U16("ticks per quarter note");
  TL::Timeline& timeline = song.m_timeline;
  timeline.SetLastTickIndex(in.U32("song last tick"));
  // Read ahead of the call below, since the order in which arguments are evaluated is not fixed
  // and start and end could change places.
  const uint32_t audioStart = in.U32("audio start tick");
  timeline.SetSongAudioRange(audioStart, in.U32("audio end tick"));
  timeline.SetTempos(TL::TimelineSequence<TL::Tempo>::ReadBinary(in));
  timeline.SetMeters(TL::TimelineSequence<TL::Meter>::ReadBinary(in));
  timeline.SetKeys(TL::TimelineSequence<TL::Key>::ReadBinary(in));
  timeline.SetBarsBeats(TL::TimelineSequence<TL::BarsBeats>::ReadBinary(in));
  timeline.SetPageNums(TL::TimelineSequence<TL::PageNum>::ReadBinary(in));
  timeline.SetClickValues(TL::TimelineSequence<TL::ClickValues>::ReadBinary(in));
  // Refused here rather than left to divide by zero when the song plays.
  const std::string reason = song.FindUnplayableReason();
  // The check needs only the fields read so far, so a bad song is refused before its voice tracks
  // are read.
  if (!reason.empty())
    in.Fail(kit::format("song %s cannot be played: %s", song.m_number.c_str(), reason.c_str()));
  // A track is at least its id, an empty name, four bytes and an event count.
  const uint32_t trackCount = in.Count(12, "voice tracks");
  for (uint32_t i = 0; i < trackCount; ++i) {
    VoiceTrack track = VoiceTrack::ReadBinary(in);
    // Tested here rather than left to AddTrack, so that a repeated id is reported as an error in
    // the file and not as an invalid argument.
    if (song.m_voiceData.count(track.GetTrackId()) != 0) {
      in.Fail(kit::format("song %s has track %u twice", song.m_number.c_str(), track.GetTrackId()));
    }
    const uint16_t id = track.GetTrackId();
    song.m_voiceData.emplace(id, std::make_unique<VoiceTrack>(std::move(track)));
  }
  return song;
}

bool operator==(const SongData& a, const SongData& b) {
  // The track counts must be equal before the loop below, which tests only the end of a's tracks.
  if (a.m_number != b.m_number || a.m_name != b.m_name || a.m_startTick != b.m_startTick ||
      a.m_ticksPerQuarter != b.m_ticksPerQuarter || !(a.m_timeline == b.m_timeline) ||
      a.m_voiceData.size() != b.m_voiceData.size()) {
    return false;
  }
  for (auto ia = a.m_voiceData.begin(), ib = b.m_voiceData.begin(); ia != a.m_voiceData.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !(*ia->second == *ib->second))
      return false;
  }
  return true;
}

}  // namespace qarn_midi
