#include "midi/midi_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "midi/tests/stream_fixture.h"
#include "midi/velora_midi_stream.h"
#include "testing/log_capture.h"

namespace {

using qarn_midi::VoiceEvent;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;

// The base stream: each track keeps its own note range.
class TrackRangeStream : public MidiStream {
 public:
  explicit TrackRangeStream(const qarn_midi::SongData& song) : MidiStream(song) { InitializePersistenceData(); }
};

class MidiStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { Receivers().Forget(); }

  // Enqueues one clock (20 ticks) at a time up to the tick.
  void PlayTo(MidiStream& stream, unsigned int& at, unsigned int to, int transposition) {
    for (; at < to; at += 20) {
      const unsigned int next = at + 20;
      sounding.Play(Fill([&](MidiBuffer& b) { stream.EnqueueEvents(next, transposition, b, false); }));
    }
  }

  qarn_midi::SongData song = BuildStreamSong();
  SoundingNotes sounding;
};

// Channels as the platform's buffer puts them on the wire: port 0 on its own, every
// other port on channel 16.
class WiredBuffer : public MemoryMidiBuffer {
 public:
  WiredBuffer() : MemoryMidiBuffer(2) { SetReceiverSource(&Receivers()); }
  uint8_t WireChannel(unsigned char port, uint8_t channel) const override { return port == 0 ? channel : 15; }
  bool AddEventToBuffer(unsigned char port, const VoiceEvent& event) override {
    const auto status = static_cast<uint8_t>((event.GetStatus() & 0xF0) | WireChannel(port, event.GetStatus() & 0x0F));
    return MemoryMidiBuffer::AddEventToBuffer(port, VoiceEvent(event.GetTime(), status, event.GetData1(), event.GetData2()));
  }
};

// What a note on port 1's channel 16 is heard with, by the record.
std::string HeardOnChannel16() {
  const ReceiverState::Channel& c = *Receivers().record.Find(1, 15);
  const ReceiverState::Parameter* range = c.FindParameter(true, 0, 0);
  const ReceiverState::Parameter* nrpn = c.FindParameter(false, 1, 8);
  return kit::format("bank %d program %d volume %d pan %d modulation %d reverb %d bend %d range %d nrpn1/8 %d "
                     "selected %s%d/%d",
                     c.controllers[0], c.program, c.controllers[7], c.controllers[10], c.controllers[1],
                     c.controllers[91], c.bend, range ? range->valueMsb : -1, nrpn ? nrpn->valueMsb : -1,
                     c.nonRegisteredSelected ? "nrpn " : "rpn ", c.controllers[c.nonRegisteredSelected ? 99 : 101],
                     c.controllers[c.nonRegisteredSelected ? 98 : 100]);
}

TEST_F(MidiStreamTest, JumpIntoAHeldNoteTurnsOffWhatSoundedAndChasesTheTarget) {
  VeloraMidiStream stream(song);
  Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(2200, 0, b); });  // 60 and 64 held

  stream.Seek(960);
  auto events = Fill([&](MidiBuffer& b) { stream.EnqueueEventsWithPersistence(1440, 0, 0, b, true); });
  // 64 is off; 60, held on both sides, is released before it is struck again; then
  // the events from 960 on. The volume, bend and program the receiver holds already.
  EXPECT_THAT(Texts(events), ElementsAre("80 60 100", "80 64 90", "90 60 100", "92 50 80", "99 36 100", "89 36 0"));

  // A drum held on both sides (never transposed, so a switch note) likewise.
  Fill([&](MidiBuffer& b) { stream.EnqueueEvents(2000, 0, b, false); });
  stream.Seek(970);
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEventsWithPersistence(1000, 0, 0, b, true); });
  EXPECT_THAT(Texts(events), ElementsAre("80 60 100", "80 64 90", "89 36 100", "90 60 100", "92 50 80", "99 36 100"));
}

// A start, seek, jump or change of transposition at the tick where notes end: those
// notes have ended and are not struck (at either pitch); what sounded before a jump is
// turned off once. Keys' 64 ends on the beat
// at 2400 (a snapshot), Pad's 50 at 1900 (between two). A file may put a note-on before
// a note-off of the same tick: the note-off still ends its note for the chase. A
// note-on of velocity 0 ends a note just as a note-off does.
TEST_F(MidiStreamTest, NotesEndingAtTheStartTickAreNotChased) {
  const qarn_midi::SongData velocityZero = BuildStreamSong(true);
  const auto onBeforeOff = [](uint8_t off) {
    qarn_midi::SongData order("2", "Order", 480);
    order.SetTimeline(SongFixture(2).timeline);
    qarn_midi::VoiceTrack track(0, "Keys", 0, 0);
    track.AddEvent({0, 0x90, 61, 100});
    track.AddEvent({960, 0x90, 62, 100});
    track.AddEvent({960, off, 61, 0});
    track.AddEvent({1920, off, 62, 0});
    order.AddTrack(std::move(track));
    return order;
  };
  const qarn_midi::SongData onBeforeNoteOff = onBeforeOff(0x80);
  const qarn_midi::SongData onBeforeVelocityZero = onBeforeOff(0x90);

  struct Case {
    const char* name;
    const qarn_midi::SongData& song;
    unsigned int tick;
    std::pair<int, int> ended;  // channel, note
    std::string struck;         // once, by the chase or at the tick
  };
  const Case cases[] = {
      {"on a snapshot", song, 2400, {0, 64}, "90 60 100"},
      {"between snapshots", song, 1900, {2, 50}, "90 60 100"},
      {"a note-on before the note-off", onBeforeNoteOff, 960, {0, 61}, "90 62 100"},
      {"velocity 0 on a snapshot", velocityZero, 2400, {0, 64}, "90 60 100"},
      {"velocity 0 between snapshots", velocityZero, 1900, {2, 50}, "90 60 100"},
      {"a note-on before the velocity 0", onBeforeVelocityZero, 960, {0, 61}, "90 62 100"},
  };
  enum class Mode { Start, Jump, Transposition };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Mode mode : {Mode::Start, Mode::Jump, Mode::Transposition}) {
      SCOPED_TRACE(mode == Mode::Start ? "start" : mode == Mode::Jump ? "jump while playing" : "transposition of 2");
      Receivers().Forget();
      VeloraMidiStream stream(c.song);
      SoundingNotes heard;
      std::vector<std::string> sent;
      const auto play = [&](const std::vector<VoiceEvent>& events) {
        heard.Play(events);
        for (const auto& text : Texts(events))
          sent.push_back(text);
      };
      const int semitones = mode == Mode::Transposition ? 2 : 0;
      if (mode != Mode::Start)
        play(Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(c.tick - (mode == Mode::Jump ? 40 : 0), 0, b); }));
      const size_t from = sent.size();
      if (mode != Mode::Transposition)
        stream.Seek(c.tick);
      play(Fill([&](MidiBuffer& b) {
        if (mode == Mode::Start)
          stream.EnqueueInitialEvents(c.tick + 20, 0, b);
        else
          stream.EnqueueEventsWithPersistence(c.tick + 20, semitones, 0, b, mode == Mode::Jump);
      }));
      const std::vector<std::string> after(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end());
      for (const int pitch : {c.ended.second, c.ended.second + semitones}) {
        const std::string strike = kit::format("9%X %d ", c.ended.first, pitch);
        for (const std::string& text : after)
          EXPECT_FALSE(text.rfind(strike, 0) == 0 && text != strike + "0") << text;
        EXPECT_EQ(heard.held.count({c.ended.first, pitch}), 0u);
      }
      // The note that begins at the tick, at the pitch in force there.
      int struckPitch = 0;
      ASSERT_EQ(std::sscanf(c.struck.c_str(), "90 %d", &struckPitch), 1);
      const std::string struck = kit::format("90 %d 100", struckPitch + semitones);
      EXPECT_EQ(std::count(after.begin(), after.end(), struck), 1);
      EXPECT_EQ(heard.struckWhileSounding, 0);
    }
  }
}

TEST_F(MidiStreamTest, TranspositionChangeReleasesHeldNotesAtTheOldPitchAndStrikesThemAtTheNew) {
  VeloraMidiStream stream(song);
  Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(2200, 0, b); });
  auto events = Fill([&](MidiBuffer& b) { stream.EnqueueEventsWithPersistence(2300, 2, 0, b, false); });
  EXPECT_THAT(Texts(events), ElementsAre("80 60 100", "80 64 90", "90 62 100", "90 66 90"));

  // No held note: nothing is released, and the receiver holds every value already, so
  // only the music of the window goes out. The drum held at 4000 is never transposed:
  // not struck again, only released in its turn.
  Fill([&](MidiBuffer& b) { stream.EnqueueEvents(4000, 2, b, false); });
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEventsWithPersistence(4260, 4, 2, b, false); });
  EXPECT_THAT(Texts(events), ElementsAre("89 36 0"));
}

// A landing never releases a key in the instant it strikes it: a held note whose written
// end falls in the landing's first clock sounds that clock and goes off with the next.
// Pad's 50 ends at 1900 and Keys' 64 at 2400, each inside the clock that lands: a jump,
// a start there, and a transposition changed there.
TEST_F(MidiStreamTest, ALandingReleasesNoKeyInTheClockThatStrikesIt) {
  struct Case {
    const char* name;
    unsigned from;  // played from the start to here first (0: nothing)
    unsigned seek;  // sought to here (0: no seek)
    unsigned end;   // of the landing's clock
    std::function<void(MidiStream&, MidiBuffer&)> land;
    const char* released;  // in the next clock
  };
  const Case cases[] = {
      {"a jump", 1000, 1890, 1910,
       [](MidiStream& s, MidiBuffer& b) { s.EnqueueEventsWithPersistence(1910, 0, 0, b, true); }, "82 50 0"},
      {"a start", 0, 1890, 1910, [](MidiStream& s, MidiBuffer& b) { s.EnqueueInitialEvents(1910, 0, b); }, "82 50 0"},
      {"a transposition", 2390, 0, 2410,
       [](MidiStream& s, MidiBuffer& b) { s.EnqueueEventsWithPersistence(2410, 2, 0, b, false); }, "80 66 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Receivers().Forget();
    VeloraMidiStream stream(song);
    if (c.from != 0)
      Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(c.from, 0, b); });
    if (c.seek != 0)
      stream.Seek(c.seek);
    const auto events = Fill([&](MidiBuffer& b) { c.land(stream, b); });
    std::set<std::pair<int, int>> struck;
    std::vector<std::string> instant;
    for (const auto& event : events) {
      const std::pair<int, int> key{event.GetStatus() & 0x0F, event.GetData1()};
      if (event.IsNoteOn())
        struck.insert(key);
      else if (event.IsNoteOff() && struck.count(key) != 0)
        instant.push_back(Text(event));
    }
    EXPECT_THAT(instant, IsEmpty()) << ::testing::PrintToString(Texts(events));
    const int transposition = std::string(c.name) == "a transposition" ? 2 : 0;
    const auto next = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(c.end + 20, transposition, b, false); });
    EXPECT_THAT(Texts(next), Contains(c.released));
  }
}

// A receiver takes a bank at the next program change: a landing whose bank differs
// sends the bank select and then the program, though its number is the same. Bank 0
// program 49 from the start, bank 8 program 49 from bar 3; played to bar 4, then back
// to bar 2.
TEST_F(MidiStreamTest, ALandingOnAnotherBankSendsTheProgramAfterTheBankSelect) {
  qarn_midi::SongData banks("3", "Banks", 480);
  banks.SetTimeline(SongFixture(4).timeline);
  qarn_midi::VoiceTrack strings(0, "Strings", 0, 0);
  strings.AddEvent({0, 0xB0, 0, 0});
  strings.AddEvent({0, 0xC0, 49, 0});
  strings.AddEvent({0, 0x90, 60, 100});
  strings.AddEvent({3800, 0x80, 60, 0});
  strings.AddEvent({3840, 0xB0, 0, 8});
  strings.AddEvent({3840, 0xC0, 49, 0});
  strings.AddEvent({3840, 0x90, 62, 100});
  strings.AddEvent({7600, 0x80, 62, 0});
  banks.AddTrack(std::move(strings));

  VeloraMidiStream stream(banks);
  unsigned int at = 20;
  Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(at, 0, b); });
  PlayTo(stream, at, 5780, 0);
  ASSERT_EQ(8, Receivers().record.Find(0, 0)->controllers[0]);

  stream.Seek(1920);
  const auto events = Fill([&](MidiBuffer& b) { stream.EnqueueEventsWithPersistence(1940, 0, 0, b, true); });
  EXPECT_THAT(Texts(events), ElementsAre("80 62 100", "B0 0 0", "C0 49 0", "90 60 100"));
}

// Every port above the first arrives on channel 16, so tracks on port 1 share one
// receiver channel: at a landing they hold its state together, a start value only
// where none of them sets one. Track 0x10 sets volume 90, pan 30 and program 49;
// track 0x11 sets none of them.
TEST_F(MidiStreamTest, TracksSharingAReceiverChannelHoldItsStateTogether) {
  qarn_midi::SongData shared("4", "Shared", 480);
  shared.SetTimeline(SongFixture(4).timeline);
  qarn_midi::VoiceTrack strings(0x10, "Strings", 0, 0);
  strings.AddEvent({0, 0xB0, 7, 90});
  strings.AddEvent({0, 0xB0, 10, 30});
  strings.AddEvent({0, 0xC0, 49, 0});
  strings.AddEvent({0, 0x90, 60, 100});
  strings.AddEvent({7600, 0x80, 60, 0});
  shared.AddTrack(std::move(strings));
  qarn_midi::VoiceTrack harp(0x11, "Harp", 0, 1);
  harp.AddEvent({960, 0x91, 67, 100});
  harp.AddEvent({1400, 0x81, 67, 0});
  shared.AddTrack(std::move(harp));

  VeloraMidiStream stream(shared);
  const auto heard = [] {
    const ReceiverState::Channel& channel = *Receivers().record.Find(1, 15);
    return kit::format("volume %d pan %d program %d", channel.controllers[7], channel.controllers[10], channel.program);
  };
  for (const unsigned int landing : {0u, 1920u}) {
    SCOPED_TRACE(landing == 0 ? "the start" : "a jump back to bar 2 while playing");
    WiredBuffer buffer;
    if (landing == 0) {
      stream.EnqueueInitialEvents(20, 0, buffer);
    } else {
      stream.Seek(landing);
      stream.EnqueueEventsWithPersistence(landing + 20, 0, 0, buffer, true);
    }
    Receivers().Send(buffer);
    EXPECT_EQ("volume 90 pan 30 program 49", heard());
    WiredBuffer on;
    stream.EnqueueEvents(3000, 0, on, false);
    Receivers().Send(on);
  }
}

// Port 1's channel 16 of the record as a receiver just switched on holds it.
void SwitchedOn() {
  Receivers().record = ReceiverState(2);
  for (const auto& [number, value] : std::vector<std::pair<uint8_t, uint8_t>>{
           {0, 0}, {32, 0}, {1, 0}, {7, 100}, {10, 64}, {11, 127}, {64, 0}, {91, 40}, {101, 0}, {100, 0}, {6, 2},
           {38, 0}, {101, 127}, {100, 127}})
    Receivers().record.Apply(1, 0xBF, number, value);
  Receivers().record.Apply(1, 0xEF, 0, 64);
  Receivers().record.Apply(1, 0xCF, 0, 0);
}

// Two tracks on port 1 share channel 16. The brass (the later track) sets everything
// at the start: bank 8 program 26, volume 110, pan 20, modulation 50, a bend, a bend
// range of 12 and a non-registered parameter at 20. The strings set volume 40 in bar
// 2 with the parameter at 30, program 34 in bar 3, reset all controllers at 4800 and
// step the parameter at 5000; both set the reverb send at 2880, strings 10 then brass
// 100 (the brass's is the later at one tick). What the channel holds after a landing is
// what it holds when the song plays straight there from a receiver switched on: a
// jump while playing, a Play from a stop (nothing known), with and without the brass
// muted.
TEST_F(MidiStreamTest, ALandingOnASharedReceiverChannelHoldsTheNewestValueOfItsTracks) {
  qarn_midi::SongData shared("5", "Shared", 480);
  shared.SetTimeline(SongFixture(4).timeline);
  qarn_midi::VoiceTrack strings(0x13, "Strings", 0, 3);
  for (const auto& [tick, number, value] : std::vector<std::tuple<uint32_t, uint8_t, uint8_t>>{
           {1920, 7, 40}, {1920, 99, 1}, {1920, 98, 8}, {1920, 6, 30}, {2880, 91, 10}, {4800, 121, 0},
           {5000, 99, 1}, {5000, 98, 8}, {5000, 96, 0}})
    strings.AddEvent({tick, 0xB3, number, value});
  strings.AddEvent({0, 0x93, 50, 100});
  strings.AddEvent({3840, 0xC3, 34, 0});
  strings.AddEvent({7600, 0x83, 50, 0});
  std::stable_sort(strings.GetEvents().begin(), strings.GetEvents().end(),
            [](const VoiceEvent& a, const VoiceEvent& b) { return a.GetTime() < b.GetTime(); });
  shared.AddTrack(std::move(strings));
  qarn_midi::VoiceTrack brass(0x14, "Brass", 0, 4);
  for (const auto& [number, value] : std::vector<std::pair<uint8_t, uint8_t>>{
           {0, 8}, {32, 0}, {7, 110}, {10, 20}, {1, 50}, {101, 0}, {100, 0}, {6, 12}, {99, 1}, {98, 8}, {6, 20}})
    brass.AddEvent({0, 0xB4, number, value});
  brass.AddEvent({0, 0xC4, 26, 0});
  brass.AddEvent({0, 0xE4, 0, 96});
  brass.AddEvent({0, 0x94, 70, 100});
  brass.AddEvent({2880, 0xB4, 91, 100});
  brass.AddEvent({7600, 0x84, 70, 0});
  shared.AddTrack(std::move(brass));

  const auto send = [](const std::function<void(MidiBuffer&)>& fill) {
    WiredBuffer buffer;
    fill(buffer);
    Receivers().Send(buffer);
  };
  for (const bool brassMuted : {false, true}) {
    // With the brass muted, from where the strings first choose a program (before it,
    // no track of the channel says which).
    for (const unsigned landing : {960u, 2000u, 2900u, 3900u, 4900u, 5100u}) {
      if (brassMuted && landing < 3840)
        continue;
      // The song played straight from its start to the landing's first clock.
      SwitchedOn();
      VeloraMidiStream straight(shared);
      if (brassMuted)
        straight.MuteTrack(0x14);
      send([&](MidiBuffer& b) { straight.EnqueueInitialEvents(20, 0, b); });
      for (unsigned at = 20; at <= landing; at += 20)
        send([&](MidiBuffer& b) { straight.EnqueueEvents(at + 20, 0, b, false); });
      const std::string expected = HeardOnChannel16();

      for (const bool whilePlaying : {true, false}) {
        SCOPED_TRACE(kit::format("%s at %u%s", whilePlaying ? "a jump" : "Play after a Stop", landing,
                                 brassMuted ? ", the brass muted" : ""));
        Receivers().Forget();
        VeloraMidiStream stream(shared);
        if (brassMuted)
          stream.MuteTrack(0x14);
        send([&](MidiBuffer& b) { stream.EnqueueInitialEvents(20, 0, b); });
        for (unsigned at = 20; at < 7600; at += 20)
          send([&](MidiBuffer& b) { stream.EnqueueEvents(at + 20, 0, b, false); });
        stream.Seek(landing);
        if (whilePlaying) {
          send([&](MidiBuffer& b) { stream.EnqueueEventsWithPersistence(landing + 20, 0, 0, b, true); });
        } else {
          Receivers().Forget();
          send([&](MidiBuffer& b) { stream.EnqueueInitialEvents(landing + 20, 0, b); });
        }
        EXPECT_EQ(HeardOnChannel16(), expected);
      }
    }
  }
}

// A mixer level moved on a track sharing channel 16 goes out only where the channel
// holds that track's value: the strings set volume 70 after the brass set 110, so the
// brass's fader leaves the channel at 70 and the strings' halves it. Pan, which only
// the brass set, follows the brass's knob.
TEST_F(MidiStreamTest, AMixerLevelOnASharedReceiverChannelMovesOnlyTheValueItHolds) {
  qarn_midi::SongData shared("6", "Shared", 480);
  shared.SetTimeline(SongFixture(4).timeline);
  qarn_midi::VoiceTrack strings(0x13, "Strings", 0, 3);
  strings.AddEvent({480, 0xB3, 7, 70});
  shared.AddTrack(std::move(strings));
  qarn_midi::VoiceTrack brass(0x14, "Brass", 0, 4);
  brass.AddEvent({0, 0xB4, 7, 110});
  brass.AddEvent({0, 0xB4, 10, 20});
  shared.AddTrack(std::move(brass));
  VeloraMidiStream stream(shared);
  const auto fill = [&](unsigned to) {
    WiredBuffer buffer;
    stream.EnqueueEvents(to, 0, buffer, false);
    Receivers().Send(buffer);
    return Texts(buffer.Events(1));
  };
  fill(960);
  stream.SetUserVolume(0x14, 45);
  EXPECT_THAT(fill(980), IsEmpty());
  stream.SetUserVolume(0x13, 45);
  stream.SetUserPan(0x14, 100);
  EXPECT_THAT(fill(1000), ElementsAre("BF 7 35", "BF 10 100"));
}

// A track unmuted on channel 16 counts again without undoing the other: the strings
// (volume 70 at the start) are muted while the brass set 110 in bar 1; unmuted in bar
// 2, the strings strike their held key and nothing else changes: the brass's held key
// sounds on and the channel stays at 110.
TEST_F(MidiStreamTest, ATrackUnmutedOnASharedReceiverChannelLeavesTheOtherAsItIs) {
  qarn_midi::SongData shared("7", "Shared", 480);
  shared.SetTimeline(SongFixture(4).timeline);
  qarn_midi::VoiceTrack strings(0x13, "Strings", 0, 3);
  strings.AddEvent({0, 0xB3, 7, 70});
  strings.AddEvent({0, 0x93, 50, 100});
  strings.AddEvent({7000, 0x83, 50, 0});
  shared.AddTrack(std::move(strings));
  qarn_midi::VoiceTrack brass(0x14, "Brass", 0, 4);
  brass.AddEvent({0, 0x94, 70, 100});
  brass.AddEvent({960, 0xB4, 7, 110});
  brass.AddEvent({7000, 0x84, 70, 0});
  shared.AddTrack(std::move(brass));
  VeloraMidiStream stream(shared);
  stream.MuteTrack(0x13);
  const auto fill = [&](unsigned to, bool initial) {
    WiredBuffer buffer;
    if (initial)
      stream.EnqueueInitialEvents(to, 0, buffer);
    else
      stream.EnqueueEvents(to, 0, buffer, false);
    Receivers().Send(buffer);
    return Texts(buffer.Events(1));
  };
  fill(20, true);
  for (unsigned at = 40; at <= 1920; at += 20)
    fill(at, false);
  stream.UnmuteTrack(0x13);
  EXPECT_THAT(fill(1940, false), ElementsAre("9F 50 100"));
}

TEST_F(MidiStreamTest, DrumChannelIsNeverTransposed) {
  VeloraMidiStream stream(song);
  const auto events = Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(250, 5, b); });
  EXPECT_THAT(Texts(events), Contains("90 65 100"));
  EXPECT_THAT(Texts(events), Contains("99 36 100"));
  EXPECT_THAT(Texts(events), Contains("89 36 0"));
}

// Jumps, a double seek, a transposition change and a jump past a track's last event,
// at transpositions beyond an octave: every byte is valid and no note is left hanging.
TEST_F(MidiStreamTest, NoNoteHangsAndEveryByteIsValidWhateverTheTransposition) {
  for (const int t : {0, 5, -7, 13, -13, 127, -128, 200}) {
    for (const bool product : {true, false}) {
      SCOPED_TRACE(kit::format("transposition %d, %s stream", t, product ? "product" : "track-range"));
      Receivers().Forget();
      std::unique_ptr<MidiStream> stream;
      if (product) {
        stream = std::make_unique<VeloraMidiStream>(song);
      } else {
        stream = std::make_unique<TrackRangeStream>(song);
      }
      sounding = {};
      unsigned int at = 20;
      sounding.Play(Fill([&](MidiBuffer& b) { stream->EnqueueInitialEvents(at, t, b); }));
      PlayTo(*stream, at, 2200, t);

      stream->Seek(3000);
      stream->Seek(960);
      at = 980;
      sounding.Play(Fill([&](MidiBuffer& b) { stream->EnqueueEventsWithPersistence(at, t, t, b, true); }));
      PlayTo(*stream, at, 1000, t);
      at = 1020;
      sounding.Play(Fill([&](MidiBuffer& b) { stream->EnqueueEventsWithPersistence(at, t + 1, t, b, false); }));

      stream->Seek(3000);  // the pad's note, held now, has no state there
      at = 3020;
      sounding.Play(Fill([&](MidiBuffer& b) { stream->EnqueueEventsWithPersistence(at, t + 1, t + 1, b, true); }));
      PlayTo(*stream, at, 7700, t + 1);
      EXPECT_TRUE(sounding.held.empty()) << sounding.held.size() << " notes hang";
      EXPECT_EQ(sounding.struckWhileSounding, 0);
    }
  }
}

// Only what sounds is released: not the drum that a note-off or a note-on of velocity
// 0 ended at 2160, nor the pad's note ended at 1900. The volume is at its default
// already.
TEST_F(MidiStreamTest, AllNotesOffReleasesWhatWasSentEvenAfterASeek) {
  for (const bool velocityZero : {false, true}) {
    SCOPED_TRACE(velocityZero ? "velocity 0" : "note-offs");
    Receivers().Forget();
    VeloraMidiStream stream(BuildStreamSong(velocityZero));
    Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(2200, 2, b); });
    stream.Seek(100);
    const auto events = Fill([&](MidiBuffer& b) { stream.AllNotesOff(2, b); });
    EXPECT_THAT(Texts(events), ElementsAre("80 62 100", "80 66 90"));
  }
}

TEST_F(MidiStreamTest, UnmutedTrackIsChasedAndKeepsFollowing) {
  VeloraMidiStream stream(song);
  stream.MuteTrack(0);
  auto events = Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(3000, 0, b); });
  for (const auto& event : events)
    EXPECT_NE(event.GetStatus() & 0x0F, 0) << Text(event);

  stream.UnmuteTrack(0);
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(3100, 0, b, false); });
  // Never sent on its channel: its whole state at the landing, the start state's
  // bend range among it, its own key last.
  EXPECT_THAT(Texts(events), IsSupersetOf({"B0 7 80", "B0 6 2", "E0 0 64", "C0 5 0"}));
  EXPECT_EQ(Texts(events).back(), "90 60 100");

  // A later chase keeps the volume the track has now (80, held already): only the
  // keys move to the new pitch.
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEventsWithPersistence(3200, 2, 0, b, false); });
  EXPECT_THAT(Texts(events), ElementsAre("80 60 100", "90 62 100", "89 36 0"));

  // UnmuteAll re-sends nothing: only the drum's own events of the window.
  stream.MuteTrack(9);
  Fill([&](MidiBuffer& b) { stream.EnqueueEvents(3300, 0, b, false); });
  stream.UnmuteAll();
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(3380, 0, b, false); });
  EXPECT_THAT(Texts(events), ElementsAre("99 36 100"));
}

TEST_F(MidiStreamTest, AllNotesOffForMutedTracksGoesOutOnce) {
  VeloraMidiStream stream(song);
  stream.SetMutedTracks(std::map<unsigned short, bool>{{2, true}, {9, true}});
  stream.SendAllNotesOffForMutedTracks();
  auto events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(20, 0, b, false); });
  EXPECT_THAT(Texts(events),
              ElementsAre("B2 123 0", "B2 121 0", "B9 123 0", "B9 121 0", "C0 5 0", "B0 7 100", "90 60 100"));
  // Once: the next window carries its own music only.
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(1940, 0, b, false); });
  EXPECT_THAT(Texts(events), ElementsAre("90 64 90"));
}

TEST_F(MidiStreamTest, UserProgramSuppressesTheSongsProgramChanges) {
  VeloraMidiStream stream(song);
  stream.SetUserProgramChange(0, 42);
  const auto programs = [](const std::vector<VoiceEvent>& events) {
    std::vector<std::string> found;
    for (const auto& text : Texts(events)) {
      if (text.starts_with("C0"))
        found.push_back(text);
    }
    return found;
  };
  auto events = Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(20, 0, b); });
  EXPECT_THAT(programs(events), ElementsAre("C0 42 0")) << "the pinned program, not the song's";
  EXPECT_EQ(stream.GetCurrentProgramChangesByTrackId().at(0), 5) << "still recorded";

  // Chased from a record that knows nothing: the pinned program again, never the song's.
  Receivers().Forget();
  stream.Seek(960);
  events = Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(980, 0, b); });
  EXPECT_THAT(programs(events), ElementsAre("C0 42 0")) << "nor chased";

  stream.FollowMidiProgramChanges();
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(1000, 0, b, false); });
  EXPECT_THAT(Texts(events), Contains("C0 5 0"));

  stream.ResetProgramChanges();
  EXPECT_EQ(stream.GetCurrentProgramChangesByTrackId().at(0), 1) << "the track's default program";
}

// The mixer's level of a track holds over the song's own controllers 7 and 10
// wherever the track plays: at the start, as it plays (a fade), chased after a jump,
// and changed while playing. Keys' volume at half the default (45 of 90) plays the
// file's 100 and 80 as 50 and 40; Pad, whose file sets no pan, is panned to 20; the
// drums, never touched, play as the file says, at the start state's levels.
TEST_F(MidiStreamTest, TheMixersLevelHoldsOverTheSongsOwnWhereverItPlays) {
  VeloraMidiStream stream(song);
  stream.SetUserVolumes({{0, 45}, {9, 90}});
  stream.SetUserPans({{2, 20}, {9, 64}});
  const auto levels = [](const std::vector<VoiceEvent>& events) {
    std::vector<std::string> found;
    for (const auto& text : Texts(events)) {
      if (text.starts_with("B") && (text.find(" 7 ") != std::string::npos || text.find(" 10 ") != std::string::npos))
        found.push_back(text);
    }
    return found;
  };
  auto events = Fill([&](MidiBuffer& b) { stream.EnqueueInitialEvents(20, 0, b); });
  EXPECT_THAT(levels(events), ElementsAre("B0 10 64", "B2 7 100", "B2 10 20", "B9 7 100", "B9 10 64", "B0 7 50"))
      << "Keys' own volume goes out with its events at the start tick, at half";

  std::vector<std::string> played;
  for (unsigned at = 20; at < 3000; at += 20) {
    for (const auto& text : Texts(Fill([&](MidiBuffer& b) { stream.EnqueueEvents(at + 20, 0, b, false); }))) {
      if (text.starts_with("B"))
        played.push_back(text);
    }
  }
  EXPECT_THAT(played, ElementsAre("B0 7 40")) << "the file's fade to 80, at half";

  stream.Seek(960);
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEventsWithPersistence(980, 0, 0, b, true); });
  EXPECT_THAT(levels(events), ElementsAre("B0 7 50")) << "back to the file's 100, at half; the pan held already";

  // Moved while playing: the next enqueue sends the level now, once.
  stream.SetUserVolume(0, 180);
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(1000, 0, b, false); });
  EXPECT_THAT(levels(events), ElementsAre("B0 7 127"));
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(1020, 0, b, false); });
  EXPECT_THAT(levels(events), IsEmpty()) << "sent once";
  // Back to the default and the pan left to the file: the file's own levels again.
  stream.SetUserVolume(0, 90);
  stream.SetUserPans({});
  events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(1040, 0, b, false); });
  EXPECT_THAT(Texts(events), ElementsAre("B0 7 100", "B2 10 64"));
}

TEST_F(MidiStreamTest, FullBufferLeavesTheRestForTheNextInOrder) {
  std::map<int, std::vector<std::string>> expected;  // by channel
  {
    VeloraMidiStream stream(song);
    for (const auto& event : Fill([&](MidiBuffer& b) { stream.EnqueueEvents(7700, 0, b, false); })) {
      expected[event.GetStatus() & 0x0F].push_back(Text(event));
    }
  }
  VeloraMidiStream stream(song);
  Receivers().Forget();
  std::map<int, std::vector<std::string>> received;
  for (unsigned int tick = 20; tick <= 9000; tick += 20) {
    const auto events = Fill([&](MidiBuffer& b) { stream.EnqueueEvents(tick, 0, b, false); }, 3);
    ASSERT_LE(events.size(), 3u);
    for (const auto& event : events)
      received[event.GetStatus() & 0x0F].push_back(Text(event));
  }
  EXPECT_EQ(received, expected);
}

TEST_F(MidiStreamTest, EventsThatCannotBeSentAreLeftOutWithAWarning) {
  qarn_midi::VoiceTrack broken(1, "Broken", 0, 1);
  broken.AddEvent({0, 0x91, 200, 100});  // a status byte where a note belongs
  broken.AddEvent({0, 0xF8, 0, 0});
  broken.AddEvent({10, 0x91, 62, 100});
  song.AddTrack(std::move(broken));
  qarn_midi::VoiceTrack secondPort(0x10, "Second port", 0, 0);
  secondPort.AddEvent({0, 0x90, 70, 100});
  song.AddTrack(std::move(secondPort));

  qarn::test::LogCapture log;
  VeloraMidiStream stream(song);
  MemoryMidiBuffer buffer(1);
  stream.EnqueueInitialEvents(20, 0, buffer);
  // Track 1's valid note, and of the notes only the first port's: the second port's
  // track has no port here.
  std::vector<std::string> notes;
  for (const auto& event : buffer.Events()) {
    EXPECT_TRUE(event.IsValidVoiceEvent()) << Text(event);
    if ((event.GetStatus() & 0xF0) == 0x90)
      notes.push_back(Text(event));
  }
  EXPECT_THAT(notes, ElementsAre("90 60 100", "91 62 100", "92 50 80", "99 36 100"));
  EXPECT_EQ(log.Count("WARNING: "), 2u);
}

}  // namespace
