/*
 * Applies the mixer's volumes and pans to a song's MIDI events. The setters store values that
 * differ from neutral and note the changed tracks. ScaleVolumeCc then rewrites controller events
 * in place, while SendPersistentVolumeForScaledTracks_ sends the noted tracks their present level
 * and empties the notes. LevelsSentWithState_ removes a track from the notes when its whole state
 * has gone out by another path.
 */
#include "midi/velora_midi_stream.h"

#include <algorithm>

namespace {
constexpr uint8_t kPercussionChannel = 9;  // MIDI channel 10, counted from 1
using std_midi::sb::CONTROL_CHANGE;
constexpr uint8_t kVolume = 7;
constexpr uint8_t kPan = 10;

bool IsController(const qarn_midi::VoiceEvent& event, uint8_t controller) {
  // The mask drops the channel in the low four bits, so a control change matches on all 16
  // channels.
  return (event.GetStatus() & 0xF0) == CONTROL_CHANGE && event.GetData1() == controller;
}
}  // namespace

VeloraMidiStream::VeloraMidiStream(const qarn_midi::SongData& song) : MidiStream(song) {
  for (const auto& [id, track] : GetSongData().GetVoiceData()) {
    TrackNames()[id] = track->GetTrackName();
    DefaultPrograms()[id] = track->GetDefaultProgramChange();
  }
  CurrentPrograms() = DefaultPrograms();
  // Runs in this constructor's body, where virtual calls reach this class's overrides; from the
  // base constructor they would not.
  InitializePersistenceData();
}

void VeloraMidiStream::SetPersistentTrackRange(PersistentMIDI& state, const qarn_midi::VoiceTrack& track) {
  if (track.GetChannel() == kPercussionChannel) {
    state.SetRange({PersistentMIDI::no_range, PersistentMIDI::no_range});
  } else {
    state.SetRange({0, 127});
  }
}

unsigned char VeloraMidiStream::ScaledVolume(unsigned char fileVolume, unsigned char mixerVolume) {
  // Adding half the divisor rounds to the nearest value: file 101 at mixer 45 gives (4545 + 45) /
  // 90 = 51. At mixer 90 the file's value comes back unchanged. The limit comes before the
  // narrowing, as 127 at mixer 127 gives 179, which no data byte can hold.
  const unsigned scaled = (unsigned{fileVolume} * mixerVolume + kNeutralVolume / 2) / kNeutralVolume;
  return static_cast<unsigned char>(std::min(scaled, 127u));
}

// A track without an entry is at neutral and its event stays untouched. Volume must pass through
// here once per event: at mixer 45, a second pass would turn 100 into 25 instead of 50.
void VeloraMidiStream::ScaleVolumeCc(unsigned short track, qarn_midi::VoiceEvent* event) {
  if (IsController(*event, kVolume)) {
    const auto found = m_userVolumes.find(track);
    if (found != m_userVolumes.end())
      event->SetData2(ScaledVolume(event->GetData2(), found->second));
  } else if (IsController(*event, kPan)) {
    const auto found = m_userPans.find(track);
    if (found != m_userPans.end())
      event->SetData2(found->second);
  }
}

void VeloraMidiStream::SetLevel_(std::map<unsigned short, unsigned char>& values, unsigned short track,
                                 unsigned char value, unsigned char neutral, std::set<unsigned short>& changed) {
  const auto found = values.find(track);
  const unsigned char before = found == values.end() ? neutral : found->second;
  if (before == value)
    return;
  // The iterator is valid for the erase: a track without an entry counts as neutral and has
  // already returned above.
  if (value == neutral)
    values.erase(found);
  else
    values[track] = value;
  changed.insert(track);
}

void VeloraMidiStream::SetLevels_(std::map<unsigned short, unsigned char>& values,
                                  const std::map<unsigned short, unsigned char>& given, unsigned char neutral,
                                  std::set<unsigned short>& changed) {
  // Tracks are collected from both maps first, because SetLevel_ may erase from the map being
  // walked. A stored track absent from the given map returns to neutral: stored {1: 50} with given
  // {2: 70} ends as {2: 70}, and both tracks count as changed.
  std::set<unsigned short> tracks;
  for (const auto& [track, value] : values)
    tracks.insert(track);
  for (const auto& [track, value] : given)
    tracks.insert(track);
  for (const unsigned short track : tracks) {
    const auto found = given.find(track);
    SetLevel_(values, track, found == given.end() ? neutral : found->second, neutral, changed);
  }
}

void VeloraMidiStream::SetUserVolume(unsigned short track, unsigned char volume) {
  SetLevel_(m_userVolumes, track, volume, kNeutralVolume, m_volumesChanged);
}

void VeloraMidiStream::SetUserPan(unsigned short track, unsigned char pan) {
  SetLevel_(m_userPans, track, std::min<unsigned char>(pan, 127), kNeutralPan, m_pansChanged);
}

void VeloraMidiStream::SetUserVolumes(const std::map<unsigned short, unsigned char>& volumes) {
  SetLevels_(m_userVolumes, volumes, kNeutralVolume, m_volumesChanged);
}

void VeloraMidiStream::SetUserPans(const std::map<unsigned short, unsigned char>& pans) {
  // Clamped before the comparison with the stored values, so giving 200 again when 127 is stored
  // is no change.
  std::map<unsigned short, unsigned char> clamped;
  for (const auto& [track, pan] : pans)
    clamped[track] = std::min<unsigned char>(pan, 127);
  SetLevels_(m_userPans, clamped, kNeutralPan, m_pansChanged);
}

bool VeloraMidiStream::SendLevel_(MidiBuffer& buffer, unsigned short track, unsigned char controller,
                                  unsigned char value) {
  // The low four bits of the track are its channel and the bits above its port: track 18 is
  // channel 2 on port 1, both counted from 0.
  const qarn_midi::VoiceEvent event(0, static_cast<uint8_t>(CONTROL_CHANGE | (track & 0x0F)), controller, value);
  return AddToBuffer_(buffer, track, event);
}

// Sent at time 0 of the buffer, before its events: the level now, as the chase state
// has it (the file's last value, or none), through the mixer's level.
void VeloraMidiStream::SendPersistentVolumeForScaledTracks_(MidiBuffer& buffer) {
  if (m_volumesChanged.empty() && m_pansChanged.empty())
    return;
  const unsigned ports = buffer.GetPortCount();
  const auto sendable = [&](unsigned short track) {
    // A muted track is re-sent whole when it is unmuted.
    return GetChaseState().count(track) != 0 && !IsTrackMuted(track) && (track >> 4) < ports;
  };
  // On a receiver channel several tracks share, only the track whose value it holds
  // sends its level: another's would replace the newer value.
  for (const unsigned short track : m_volumesChanged) {
    if (!sendable(track) || !HoldsChannelsController(buffer, track, kVolume))
      continue;
    const auto& ccs = GetChaseState().at(track).GetCCs();
    const auto volume = ccs.find(kVolume);
    // A copy, so scaling leaves the chase state with the file's own value and the next change
    // starts from that again. Without a file value, mixer 45 sends 50.
    qarn_midi::VoiceEvent level =
        volume != ccs.end()
            ? volume->second
            : qarn_midi::VoiceEvent(0, static_cast<uint8_t>(CONTROL_CHANGE | (track & 0x0F)), kVolume, kSynthVolume);
    ScaleVolumeCc(track, &level);
    AddToBuffer_(buffer, track, level);
  }
  for (const unsigned short track : m_pansChanged) {
    if (!sendable(track) || !HoldsChannelsController(buffer, track, kPan))
      continue;
    const auto& ccs = GetChaseState().at(track).GetCCs();
    const auto userPan = m_userPans.find(track);
    const auto pan = ccs.find(kPan);
    // The user's pan comes first, then the file's. With neither, the centre is sent outright,
    // since the receiver may still hold the pan the user has just taken back.
    if (userPan != m_userPans.end())
      SendLevel_(buffer, track, kPan, userPan->second);
    else if (pan != ccs.end())
      AddToBuffer_(buffer, track, pan->second);
    else
      SendLevel_(buffer, track, kPan, kNeutralPan);
  }
  // Skipped tracks are forgotten as well; their user values stay in the maps and apply to whatever
  // controllers they send later.
  m_volumesChanged.clear();
  m_pansChanged.clear();
}

void VeloraMidiStream::LevelsSentWithState_(unsigned short track) {
  // The track's whole state went out, its levels with it.
  m_volumesChanged.erase(track);
  // Otherwise the next enqueue would send the same levels again.
  m_pansChanged.erase(track);
}
