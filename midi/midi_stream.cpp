#include "midi/midi_stream.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <tuple>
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

std::vector<unsigned short> MidiStream::TracksOnWire_(MidiBuffer& buffer, unsigned port, unsigned wire) const {
  std::vector<unsigned short> tracks;
  for (const TrackCursor& track : m_tracks) {
    if ((track.id >> 4) == port && buffer.WireChannel(static_cast<unsigned char>(port), track.id & 0x0F) == wire)
      tracks.push_back(track.id);
  }
  return tracks;
}

void MidiStream::ReleaseReceivers_(MidiBuffer& buffer, const std::set<unsigned short>* only, bool keepSwitches) {
  const unsigned ports = std::min<unsigned>(buffer.GetPortCount(), m_expected.GetPortCount());
  const auto inOnly = [&](unsigned short track) { return only == nullptr || only->count(track) != 0; };
  for (unsigned port = 0; port < ports; ++port) {
    for (unsigned wire = 0; wire < 16; ++wire) {
      ReceiverState::Channel& channel = *m_expected.Find(port, wire);
      const std::vector<unsigned short> tracks = TracksOnWire_(buffer, port, wire);
      const bool inScope = only == nullptr || std::any_of(tracks.begin(), tracks.end(), inOnly);
      if (!inScope)
        continue;
      // The playing tracks' states on the channel, and whether each is landed again.
      std::vector<std::pair<const PersistentMIDI*, bool>> states;
      for (const unsigned short track : tracks) {
        if (!IsMuted_(track))
          states.emplace_back(&StateOf_(track), inOnly(track));
      }
      // Tracks of the channel that are not landed again sound on: only the keys the
      // landed ones strike again are released.
      const bool whole = std::all_of(tracks.begin(), tracks.end(), inOnly);
      const auto id = static_cast<unsigned short>(tracks.empty() ? (port << 4 | wire) : tracks.front());
      // Every key down is released first: the landing strikes its own again. Switch
      // notes (drums among them) a transposition never moves sound on where asked.
      for (unsigned key = 0; key < 128 && channel.keys.any(); ++key) {
        if (!channel.keys.test(key))
          continue;
        const auto k = static_cast<uint8_t>(key);
        if (keepSwitches && std::any_of(states.begin(), states.end(),
                                        [&](const auto& s) { return s.first->GetSwitches().count(k) != 0; }))
          continue;
        if (!whole && std::none_of(states.begin(), states.end(), [&](const auto& s) {
              return s.second && (s.first->GetSwitches().count(k) != 0 || s.first->GetNotes().count(k) != 0);
            }))
          continue;
        Emit_(buffer, id, qarn_midi::VoiceEvent(0, ChannelStatus(NOTE_OFF, id), k, channel.velocities[key]));
      }
    }
  }
  // Then the pedals that would keep them ringing; the landing puts down its own again.
  // Not where a track lifts one at once itself: the lift goes out once.
  for (unsigned port = 0; port < ports; ++port) {
    for (unsigned wire = 0; wire < 16; ++wire) {
      ReceiverState::Channel& channel = *m_expected.Find(port, wire);
      const std::vector<unsigned short> tracks = TracksOnWire_(buffer, port, wire);
      if (only != nullptr && std::none_of(tracks.begin(), tracks.end(), inOnly))
        continue;
      const auto id = static_cast<unsigned short>(tracks.empty() ? (port << 4 | wire) : tracks.front());
      for (const uint8_t pedal : {uint8_t{64}, uint8_t{66}, uint8_t{69}}) {
        if (channel.controllers[pedal] <= 0)
          continue;
        if (std::any_of(tracks.begin(), tracks.end(),
                        [&](unsigned short track) { return SetsAtStreamTick_(track, CONTROL_CHANGE, pedal, 0); }))
          continue;
        Emit_(buffer, id, qarn_midi::VoiceEvent(0, ChannelStatus(CONTROL_CHANGE, id), pedal, uint8_t{0}));
      }
    }
  }
}

const PersistentMIDI& MidiStream::StateOf_(unsigned short track) const {
  const auto found = m_chaseState.find(track);
  return found != m_chaseState.end() ? found->second : EmptyStateOf_(track);
}

std::vector<MidiStream::ReceiverChannel> MidiStream::ReceiverChannels_(MidiBuffer& buffer) {
  std::vector<ReceiverChannel> channels;
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    const unsigned short id = m_tracks[i].id;
    if (IsMuted_(id) || !PortIsUsable_(buffer, id))
      continue;
    const auto port = static_cast<unsigned char>(id >> 4);
    const uint8_t wire = buffer.WireChannel(port, id & 0x0F);
    const auto found = std::find_if(channels.begin(), channels.end(), [&](const ReceiverChannel& channel) {
      return channel.port == port && channel.wire == wire;
    });
    if (found == channels.end())
      channels.push_back(ReceiverChannel{port, wire, {i}});
    else
      found->tracks.push_back(i);
  }
  return channels;
}

struct MidiStream::ChannelChase {
  // When a value was set: its tick, then the track's place (at one tick the later
  // track's event is the later one, as the tracks are played in that order).
  struct Stamp {
    uint32_t time = 0;
    size_t order = 0;
    auto operator<=>(const Stamp&) const = default;
  };
  struct Value {
    qarn_midi::VoiceEvent event;
    Stamp stamp;
    unsigned short track = 0;
  };
  struct ParameterValue {
    std::optional<Value> msb;
    std::optional<Value> lsb;
  };

  static void Keep(std::optional<Value>& slot, const Value& value) {
    if (!slot || slot->stamp < value.stamp)
      slot = value;
  }

  std::array<std::optional<Value>, 128> controllers;
  std::optional<Value> bend;
  std::optional<Value> program;
  // The kind of the newest parameter select (registered when none stands).
  bool nonRegisteredSelected = false;
  std::map<std::tuple<bool, uint8_t, uint8_t>, ParameterValue> parameters;  // registered, MSB, LSB
};

MidiStream::ChannelChase MidiStream::ChaseChannel_(const ReceiverChannel& channel) const {
  using Stamp = ChannelChase::Stamp;
  ChannelChase chase;
  std::optional<Stamp> reset;
  for (const size_t index : channel.tracks) {
    const unsigned short id = m_tracks[index].id;
    const PersistentMIDI& state = StateOf_(id);
    const auto stamp = [&](uint32_t time) { return Stamp{time, index}; };
    if (const auto& last = state.GetLastReset(); last && (!reset || *reset < stamp(last->GetTime())))
      reset = stamp(last->GetTime());
    for (const auto& [number, event] : state.GetCCs())
      ChannelChase::Keep(chase.controllers[number], {event, stamp(event.GetTime()), id});
    if (state.HasPitchBend())
      ChannelChase::Keep(chase.bend, {state.GetPitchBend(), stamp(state.GetPitchBend().GetTime()), id});
    // The user's program stands where the track's own would (at the song's start where
    // it has none).
    std::optional<qarn_midi::VoiceEvent> program;
    if (state.HasProgramChange())
      program = state.GetProgramChange();
    const uint32_t programTime = program ? program->GetTime() : 0;
    if (const auto pinned = m_userPrograms.find(id); pinned != m_userPrograms.end())
      program = qarn_midi::VoiceEvent(programTime, ChannelStatus(PROGRAM_CHANGE, id), pinned->second, 0);
    if (program)
      ChannelChase::Keep(chase.program, {*program, stamp(programTime), id});
    for (const PersistentMIDI::ParameterSetting& setting : state.GetParameterSettings()) {
      ChannelChase::ParameterValue& value = chase.parameters[{setting.registered, setting.msb, setting.lsb}];
      if (setting.valueMsb) {
        ChannelChase::Keep(value.msb, {qarn_midi::VoiceEvent(setting.timeMsb, ChannelStatus(CONTROL_CHANGE, id), 6,
                                                             *setting.valueMsb),
                                       stamp(setting.timeMsb), id});
      }
      if (setting.valueLsb) {
        ChannelChase::Keep(value.lsb, {qarn_midi::VoiceEvent(setting.timeLsb, ChannelStatus(CONTROL_CHANGE, id), 38,
                                                             *setting.valueLsb),
                                       stamp(setting.timeLsb), id});
      }
    }
  }
  // A reset on the channel undoes what any of its tracks set before it.
  if (reset) {
    for (unsigned number = 0; number < 128; ++number) {
      auto& value = chase.controllers[number];
      if (value && PersistentMIDI::IsReset(static_cast<uint8_t>(number)) && value->stamp < *reset)
        value.reset();
    }
    if (chase.bend && chase.bend->stamp < *reset)
      chase.bend.reset();
  }
  std::optional<Stamp> newestSelect;
  for (unsigned number = 98; number <= 101; ++number) {
    const auto& value = chase.controllers[number];
    if (value && (!newestSelect || *newestSelect < value->stamp)) {
      newestSelect = value->stamp;
      chase.nonRegisteredSelected = number <= 99;
    }
  }
  return chase;
}

bool MidiStream::ChannelSetsAtStreamTick_(const ReceiverChannel& channel, uint8_t kind,
                                          std::optional<uint8_t> number) const {
  // The tracks' events at the tick go out after the landing, track by track: a track
  // before the one that sets the value plays with the landing's.
  for (const size_t index : channel.tracks) {
    const TrackCursor& track = m_tracks[index];
    const bool pinned = kind == PROGRAM_CHANGE && m_userPrograms.count(track.id) != 0;
    if (!pinned && SetsAtStreamTick_(track.id, kind, number))
      return true;
    if (track.next < track.events->size() && (*track.events)[track.next].GetTime() == m_streamTick)
      return false;
  }
  return false;
}

void MidiStream::Land_(MidiBuffer& buffer, int transposition, const std::set<unsigned short>* only,
                       bool keepSwitches) {
  Expect_(buffer);
  ReleaseReceivers_(buffer, only, keepSwitches);
  for (const ReceiverChannel& channel : ReceiverChannels_(buffer)) {
    if (only != nullptr && std::none_of(channel.tracks.begin(), channel.tracks.end(),
                                        [&](size_t index) { return only->count(m_tracks[index].id) != 0; }))
      continue;
    SendChannelState_(buffer, channel, transposition, only);
  }
}

void MidiStream::SendChannelState_(MidiBuffer& buffer, const ReceiverChannel& channel, int transposition,
                                   const std::set<unsigned short>* only) {
  ReceiverState::Channel* found = m_expected.Find(channel.port, channel.wire);
  if (found == nullptr || channel.tracks.empty())
    return;
  const ReceiverState::Channel& held = *found;
  const ChannelChase chase = ChaseChannel_(channel);
  // Start values go out on the channel's first track, through its mix.
  const unsigned short first = m_tracks[channel.tracks.front()].id;
  const auto controller = [&](uint8_t number, uint8_t value) {
    return qarn_midi::VoiceEvent(0, ChannelStatus(CONTROL_CHANGE, first), number, value);
  };
  bool bankSent = false;

  // The controllers: the newest value of the channel's tracks; where none sets one, the
  // start state of a General MIDI receiver for those a song is heard through, and for
  // any the receiver holds away from it; the mix of the track that set it over it. Each
  // value the receiver does not hold goes out once, unless a track sets it where the
  // enqueue starts.
  for (unsigned n = 0; n < kFirstModeMessage; ++n) {
    const auto number = static_cast<uint8_t>(n);
    if (!PersistentMIDI::HasDefault(number) || IsParameterSelect(number))
      continue;
    unsigned short owner = first;
    qarn_midi::VoiceEvent target;
    if (const auto& value = chase.controllers[number]) {
      owner = value->track;
      target = value->event;
    } else {
      const uint8_t start = PersistentMIDI::ControllerDefault(number);
      const bool always = std::find(std::begin(kSongStartControllers), std::end(kSongStartControllers), number) !=
                          std::end(kSongStartControllers);
      // Set back where the receiver holds it away, or may (set before the record forgot it).
      const bool away = held.controllers[number] == ReceiverState::kUnknown ? held.touched.test(number)
                                                                             : held.controllers[number] != start;
      if (!always && !away)
        continue;
      target = controller(number, start);
      // Through the mix of the first track whose mix changes it.
      for (const size_t index : channel.tracks) {
        qarn_midi::VoiceEvent mixed = target;
        ScaleVolumeCc(m_tracks[index].id, &mixed);
        if (mixed.GetData2() != target.GetData2()) {
          owner = m_tracks[index].id;
          break;
        }
      }
    }
    ScaleVolumeCc(owner, &target);
    if (held.controllers[number] == target.GetData2() || ChannelSetsAtStreamTick_(channel, CONTROL_CHANGE, number))
      continue;
    Emit_(buffer, owner, target);
    // A receiver takes a bank at the next program change.
    bankSent = bankSent || number == 0 || number == 32;
  }
  for (const size_t index : channel.tracks)
    LevelsSentWithState_(m_tracks[index].id);

  // The parameters: the newest value of each, and the start state's bend range and
  // tuning where no track sets them; then the select in force last (or none).
  std::vector<PersistentMIDI::ParameterSetting> parameters;
  for (const auto& [key, value] : chase.parameters) {
    const auto& [registered, msb, lsb] = key;
    PersistentMIDI::ParameterSetting setting{registered, msb, lsb, std::nullopt, std::nullopt};
    if (value.msb)
      setting.valueMsb = value.msb->event.GetData2();
    if (value.lsb)
      setting.valueLsb = value.lsb->event.GetData2();
    parameters.push_back(setting);
  }
  for (const auto& [lsb, valueMsb, valueLsb] : kStartParameters) {
    if (chase.parameters.count({true, uint8_t{0}, lsb}) == 0) {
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
      Emit_(buffer, first, controller(msbNumber, parameter.msb));
    if (held.nonRegisteredSelected == parameter.registered || held.controllers[lsbNumber] != parameter.lsb)
      Emit_(buffer, first, controller(lsbNumber, parameter.lsb));
  };
  for (const PersistentMIDI::ParameterSetting& parameter : parameters) {
    const ReceiverState::Parameter* now = held.FindParameter(parameter.registered, parameter.msb, parameter.lsb);
    const bool msbHeld = !parameter.valueMsb || (now != nullptr && now->valueMsb == *parameter.valueMsb);
    const bool lsbHeld = !parameter.valueLsb || (now != nullptr && now->valueLsb == *parameter.valueLsb);
    if (msbHeld && lsbHeld)
      continue;
    select(parameter);
    if (parameter.valueMsb)
      Emit_(buffer, first, controller(6, *parameter.valueMsb));
    if (parameter.valueLsb)
      Emit_(buffer, first, controller(38, *parameter.valueLsb));
  }
  PersistentMIDI::ParameterSetting selected;
  const bool registered = !chase.nonRegisteredSelected;
  const auto& selectMsb = chase.controllers[registered ? 101 : 99];
  const auto& selectLsb = chase.controllers[registered ? 100 : 98];
  if (selectMsb || selectLsb) {
    selected.registered = registered;
    selected.msb = selectMsb ? selectMsb->event.GetData2() : uint8_t{127};
    selected.lsb = selectLsb ? selectLsb->event.GetData2() : uint8_t{127};
  }
  select(selected);

  // Centred where no track bends.
  const unsigned short bender = chase.bend ? chase.bend->track : first;
  const qarn_midi::VoiceEvent bend =
      chase.bend ? chase.bend->event : qarn_midi::VoiceEvent(0, ChannelStatus(PITCH_BEND, first), 0, 64);
  if (held.bend != (bend.GetData1() | bend.GetData2() << 7) && !ChannelSetsAtStreamTick_(channel, PITCH_BEND))
    Emit_(buffer, bender, bend);

  // The newest program, the mixer's instrument where the user chose one for its track.
  for (const size_t index : channel.tracks) {
    const PersistentMIDI& state = StateOf_(m_tracks[index].id);
    if (state.HasProgramChange())
      m_currentPrograms[m_tracks[index].id] = state.GetProgramChange().GetData1();
  }
  if (const auto& program = chase.program) {
    // A program is its bank and number together: after a bank select it goes out
    // again. A song's own change at the landing tick is left to it (not a pinned
    // track's, which is not sent).
    if ((held.program != program->event.GetData1() || bankSent) && !ChannelSetsAtStreamTick_(channel, PROGRAM_CHANGE))
      Emit_(buffer, program->track, program->event);
  }

  // The keys each track holds; one another track of the channel struck is not struck twice.
  for (const size_t index : channel.tracks) {
    const unsigned short track = m_tracks[index].id;
    if (only != nullptr && only->count(track) == 0)
      continue;
    const PersistentMIDI& state = StateOf_(track);
    for (const auto& [note, on] : state.GetSwitches()) {
      if (held.keys.test(note))
        continue;
      Emit_(buffer, track, on);
      ReleaseStruckKeyLater_(track, note);
    }
    for (const auto& [note, on] : state.GetNotes()) {
      const qarn_midi::VoiceEvent event = state.GetTransposedEvent(on, transposition);
      if (held.keys.test(event.GetData1()))
        continue;
      Emit_(buffer, track, event);
      ReleaseStruckKeyLater_(track, note);
    }
  }
}

bool MidiStream::HoldsChannelsController(MidiBuffer& buffer, unsigned short track, uint8_t number) const {
  const auto port = static_cast<unsigned char>(track >> 4);
  const uint8_t wire = buffer.WireChannel(port, track & 0x0F);
  ReceiverChannel channel{port, wire, {}};
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    const unsigned short id = m_tracks[i].id;
    if (!IsMuted_(id) && (id >> 4) == port && buffer.WireChannel(port, id & 0x0F) == wire)
      channel.tracks.push_back(i);
  }
  if (channel.tracks.size() < 2)
    return true;
  // Where none sets one, the track's level is the channel's (its mix changed it).
  const ChannelChase chase = ChaseChannel_(channel);
  const auto& value = chase.controllers[number];
  return !value || value->track == track;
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
  // Per receiver channel, the program its tracks changed to last.
  for (const ReceiverChannel& channel : ReceiverChannels_(buffer)) {
    const ChannelChase chase = ChaseChannel_(channel);
    const auto& program = chase.program;
    if (program && !AddToBuffer_(buffer, program->track, program->event))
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
