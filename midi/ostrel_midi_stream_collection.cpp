/*
 * Keeps mutes and trims at collection level, so they outlast any one stream. Mute changes go into
 * the set here and then on to the base, while trims reach the streams through the one scaler they
 * all point to.
 */
#include "midi/ostrel_midi_stream_collection.h"

#include "midi/ostrel_midi_stream.h"

OstrelMidiStreamCollection::OstrelMidiStreamCollection(const qarn_midi::ShowData& showData, MuteGroups groups)
    : MidiStreamCollection(showData), m_groups(std::move(groups)) {
  // Started here, not in the base, so that m_scaler exists and CreateMidiStream resolves to this
  // class.
  StartLoadStreamsThread();
}

// Stopped before the members go, as new streams take the address of m_scaler.
OstrelMidiStreamCollection::~OstrelMidiStreamCollection() { StopLoadStreamsThread(); }

MidiStream* OstrelMidiStreamCollection::CreateMidiStream(const qarn_midi::SongData& song) {
  return new OstrelMidiStream(song, m_scaler);
}

MidiStream& OstrelMidiStreamCollection::GetStream(const std::string& songNumber) {
  MidiStream& stream = MidiStreamCollection::GetStream(songNumber);
  stream.SetMutedTracks(GetMutedTracks());
  return stream;
}

void OstrelMidiStreamCollection::MuteGroup(unsigned char group) {
  const auto found = m_groups.find(group);
  if (found == m_groups.end())
    return;
  for (const unsigned short track : found->second)
    MuteTrack(track);
}

// Mutes are not counted per group: a track in groups 1 and 2, both muted, sounds again once either
// is unmuted. Unknown groups are ignored.
void OstrelMidiStreamCollection::UnmuteGroup(unsigned char group) {
  const auto found = m_groups.find(group);
  if (found == m_groups.end())
    return;
  for (const unsigned short track : found->second)
    UnmuteTrack(track);
}

// The set is updated first and its lock released before the base call, so the two are never nested
// under m_mutedLock.
void OstrelMidiStreamCollection::MuteTrack(unsigned short track) {
  {
    std::scoped_lock lock(m_mutedLock);
    m_mutedTracks.insert(track);
  }
  MidiStreamCollection::MuteTrack(track);
}

void OstrelMidiStreamCollection::UnmuteTrack(unsigned short track) {
  {
    std::scoped_lock lock(m_mutedLock);
    m_mutedTracks.erase(track);
  }
  MidiStreamCollection::UnmuteTrack(track);
}

void OstrelMidiStreamCollection::UnmuteAll() {
  {
    std::scoped_lock lock(m_mutedLock);
    m_mutedTracks.clear();
  }
  MidiStreamCollection::UnmuteAll();
}

std::set<unsigned short> OstrelMidiStreamCollection::GetMutedTracks() {
  std::scoped_lock lock(m_mutedLock);
  return m_mutedTracks;
}

void OstrelMidiStreamCollection::SetTrackTrim(unsigned short track, unsigned char trim) {
  m_scaler.SetTrackTrim(track, trim);
}

void OstrelMidiStreamCollection::SetAllTracksTrim(const std::map<unsigned short, unsigned char>& trims) {
  m_scaler.SetAllTracksTrim(trims);
}
