#include "midi/midi_stream.h"

#include <algorithm>
#include <bitset>
#include <utility>

#include "kit/cout_buffer.h"
#include "kit/format.h"
#include "midi/midi_output.h"

namespace {

using std_midi::sb::CONTROL_CHANGE;
using std_midi::sb::NOTE_OFF;
using std_midi::sb::PITCH_BEND;
using std_midi::sb::PROGRAM_CHANGE;

// What every track of a song starts from where the song does not set it: volume, pan,
// expression, the hold pedals and modulation (the pitch bend is centred where the
// state is sent).
constexpr uint8_t kSongStartControllers[] = {1, 7, 10, 11, 64, 66, 69};
// The channel's mode messages start here: none is a setting.
constexpr unsigned kFirstModeMessage = 120;
// The registered parameters of a General MIDI receiver's start state, by their LSB
// (MSB 0): the pitch-bend range of 2 semitones, fine tuning and coarse tuning centred.
struct StartParameter {
  uint8_t lsb;
  uint8_t valueMsb;
  int valueLsb;  // -1: not set
};
constexpr StartParameter kStartParameters[] = {{0, 2, 0}, {1, 64, 0}, {2, 64, -1}};

bool IsParameterSelect(uint8_t number) { return number >= 98 && number <= 101; }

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
  m_soughtSinceEnqueue = true;
}

void MidiStream::Expect_(MidiBuffer& buffer) {
  if (ReceiverSource* source = buffer.GetReceiverSource()) {
    source->ExpectedReceivers(buffer, m_expected);
    return;
  }
  // No output sends the buffer: nothing is known of the receivers.
  if (m_expected.GetPortCount() != buffer.GetPortCount())
    m_expected = ReceiverState(buffer.GetPortCount());
  m_expected.Forget();
  m_expected.ApplyBuffer(buffer);
}

void MidiStream::Emit_(MidiBuffer& buffer, unsigned short track, const qarn_midi::VoiceEvent& event) {
  SendChaseEvent_(buffer, track, event);
  const auto port = static_cast<unsigned char>(track >> 4);
  const auto wire = static_cast<uint8_t>((event.GetStatus() & 0xF0) |
                                         buffer.WireChannel(port, static_cast<uint8_t>(event.GetStatus() & 0x0F)));
  m_expected.Apply(port, wire, event.GetData1(), event.GetData2());
}

void MidiStream::ReleaseReceivers_(MidiBuffer& buffer, const std::set<unsigned short>* only, bool keepSwitches) {
  const unsigned ports = std::min<unsigned>(buffer.GetPortCount(), m_expected.GetPortCount());
  // The track each wire channel carries, when the song has one there.
  const auto trackOn = [&](unsigned port, unsigned wire) -> std::optional<unsigned short> {
    for (const TrackCursor& track : m_tracks) {
      if ((track.id >> 4) == port && buffer.WireChannel(static_cast<unsigned char>(port), track.id & 0x0F) == wire)
        return track.id;
    }
    return std::nullopt;
  };
  const auto inScope = [&](unsigned port, unsigned wire) {
    if (only == nullptr)
      return true;
    const auto track = trackOn(port, wire);
    return track && only->count(*track) != 0;
  };
  // Every key down is released first: the landing strikes its own again. Switch notes
  // (drums among them) a transposition never moves sound on where asked.
  for (unsigned port = 0; port < ports; ++port) {
    for (unsigned wire = 0; wire < 16; ++wire) {
      ReceiverState::Channel& channel = *m_expected.Find(port, wire);
      if (channel.keys.none() || !inScope(port, wire))
        continue;
      const auto track = trackOn(port, wire);
      const unsigned short id = track ? *track : static_cast<unsigned short>(port << 4 | wire);
      const PersistentMIDI* state = nullptr;
      if (track && m_chaseState.count(*track) != 0 && !IsMuted_(*track))
        state = &m_chaseState.at(*track);
      for (unsigned key = 0; key < 128; ++key) {
        if (!channel.keys.test(key))
          continue;
        if (keepSwitches && state != nullptr && state->GetSwitches().count(static_cast<uint8_t>(key)) != 0)
          continue;
        Emit_(buffer, id,
              qarn_midi::VoiceEvent(0, ChannelStatus(NOTE_OFF, id), static_cast<uint8_t>(key),
                                    channel.velocities[key]));
      }
    }
  }
  // Then the pedals that would keep them ringing; the landing puts down its own again.
  // Not where the track lifts one at once itself: the lift goes out once.
  for (unsigned port = 0; port < ports; ++port) {
    for (unsigned wire = 0; wire < 16; ++wire) {
      ReceiverState::Channel& channel = *m_expected.Find(port, wire);
      if (!inScope(port, wire))
        continue;
      const auto track = trackOn(port, wire);
      const unsigned short id = track ? *track : static_cast<unsigned short>(port << 4 | wire);
      for (const uint8_t pedal : {uint8_t{64}, uint8_t{66}, uint8_t{69}}) {
        if (channel.controllers[pedal] <= 0)
          continue;
        if (track && SetsAtStreamTick_(*track, CONTROL_CHANGE, pedal, 0))
          continue;
        Emit_(buffer, id, qarn_midi::VoiceEvent(0, ChannelStatus(CONTROL_CHANGE, id), pedal, uint8_t{0}));
      }
    }
  }
}

void MidiStream::Land_(MidiBuffer& buffer, int transposition, const std::set<unsigned short>* only,
                       bool keepSwitches) {
  Expect_(buffer);
  ReleaseReceivers_(buffer, only, keepSwitches);
  for (const auto& [track, state] : m_chaseState) {
    if ((only != nullptr && only->count(track) == 0) || IsMuted_(track) || !PortIsUsable_(buffer, track))
      continue;
    SendTrackState_(buffer, track, state, transposition, keepSwitches);
  }
  for (const TrackCursor& track : m_tracks) {
    if (m_chaseState.count(track.id) == 0 && (only == nullptr || only->count(track.id) != 0) &&
        !IsMuted_(track.id) && PortIsUsable_(buffer, track.id))
      SendTrackState_(buffer, track.id, EmptyStateOf_(track.id), transposition, keepSwitches);
  }
}

void MidiStream::SendTrackState_(MidiBuffer& buffer, unsigned short track, const PersistentMIDI& state,
                                 int transposition, bool keepSwitches) {
  const auto port = static_cast<unsigned char>(track >> 4);
  ReceiverState::Channel* found = m_expected.Find(port, buffer.WireChannel(port, track & 0x0F));
  if (found == nullptr)
    return;
  const ReceiverState::Channel& held = *found;
  const auto controller = [&](uint8_t number, uint8_t value) {
    return qarn_midi::VoiceEvent(0, ChannelStatus(CONTROL_CHANGE, track), number, value);
  };
  // Tracks on one receiver channel hold its state together: a start value goes out
  // only where none of them sets one, so one never undoes another's.
  const std::vector<const PersistentMIDI*> sharing = SharingReceiver_(buffer, track);
  const auto othersSet = [&](const auto& sets) {
    return std::any_of(sharing.begin(), sharing.end(), [&](const PersistentMIDI* other) { return sets(*other); });
  };
  bool bankSent = false;

  // The controllers: the song's own; where it has none, the start state of a General
  // MIDI receiver for those a song is heard through, and for any the receiver holds
  // away from it; the mix over them. Each value the receiver does not hold goes out once,
  // unless the track sets it where the enqueue starts.
  for (unsigned n = 0; n < kFirstModeMessage; ++n) {
    const auto number = static_cast<uint8_t>(n);
    if (!PersistentMIDI::HasDefault(number) || IsParameterSelect(number))
      continue;
    const auto own = state.GetCCs().find(number);
    qarn_midi::VoiceEvent target;
    if (own != state.GetCCs().end()) {
      target = own->second;
    } else {
      const uint8_t start = PersistentMIDI::ControllerDefault(number);
      const bool always = std::find(std::begin(kSongStartControllers), std::end(kSongStartControllers), number) !=
                          std::end(kSongStartControllers);
      // Set back where the receiver holds it away, or may (set before the record forgot it).
      const bool away = held.controllers[number] == ReceiverState::kUnknown ? held.touched.test(number)
                                                                             : held.controllers[number] != start;
      if (!always && !away)
        continue;
      if (othersSet([&](const PersistentMIDI& other) { return other.GetCCs().count(number) != 0; }))
        continue;
      target = controller(number, start);
    }
    ScaleVolumeCc(track, &target);
    if (held.controllers[number] == target.GetData2() || SetsAtStreamTick_(track, CONTROL_CHANGE, number))
      continue;
    Emit_(buffer, track, target);
    // A receiver takes a bank at the next program change.
    bankSent = bankSent || number == 0 || number == 32;
  }
  LevelsSentWithState_(track);

  // The parameters: the song's values, and the start state's bend range and tuning
  // where the song sets none; then the song's own select (or none) last.
  std::vector<PersistentMIDI::ParameterSetting> parameters = state.GetParameterSettings();
  const auto has = [&](bool registered, uint8_t msb, uint8_t lsb) {
    return std::any_of(parameters.begin(), parameters.end(), [&](const PersistentMIDI::ParameterSetting& p) {
      return p.registered == registered && p.msb == msb && p.lsb == lsb;
    });
  };
  const auto otherHas = [&](uint8_t lsb) {
    return othersSet([&](const PersistentMIDI& other) {
      for (const PersistentMIDI::ParameterSetting& p : other.GetParameterSettings()) {
        if (p.registered && p.msb == 0 && p.lsb == lsb)
          return true;
      }
      return false;
    });
  };
  for (const auto& [lsb, valueMsb, valueLsb] : kStartParameters) {
    if (!has(true, 0, lsb) && !otherHas(lsb)) {
      PersistentMIDI::ParameterSetting setting{true, 0, lsb, valueMsb, std::nullopt};
      if (valueLsb >= 0)
        setting.valueLsb = static_cast<uint8_t>(valueLsb);
      parameters.push_back(setting);
    }
  }
  const auto select = [&](const PersistentMIDI::ParameterSetting& parameter) {
    const uint8_t msbNumber = parameter.registered ? 101 : 99;
    const uint8_t lsbNumber = parameter.registered ? 100 : 98;
    // `held` follows what goes out: after the first half the kind is the parameter's.
    if (held.nonRegisteredSelected == parameter.registered || held.controllers[msbNumber] != parameter.msb)
      Emit_(buffer, track, controller(msbNumber, parameter.msb));
    if (held.nonRegisteredSelected == parameter.registered || held.controllers[lsbNumber] != parameter.lsb)
      Emit_(buffer, track, controller(lsbNumber, parameter.lsb));
  };
  for (const PersistentMIDI::ParameterSetting& parameter : parameters) {
    const ReceiverState::Parameter* now = held.FindParameter(parameter.registered, parameter.msb, parameter.lsb);
    const bool msbHeld = !parameter.valueMsb || (now != nullptr && now->valueMsb == *parameter.valueMsb);
    const bool lsbHeld = !parameter.valueLsb || (now != nullptr && now->valueLsb == *parameter.valueLsb);
    if (msbHeld && lsbHeld)
      continue;
    select(parameter);
    if (parameter.valueMsb)
      Emit_(buffer, track, controller(6, *parameter.valueMsb));
    if (parameter.valueLsb)
      Emit_(buffer, track, controller(38, *parameter.valueLsb));
  }
  if (state.GetSelectedParameter() ||
      !othersSet([](const PersistentMIDI& other) { return other.GetSelectedParameter().has_value(); }))
    select(state.GetSelectedParameter().value_or(PersistentMIDI::ParameterSetting{}));

  // Centred where the song has none.
  const qarn_midi::VoiceEvent bend = state.HasPitchBend()
                                         ? state.GetPitchBend()
                                         : qarn_midi::VoiceEvent(0, ChannelStatus(PITCH_BEND, track), 0, 64);
  const bool bendOfOther =
      !state.HasPitchBend() && othersSet([](const PersistentMIDI& other) { return other.HasPitchBend(); });
  if (!bendOfOther && held.bend != (bend.GetData1() | bend.GetData2() << 7) && !SetsAtStreamTick_(track, PITCH_BEND))
    Emit_(buffer, track, bend);

  // The mixer's instrument where the user chose one, else the song's.
  std::optional<qarn_midi::VoiceEvent> program;
  if (state.HasProgramChange()) {
    m_currentPrograms[track] = state.GetProgramChange().GetData1();
    program = state.GetProgramChange();
  }
  const auto pinned = m_userPrograms.find(track);
  if (pinned != m_userPrograms.end())
    program = qarn_midi::VoiceEvent(0, ChannelStatus(PROGRAM_CHANGE, track), pinned->second, 0);
  // A program is its bank and number together: after a bank select it goes out again.
  // The song's own change at the landing tick is left to it, unless the user's program
  // stands in for it (the song's is then not sent).
  if (program && (held.program != program->GetData1() || bankSent) &&
      (pinned != m_userPrograms.end() || !SetsAtStreamTick_(track, PROGRAM_CHANGE)))
    Emit_(buffer, track, *program);

  for (const auto& [note, on] : state.GetSwitches()) {
    if (keepSwitches && held.keys.test(note))
      continue;
    Emit_(buffer, track, on);
    ReleaseStruckKeyLater_(track, note);
  }
  for (const auto& [note, on] : state.GetNotes()) {
    Emit_(buffer, track, state.GetTransposedEvent(on, transposition));
    ReleaseStruckKeyLater_(track, note);
  }
}

void MidiStream::ReleaseStruckKeyLater_(unsigned short id, uint8_t note) {
  for (const TrackCursor& track : m_tracks) {
    if (track.id != id)
      continue;
    const auto& events = *track.events;
    // The pitch's first note event before the landing's enqueue ends: a note-off ends
    // the note just struck, which would then sound for no time at all.
    for (size_t i = track.next; i < events.size() && events[i].GetTime() < m_landingEnd; ++i) {
      if (events[i].GetData1() != note || !(events[i].IsNoteOff() || events[i].IsNoteOn()))
        continue;
      if (events[i].IsNoteOff())
        m_releaseLater.emplace(id, note);
      return;
    }
    return;
  }
}



void MidiStream::EnqueueInitialEvents(unsigned int tick, int transposition, MidiBuffer& buffer) {
  std::scoped_lock lock(buffer.GetMutex());
  m_tracksToRelease.clear();
  RechaseUnmuted_();
  m_landingEnd = tick;
  Land_(buffer, transposition, nullptr, false);
  Enqueue_(tick, transposition, buffer);
}

void MidiStream::EnqueueAttacca(unsigned int tick, int transposition, MidiBuffer& buffer) {
  EnqueueInitialEvents(tick, transposition, buffer);
}

void MidiStream::EnqueueEvents(unsigned int tick, int transposition, MidiBuffer& buffer, bool allNotesOffFirst) {
  std::scoped_lock lock(buffer.GetMutex());
  if (allNotesOffFirst)
    buffer.SetShouldSendAllNotesOff();
  SendPersistentVolumeForScaledTracks_(buffer);
  Enqueue_(tick, transposition, buffer);
}

void MidiStream::EnqueueEventsWithPersistence(unsigned int tick, int transposition, int previousTransposition,
                                              MidiBuffer& buffer, bool /*afterJump*/) {
  std::scoped_lock lock(buffer.GetMutex());
  // After a seek the chase state already leaves out the notes ending where it landed.
  const bool sought = m_soughtSinceEnqueue;
  if (!sought)
    EndNotesAtStreamTick_(previousTransposition, buffer);
  m_tracksToRelease.clear();
  RechaseUnmuted_();
  // Without a seek only the transposition changed, which never moves a switch note.
  m_landingEnd = tick;
  Land_(buffer, transposition, nullptr, !sought);
  Enqueue_(tick, transposition, buffer);
}

void MidiStream::AllNotesOff(int /*transposition*/, MidiBuffer& buffer) {
  std::scoped_lock lock(buffer.GetMutex());
  Expect_(buffer);
  ReleaseReceivers_(buffer, nullptr, false);
  for (auto& [track, state] : m_chaseState)
    state.ReleaseAll();
  m_tracksToRelease.clear();
  ReportRefusedChaseEvents_();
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
    const std::set<unsigned short> rechased = RechaseUnmuted_();
    m_landingEnd = tick;
    Land_(buffer, transposition, &rechased, false);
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
      // A key the landing struck here goes off a clock later, with what follows it on
      // its track: never in the instant it was struck.
      if (events[track.next].IsNoteOff() &&
          m_releaseLater.count({track.id, static_cast<uint8_t>(events[track.next].GetData1())}) != 0)
        break;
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
  m_releaseLater.clear();
  buffer.DoneAddingEventsToBuffer();
  m_soughtSinceEnqueue = false;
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

std::vector<const PersistentMIDI*> MidiStream::SharingReceiver_(MidiBuffer& buffer, unsigned short track) const {
  std::vector<const PersistentMIDI*> sharing;
  const auto port = static_cast<unsigned char>(track >> 4);
  const uint8_t wire = buffer.WireChannel(port, track & 0x0F);
  for (const TrackCursor& other : m_tracks) {
    if (other.id == track || (other.id >> 4) != port || IsMuted_(other.id) ||
        buffer.WireChannel(port, other.id & 0x0F) != wire)
      continue;
    const auto found = m_chaseState.find(other.id);
    sharing.push_back(found != m_chaseState.end() ? &found->second : &EmptyStateOf_(other.id));
  }
  return sharing;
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
