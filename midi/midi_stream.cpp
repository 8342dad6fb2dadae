#include "midi/midi_stream.h"

#include <algorithm>
#include <bitset>
#include <utility>

#include "kit/cout_buffer.h"
#include "kit/format.h"
#include "midi/midi_output.h"

namespace {

using std_midi::sb::CONTROL_CHANGE;
using std_midi::sb::PITCH_BEND;
using std_midi::sb::PROGRAM_CHANGE;

// What every track of a song starts from where the song does not set it: volume, pan,
// expression, the hold pedals and modulation (the pitch bend is centred where the
// state is sent).
constexpr uint8_t kSongStartControllers[] = {1, 7, 10, 11, 64, 66, 69};

uint8_t ChannelStatus(uint8_t kind, unsigned short track) { return static_cast<uint8_t>(kind | (track & 0x0F)); }

// The first event at or after the tick.
size_t FirstAtOrAfter(const std::vector<qarn_midi::VoiceEvent>& events, uint32_t tick) {
  return static_cast<size_t>(
      std::lower_bound(events.begin(), events.end(), tick,
                       [](const qarn_midi::VoiceEvent& event, uint32_t t) { return event.GetTime() < t; }) -
      events.begin());
}

// Replays a track's events from `next` into the state up to the tick, for a start
// there: the events before it, and the note-offs at it, as a note that ends where
// playback starts has ended (chasing it would strike it again). Returns where sending
// goes on: past the note-offs that open the tick, which turn off nothing now.
size_t ChaseUpTo(const std::vector<qarn_midi::VoiceEvent>& events, size_t next, uint32_t tick, PersistentMIDI& state) {
  for (; next < events.size() && events[next].GetTime() < tick; ++next)
    state.AddEvent(events[next]);
  bool opening = true;
  for (size_t i = next; i < events.size() && events[i].GetTime() == tick; ++i) {
    const bool noteOff = events[i].IsNoteOff();
    if (noteOff)
      state.AddEvent(events[i]);
    opening = opening && noteOff;
    if (opening)
      next = i + 1;
  }
  return next;
}

}  // namespace

MidiStream::MidiStream(const qarn_midi::SongData& song)
    : m_song(song.GetSongNumber(), song.GetSongName(), song.GetTicksPerQuarterNote()) {
  m_song.SetSongStartTickIndex(song.GetSongStartTickIndex());
  m_song.SetTimeline(song.GetTimeline());
  for (const auto& [id, track] : song.GetVoiceData()) {
    qarn_midi::VoiceTrack header(track->GetTrackId(), track->GetTrackName(), track->GetDefaultProgramChange(),
                                 track->GetChannel());
    header.SetNoteRange(track->GetNoteRangeLow(), track->GetNoteRangeHigh());
    m_song.AddTrack(std::move(header));

    auto events = std::make_shared<std::vector<qarn_midi::VoiceEvent>>();
    events->reserve(track->GetEvents().size());
    for (const auto& event : track->GetEvents()) {
      if (event.IsValidVoiceEvent())
        events->push_back(event);
    }
    const size_t invalid = track->GetEvents().size() - events->size();
    if (invalid != 0) {
      kit::CoutBuffer out;
      out << kit::format("WARNING: song %s, track %u: %zu events that are not voice messages are left out",
                         song.GetSongNumber().c_str(), static_cast<unsigned>(id), invalid)
          << kit::endl;
    }
    m_tracks.push_back(TrackCursor{id, std::move(events), 0});
  }
}

void MidiStream::InitializePersistenceData() {
  m_emptyStates.clear();
  std::vector<ChaseSnapshots::TrackSource> sources;
  sources.reserve(m_tracks.size());
  for (const auto& track : m_tracks) {
    PersistentMIDI empty;
    SetPersistentTrackRange(empty, *m_song.GetVoiceData().at(track.id));
    m_emptyStates.emplace(track.id, empty);
    sources.push_back({track.events.get(), empty});
  }
  std::vector<uint32_t> keys{0};
  const auto& barsBeats = m_song.GetTimeline().GetBarsBeats();
  for (size_t i = 1; i < barsBeats.size(); ++i) {
    if (barsBeats[i].tick > keys.back())
      keys.push_back(barsBeats[i].tick);
  }
  m_snapshots = ChaseSnapshots(std::move(keys), sources);
  m_chaseState.clear();
  m_previousChaseState.clear();
  m_turnOffPrevious = false;
  Seek(m_song.GetSongStartTickIndex());
}

void MidiStream::ScaleVolumeCc(unsigned short, qarn_midi::VoiceEvent*) {}

void MidiStream::SendPersistentVolumeForScaledTracks_(MidiBuffer&) {}

void MidiStream::SendChangedLevels(MidiBuffer& buffer) {
  std::scoped_lock lock(buffer.GetMutex());
  SendPersistentVolumeForScaledTracks_(buffer);
}

void MidiStream::SetPersistentTrackRange(PersistentMIDI& state, const qarn_midi::VoiceTrack& track) {
  state.SetRange({track.GetNoteRangeLow(), track.GetNoteRangeHigh()});
}

const PersistentMIDI& MidiStream::EmptyStateOf_(unsigned short track) const {
  static const PersistentMIDI noRange;
  const auto found = m_emptyStates.find(track);
  return found == m_emptyStates.end() ? noRange : found->second;
}

PersistentMIDI& MidiStream::StateFor_(StateMap& states, unsigned short track) {
  auto found = states.find(track);
  if (found == states.end())
    found = states.emplace(track, EmptyStateOf_(track)).first;
  return found->second;
}

PersistentMIDI MidiStream::BuildStateAt_(size_t trackIndex, unsigned int tick) {
  TrackCursor& track = m_tracks[trackIndex];
  const size_t keyIndex = m_snapshots.IndexAtOrBefore(tick);
  PersistentMIDI state = m_snapshots.StateAt(keyIndex, trackIndex, EmptyStateOf_(track.id));
  // The note-offs that open the tick are in the state: sent as well, they would release
  // keys the state never strikes.
  track.next = std::max(track.next,
                        ChaseUpTo(*track.events, FirstAtOrAfter(*track.events, m_snapshots.Key(keyIndex)), tick, state));
  return state;
}

void MidiStream::Seek(unsigned int tick) {
  // Until an enqueue sends the new position, what sounds is still the state sent
  // before the first of these seeks.
  if (!m_turnOffPrevious)
    m_previousChaseState = m_chaseState;
  m_turnOffPrevious = true;

  const size_t keyIndex = m_snapshots.IndexAtOrBefore(tick);
  StateMap states;
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    TrackCursor& track = m_tracks[i];
    PersistentMIDI state = m_snapshots.StateAt(keyIndex, i, EmptyStateOf_(track.id));
    track.next = ChaseUpTo(*track.events, FirstAtOrAfter(*track.events, m_snapshots.Key(keyIndex)), tick, state);
    states.emplace(track.id, std::move(state));
  }
  m_chaseState = std::move(states);
  m_streamTick = tick;
}

void MidiStream::StartAfter(const MidiStream* previous) {
  // Copied first: the previous stream may be this one.
  StateMap sounding = previous != nullptr ? previous->StateToTurnOff_() : StateMap{};
  m_soundingBefore = std::move(sounding);
  m_songStart = true;
}

void MidiStream::EnqueueInitialEvents(unsigned int tick, int transposition, MidiBuffer& buffer) {
  std::scoped_lock lock(buffer.GetMutex());
  // Nothing sounds before the first buffer: the whole state goes out, unmuted tracks
  // with the rest.
  m_tracksToRelease.clear();
  RechaseUnmuted_();
  JoinDefaults_(m_soundingBefore ? *m_soundingBefore : StateToTurnOff_());
  m_buffersSinceInitial = 0;
  SendPersistenceData_(m_chaseState, transposition, buffer);
  Enqueue_(tick, transposition, buffer);
}

void MidiStream::JoinDefaults_(const StateMap& sounding) {
  for (const TrackCursor& track : m_tracks) {
    if (IsMuted_(track.id))
      continue;
    std::set<uint8_t> numbers;
    const auto left = sounding.find(track.id);
    if (left != sounding.end()) {
      for (const auto& [number, cc] : left->second.GetCCs()) {
        if (PersistentMIDI::HasDefault(number) && cc.GetData2() != PersistentMIDI::ControllerDefault(number))
          numbers.insert(number);
      }
    }
    if (m_songStart) {
      for (const uint8_t number : kSongStartControllers) {
        // Where the receiver is known to hold the default already, it is not sent again.
        const bool atDefault = left != sounding.end() && left->second.GetCCs().count(number) != 0 &&
                               left->second.GetCCs().at(number).GetData2() == PersistentMIDI::ControllerDefault(number);
        if (!atDefault)
          numbers.insert(number);
      }
    }
    // The defaults join the state, so they go out once with its controllers and the
    // next chase knows them; the state's own values and those the start sets stay.
    PersistentMIDI& state = StateFor_(m_chaseState, track.id);
    for (const uint8_t number : numbers) {
      if (state.GetCCs().count(number) != 0 || SetsAtStreamTick_(track.id, CONTROL_CHANGE, number))
        continue;
      state.AddEvent(qarn_midi::VoiceEvent(0, ChannelStatus(CONTROL_CHANGE, track.id), number,
                                           PersistentMIDI::ControllerDefault(number)));
    }
  }
}

void MidiStream::EnqueueAttacca(unsigned int tick, int transposition, MidiBuffer& buffer) {
  EnqueueInitialEvents(tick, transposition, buffer);
}

void MidiStream::EnqueueEvents(unsigned int tick, int transposition, MidiBuffer& buffer, bool allNotesOffFirst) {
  std::scoped_lock lock(buffer.GetMutex());
  CountBufferAfterInitial_();
  if (allNotesOffFirst)
    buffer.SetShouldSendAllNotesOff();
  SendPersistentVolumeForScaledTracks_(buffer);
  Enqueue_(tick, transposition, buffer);
}

void MidiStream::EnqueueEventsWithPersistence(unsigned int tick, int transposition, int previousTransposition,
                                              MidiBuffer& buffer, bool /*afterJump*/) {
  std::scoped_lock lock(buffer.GetMutex());
  CountBufferAfterInitial_();
  // After a seek the chase state already leaves out the notes ending where it landed.
  if (!m_turnOffPrevious)
    EndNotesAtStreamTick_(previousTransposition, buffer);
  const StateMap& left = StateToTurnOff_();
  // Without a seek since the last enqueue only the transposition changed, which never
  // moves a switch note (a drum among them): sent again, a held one would be struck again.
  const bool resendSwitches = m_turnOffPrevious;

  std::vector<std::pair<unsigned short, qarn_midi::VoiceEvent>> noteOffs;
  std::vector<std::pair<unsigned short, qarn_midi::VoiceEvent>> switchOffs;
  std::vector<std::pair<unsigned short, qarn_midi::VoiceEvent>> pedalLifts;
  std::vector<std::pair<unsigned short, qarn_midi::VoiceEvent>> defaults;
  static const PersistentMIDI::EventMap none;
  // Every held note is struck again below, so every one that sounds is released first,
  // also one the new state holds: a receiver that counts note-ons would keep it sounding.
  for (const auto& [track, state] : left) {
    if (!Sounds_(track))
      continue;
    const auto found = m_chaseState.find(track);
    const PersistentMIDI& target = found == m_chaseState.end() ? EmptyStateOf_(track) : found->second;
    for (const auto& [note, off] : state.GetInverseNotes(none)) {
      // Released at the pitch the sending state struck it.
      noteOffs.emplace_back(track, state.GetTransposedEvent(off, previousTransposition));
    }
    for (const auto& [note, off] : state.GetInverseSwitches(none)) {
      if (resendSwitches || target.GetSwitches().count(note) == 0)
        switchOffs.emplace_back(track, off);
    }
    // A pedal still down would keep the released notes ringing: it is lifted after them,
    // and put down again by the new state where that holds it.
    // Not where the landing puts it up itself, at once: the lift goes out once.
    for (const auto& [number, lift] : state.GetPedalLifts()) {
      const auto held = target.GetCCs().find(number);
      const bool stateLifts = held != target.GetCCs().end() && held->second.GetData2() == 0 &&
                              !SetsAtStreamTick_(track, CONTROL_CHANGE, number);
      if (!stateLifts && !SetsAtStreamTick_(track, CONTROL_CHANGE, number, 0))
        pedalLifts.emplace_back(track, lift);
    }
    // A controller the new state lacks goes back to its default, unless it is there
    // already or the landing sets it at once: each value is sent once.
    for (const auto& [number, reset] : state.GetInverseCCs(target.GetCCs())) {
      if (PersistentMIDI::IsHoldPedal(number) || reset.GetData2() == state.GetCCs().at(number).GetData2() ||
          SetsAtStreamTick_(track, CONTROL_CHANGE, number))
        continue;
      defaults.emplace_back(track, reset);
    }
  }
  for (const auto* group : {&noteOffs, &switchOffs, &pedalLifts}) {
    for (const auto& [track, event] : *group) {
      if (PortIsUsable_(buffer, track))
        SendChaseEvent_(buffer, track, event);
    }
  }
  // Muted ones among them are released now.
  m_tracksToRelease.clear();
  // The defaults join the new state, so they go out through the same path as its
  // controllers, and the next chase knows them.
  for (const auto& [track, reset] : defaults)
    StateFor_(m_chaseState, track).AddEvent(reset);
  const std::set<unsigned short> rechased = RechaseUnmuted_();
  if (!resendSwitches) {
    // Their switch notes were released with the mute.
    for (const unsigned short track : rechased) {
      if (!IsMuted_(track) && PortIsUsable_(buffer, track)) {
        for (const auto& [note, on] : m_chaseState.at(track).GetSwitches())
          SendChaseEvent_(buffer, track, on);
      }
    }
  }
  SendPersistenceData_(m_chaseState, transposition, buffer, resendSwitches);
  Enqueue_(tick, transposition, buffer);
}

void MidiStream::AllNotesOff(int transposition, MidiBuffer& buffer) {
  std::scoped_lock lock(buffer.GetMutex());
  StateMap& states = m_turnOffPrevious ? m_previousChaseState : m_chaseState;
  for (auto& [track, state] : states) {
    if (!Sounds_(track))
      continue;
    ReleaseTrack_(track, state, transposition, buffer);
    // Nothing sounds any more: a stream that takes over from here knows the pedals up.
    state.ReleaseAll();
  }
  m_tracksToRelease.clear();
  ReportRefusedChaseEvents_();
}

void MidiStream::CountBufferAfterInitial_() {
  // A priming fills the ring's other buffers right after the first; the fill after
  // those comes once the first has been played.
  if (!m_songStart || ++m_buffersSinceInitial < MidiOutput::kRingSize)
    return;
  m_soundingBefore.reset();
  m_songStart = false;
}

void MidiStream::Enqueue_(unsigned int tick, int transposition, MidiBuffer& buffer) {
  if (m_sendAllNotesOffForMutedTracks) {
    m_sendAllNotesOffForMutedTracks = false;
    for (const unsigned short track : m_mutedTracks) {
      if (!PortIsUsable_(buffer, track))
        continue;
      SendChaseEvent_(buffer, track, qarn_midi::VoiceEvent(0, ChannelStatus(CONTROL_CHANGE, track), 123, 0));
      SendChaseEvent_(buffer, track, qarn_midi::VoiceEvent(0, ChannelStatus(CONTROL_CHANGE, track), 121, 0));
    }
  }

  // Released before a track unmuted since strikes its keys again.
  for (const unsigned short track : m_tracksToRelease) {
    const auto found = m_chaseState.find(track);
    if (found != m_chaseState.end())
      ReleaseTrack_(track, found->second, transposition, buffer);
  }
  m_tracksToRelease.clear();

  if (!m_tracksToRechase.empty()) {
    StateMap states;
    for (const unsigned short id : RechaseUnmuted_())
      states.emplace(id, m_chaseState.at(id));
    SendPersistenceData_(states, transposition, buffer);
  }

  for (TrackCursor& track : m_tracks) {
    const auto& events = *track.events;
    if (track.next >= events.size())
      continue;
    if (IsMuted_(track.id) || !PortIsUsable_(buffer, track.id)) {
      while (track.next < events.size() && events[track.next].GetTime() < tick)
        ++track.next;
      continue;
    }
    const auto port = static_cast<unsigned char>(track.id >> 4);
    // The rest waits for the next buffer, in order.
    if (buffer.GetBufferIsFull(port))
      break;
    PersistentMIDI& state = StateFor_(m_chaseState, track.id);
    while (track.next < events.size() && events[track.next].GetTime() < tick) {
      qarn_midi::VoiceEvent event = state.AddEvent(events[track.next], transposition);
      if ((event.GetStatus() & 0xF0) == PROGRAM_CHANGE) {
        m_currentPrograms[track.id] = event.GetData1();
        if (m_userPrograms.count(track.id) != 0) {
          ++track.next;
          continue;
        }
      }
      ScaleVolumeCc(track.id, &event);
      if (!buffer.AddEventToBuffer(port, event))
        break;
      ++track.next;
    }
  }

  if (m_followProgramChanges) {
    m_followProgramChanges = false;
    SendPersistentProgramChanges_(buffer);
  }
  m_streamTick = tick;
  buffer.DoneAddingEventsToBuffer();
  m_turnOffPrevious = false;
  ReportRefusedChaseEvents_();
}

void MidiStream::EndNotesAtStreamTick_(int transposition, MidiBuffer& buffer) {
  for (TrackCursor& track : m_tracks) {
    const auto& events = *track.events;
    if (IsMuted_(track.id) || !PortIsUsable_(buffer, track.id))
      continue;
    const auto port = static_cast<unsigned char>(track.id >> 4);
    if (buffer.GetBufferIsFull(port))
      continue;
    PersistentMIDI& state = StateFor_(m_chaseState, track.id);
    // A note-off after a note-on of its pitch at the tick ends that new note: it waits.
    std::bitset<128> struckHere;
    bool opening = true;
    for (size_t i = track.next; i < events.size() && events[i].GetTime() == m_streamTick; ++i) {
      const qarn_midi::VoiceEvent& event = events[i];
      const size_t note = event.GetData1() & 0x7F;
      if (!event.IsNoteOff() || struckHere.test(note)) {
        opening = false;
        if (event.IsNoteOn())
          struckHere.set(note);
        continue;
      }
      if (!buffer.AddEventToBuffer(port, state.AddEvent(event, transposition)))
        break;
      // Those that open the tick are done with. A later one goes out again in its
      // turn, at the new pitch, where its note no longer sounds.
      if (opening)
        track.next = i + 1;
    }
  }
}

std::set<unsigned short> MidiStream::RechaseUnmuted_() {
  std::set<unsigned short> rechased;
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    const unsigned short id = m_tracks[i].id;
    if (m_tracksToRechase.count(id) == 0)
      continue;
    // The chase state stood still while the track was muted; it follows again from
    // here, so a later chase does not re-send stale values.
    m_chaseState[id] = BuildStateAt_(i, m_streamTick);
    rechased.insert(id);
  }
  m_tracksToRechase.clear();
  return rechased;
}

void MidiStream::ReleaseTrack_(unsigned short track, const PersistentMIDI& state, int transposition,
                               MidiBuffer& buffer) {
  if (!PortIsUsable_(buffer, track))
    return;
  static const PersistentMIDI::EventMap none;
  for (const auto& [note, off] : state.GetInverseNotes(none))
    SendChaseEvent_(buffer, track, state.GetTransposedEvent(off, transposition));
  for (const auto& [note, off] : state.GetInverseSwitches(none))
    SendChaseEvent_(buffer, track, off);
  for (const auto& [number, lift] : state.GetPedalLifts())
    SendChaseEvent_(buffer, track, lift);
}

bool MidiStream::SetsAtStreamTick_(unsigned short id, uint8_t kind, std::optional<uint8_t> number,
                                   std::optional<uint8_t> value) const {
  for (const TrackCursor& track : m_tracks) {
    if (track.id != id)
      continue;
    const auto& events = *track.events;
    for (size_t i = track.next; i < events.size() && events[i].GetTime() == m_streamTick; ++i) {
      if ((events[i].GetStatus() & 0xF0) == kind && (!number || events[i].GetData1() == *number) &&
          (!value || events[i].GetData2() == *value))
        return true;
    }
    return false;
  }
  return false;
}

void MidiStream::SendPersistenceData_(const StateMap& states, int transposition, MidiBuffer& buffer,
                                      bool withSwitches) {
  for (const auto& [track, state] : states) {
    if (IsMuted_(track) || !PortIsUsable_(buffer, track))
      continue;
    if (withSwitches) {
      for (const auto& [note, on] : state.GetSwitches())
        SendChaseEvent_(buffer, track, on);
    }
    // A value the track sets where the enqueue starts goes out with it, in its place:
    // each value once. (A parameter's select and entry go out as a whole.)
    for (qarn_midi::VoiceEvent cc : state.GetControllerEvents()) {
      const uint8_t number = cc.GetData1();
      const bool setsAParameter = number == 6 || number == 38 || (number >= 98 && number <= 101);
      if (!setsAParameter && SetsAtStreamTick_(track, CONTROL_CHANGE, number))
        continue;
      ScaleVolumeCc(track, &cc);
      SendChaseEvent_(buffer, track, cc);
    }
    SendControllersTheStateLacks_(buffer, track, state);
    // Centred where the state has none.
    if (!SetsAtStreamTick_(track, PITCH_BEND)) {
      SendChaseEvent_(buffer, track,
                      state.HasPitchBend() ? state.GetPitchBend()
                                           : qarn_midi::VoiceEvent(0, ChannelStatus(PITCH_BEND, track), 0, 64));
    }
    if (state.HasProgramChange()) {
      m_currentPrograms[track] = state.GetProgramChange().GetData1();
      if (m_userPrograms.count(track) == 0 && !SetsAtStreamTick_(track, PROGRAM_CHANGE))
        SendChaseEvent_(buffer, track, state.GetProgramChange());
    }
    for (const auto& [note, on] : state.GetNotes()) {
      SendChaseEvent_(buffer, track, state.GetTransposedEvent(on, transposition));
    }
  }
}

void MidiStream::SendPersistentProgramChanges_(MidiBuffer& buffer) {
  for (const auto& [track, state] : m_chaseState) {
    if (!state.HasProgramChange() || !PortIsUsable_(buffer, track))
      continue;
    if (!AddToBuffer_(buffer, track, state.GetProgramChange()))
      break;
  }
}

bool MidiStream::AddToBuffer_(MidiBuffer& buffer, unsigned short track, const qarn_midi::VoiceEvent& event) {
  return buffer.AddEventToBuffer(static_cast<unsigned char>(track >> 4), event);
}

void MidiStream::SendChaseEvent_(MidiBuffer& buffer, unsigned short track, const qarn_midi::VoiceEvent& event) {
  if (!AddToBuffer_(buffer, track, event))
    ++m_refusedChaseEvents;
}

void MidiStream::ReportRefusedChaseEvents_() {
  if (m_refusedChaseEvents == 0)
    return;
  kit::CoutBuffer out;
  out << kit::format("WARNING: song %s: the MIDI buffer was full, %zu chase events were not sent",
                     m_song.GetSongNumber().c_str(), m_refusedChaseEvents)
      << kit::endl;
  m_refusedChaseEvents = 0;
}

bool MidiStream::PortIsUsable_(MidiBuffer& buffer, unsigned short track) {
  const unsigned port = track >> 4;
  const unsigned ports = buffer.GetPortCount();
  if (port < ports)
    return true;
  if (!m_warnedAboutPorts) {
    m_warnedAboutPorts = true;
    kit::CoutBuffer out;
    out << kit::format("WARNING: song %s, track %u is on port %u but the output has %u ports; it is not played",
                       m_song.GetSongNumber().c_str(), static_cast<unsigned>(track), port, ports)
        << kit::endl;
  }
  return false;
}

void MidiStream::MuteTrack(unsigned short track) {
  // One unmuted since the last enqueue has not sounded again: nothing to release.
  if (m_mutedTracks.insert(track).second && m_tracksToRechase.erase(track) == 0)
    m_tracksToRelease.insert(track);
}

void MidiStream::UnmuteTrack(unsigned short track) {
  if (m_mutedTracks.erase(track) != 0)
    m_tracksToRechase.insert(track);
}

void MidiStream::UnmuteAll() {
  m_mutedTracks.clear();
  // Muted and unmuted between two enqueues, they sound on as they did.
  m_tracksToRelease.clear();
}

void MidiStream::SetMutedTracks(const std::map<unsigned short, bool>& muted) {
  for (const auto& [track, mute] : muted) {
    if (mute) {
      MuteTrack(track);
    } else {
      UnmuteTrack(track);
    }
  }
}

void MidiStream::SetMutedTracks(const std::set<unsigned short>& muted) {
  for (const unsigned short track : muted) {
    if (m_mutedTracks.count(track) == 0 && m_tracksToRechase.count(track) == 0)
      m_tracksToRelease.insert(track);
  }
  m_mutedTracks = muted;
  m_tracksToRechase.clear();
}

void MidiStream::ResetMuteSettings() {
  m_mutedTracks.clear();
  m_tracksToRechase.clear();
  m_tracksToRelease.clear();
}

void MidiStream::SendAllNotesOffForMutedTracks() { m_sendAllNotesOffForMutedTracks = true; }

void MidiStream::SetUserProgramChange(unsigned short track, unsigned char program) { m_userPrograms[track] = program; }

void MidiStream::SetUserProgramChanges(const std::map<unsigned short, unsigned char>& programs) {
  m_userPrograms = programs;
}

void MidiStream::FollowMidiProgramChanges() {
  m_userPrograms.clear();
  m_followProgramChanges = true;
}

void MidiStream::ResetProgramChanges() {
  m_userPrograms.clear();
  m_followProgramChanges = false;
  m_currentPrograms = m_defaultPrograms;
}
