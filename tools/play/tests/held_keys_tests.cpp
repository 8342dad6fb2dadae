// Keys held over bar lines where playback jumps: a repeat's or a vamp's turn, a cut, a
// skip left early, a seek, a jump to a bar, the previous or next bar. Each key that
// sounds at the jump is released before it is struck again where playback lands, so
// on every channel and key note-ons and note-offs alternate, as a synth that counts
// note-ons needs them to. And what a synth holds where playback lands or a song
// starts, after a song change, an attacca, a live transposition and a fader moved
// while stopped: the levels the music has there, the rest at General MIDI's defaults,
// each value sent once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "core/active_change_log.h"
#include "kit/format.h"
#include "midi/delayed_gui.h"
#include "midi/midi_output_win32.h"
#include "midi/persistent_midi.h"
#include "player_core/gui_update.h"
#include "testing/gm_receiver.h"
#include "testing/temp_dir.h"
#include "tools/play/play_session.h"
#include "tools/showbuild/tests/fixtures.h"
#include "velora/tests/show_engine.h"

namespace {

using namespace std::chrono_literals;
using qarn::play::CapturedMidiEvent;
using qarn::play::PlayOptions;
using qarn::play::RunPlay;
using qarn::showbuild::test::BuildNotesShow;
using qarn::showbuild::test::EditOfBars3And4;
using qarn::showbuild::test::MidiTrack;
using qarn::showbuild::test::NoteEnd;
using qarn::showbuild::test::NoteEnds;
using qarn::showbuild::test::NoteOn;
using qarn::showbuild::test::NotesSong;
using qarn::showbuild::test::Text;
using qarn::test::Eventually;
using qarn::velora_test::ShowEngine;

// A note message as sent.
struct NoteMessage {
  unsigned port;
  std::uint8_t status;
  std::uint8_t data1;
  std::uint8_t data2;
};

std::vector<NoteMessage> Messages(const std::vector<CapturedMidiEvent>& captured) {
  std::vector<NoteMessage> messages;
  for (const CapturedMidiEvent& event : captured)
    messages.push_back({event.port, event.status, event.data1, event.data2});
  return messages;
}

std::vector<NoteMessage> Messages(const std::vector<qarn::velora_test::Captured>& captured) {
  std::vector<NoteMessage> messages;
  for (const auto& event : captured)
    messages.push_back({event.port, event.Status(), event.Data1(), event.Data2()});
  return messages;
}

// Where note-ons and note-offs of one port, channel and key do not alternate: a key
// struck while it sounds, released while it is silent, or still sounding at the end.
// A note-on of velocity 0 is a note-off; an all-notes-off controller is not one (a
// synth may ignore it).
std::string Unalternated(const std::vector<NoteMessage>& messages) {
  std::map<std::tuple<unsigned, int, int>, bool> sounding;
  std::ostringstream faults;
  for (size_t i = 0; i < messages.size(); ++i) {
    const NoteMessage& m = messages[i];
    const int kind = m.status & 0xF0;
    if (kind != 0x80 && kind != 0x90)
      continue;
    const bool on = kind == 0x90 && m.data2 > 0;
    bool& sounds = sounding[{m.port, m.status & 0x0F, m.data1}];
    if (on == sounds) {
      faults << kit::format("message %zu: port %u channel %d key %d %s\n", i, m.port, (m.status & 0x0F) + 1, m.data1,
                            on ? "struck while it sounds" : "released while silent");
    }
    sounds = on;
  }
  for (const auto& [key, sounds] : sounding) {
    if (sounds) {
      faults << kit::format("port %u channel %d key %d sounds at the end\n", std::get<0>(key), std::get<1>(key) + 1,
                            std::get<2>(key));
    }
  }
  return faults.str();
}

// Strikes per channel and key.
std::map<std::pair<int, int>, int> Strikes(const std::vector<NoteMessage>& messages) {
  std::map<std::pair<int, int>, int> strikes;
  for (const NoteMessage& m : messages) {
    if ((m.status & 0xF0) == 0x90 && m.data2 > 0)
      ++strikes[{m.status & 0x0F, m.data1}];
  }
  return strikes;
}

// The keys held over the bar lines, by channel (from 0) and key.
const std::pair<int, int> kC4{1, 60};
const std::pair<int, int> kOffGrid{2, 43};
const std::pair<int, int> kKick{9, 36};

// Eight bars of 4/4 at 120 quarter notes a minute, on three instruments, each holding a
// key over every bar line but the last, struck once in each of bars 1 to 7: a guitar's
// C4 struck mid-bar and held 20 ticks over the line; a bass note struck 7 ticks after
// the bar's last beat, off the clock's grid, and ended 13 ticks after the line; a kick drum
// (never transposed) struck an eighth and 3 ticks before the line, ended 11 ticks
// after it. The last note ends before the final bar line. Notes end by note-offs, or
// by note-ons of velocity 0 in running status. (Tracks of other names the mix mutes.)
NotesSong HeldOverBarLines(std::uint16_t ticksPerQuarter, NoteEnds ends, const std::string& events) {
  NotesSong song;
  song.ticksPerQuarter = ticksPerQuarter;
  song.ends = ends;
  song.chord = 0;  // no piano
  song.events = events;
  const std::uint32_t bar = song.BarTicks();
  const std::uint32_t quarter = ticksPerQuarter;
  MidiTrack guitar, bass, drums;
  guitar.events = {Text(0, qarn::midifile::kMetaTrackName, "Guitar")};
  bass.events = {Text(0, qarn::midifile::kMetaTrackName, "Bass")};
  drums.events = {Text(0, qarn::midifile::kMetaTrackName, "Drums")};
  const auto hold = [ends](MidiTrack& track, std::pair<int, int> key, std::uint32_t on, std::uint32_t off) {
    const auto channel = static_cast<std::uint8_t>(key.first);
    const auto pitch = static_cast<std::uint8_t>(key.second);
    track.events.push_back(NoteOn(on, channel, pitch));
    track.events.push_back(NoteEnd(off, channel, pitch, ends));
  };
  for (unsigned b = 1; b < song.bars; ++b) {
    const std::uint32_t line = b * bar;
    hold(guitar, kC4, line - bar / 2, line + 20);
    hold(bass, kOffGrid, line - quarter + 7, line + 13);
    hold(drums, kKick, line - quarter / 2 + 3, line + 11);
  }
  for (MidiTrack* track : {&guitar, &bass, &drums})
    track->endTick = song.bars * bar;
  song.moreTracks = {guitar, bass, drums};
  return song;
}

std::string PrintEnds(NoteEnds ends) { return ends == NoteEnds::NoteOff ? "note_offs" : "velocity_0"; }

// --- as qarn-play --fast plays it --------------------------------------------------------

struct PlayCase {
  std::uint16_t ticksPerQuarter;
  NoteEnds ends;
  const char* play;  // "from" bar 3, a "repeat" of bars 3 and 4, a "vamp" of three passes over them, a "cut" of them
  int strikes;       // of each key: once in each bar played, and once more wherever playback lands
};

void PrintTo(const PlayCase& c, std::ostream* out) {
  *out << c.ticksPerQuarter << " ticks a quarter, " << PrintEnds(c.ends) << ", " << c.play;
}

class KeysHeldOverAJump : public ::testing::TestWithParam<PlayCase> {
 protected:
  void TearDown() override { SetActiveChangeLog(nullptr); }
  qarn::test::TempDir m_dir;
};

TEST_P(KeysHeldOverAJump, AreReleasedBeforeTheyAreStruckAgain) {
  const PlayCase& c = GetParam();
  const std::string_view play = c.play;
  const std::string events = EditOfBars3And4(play);
  PlayOptions options;
  options.showFolder = BuildNotesShow(m_dir.path(), HeldOverBarLines(c.ticksPerQuarter, c.ends, events));
  if (play == "from")
    options.fromBar = "3";
  options.fast = true;
  options.seconds = 60.0;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  ASSERT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, "end of song");

  const std::vector<NoteMessage> sent = Messages(result.captured);
  EXPECT_EQ(Unalternated(sent), "");
  const std::map<std::pair<int, int>, int> expected{{kC4, c.strikes}, {kOffGrid, c.strikes}, {kKick, c.strikes}};
  EXPECT_EQ(Strikes(sent), expected);
}

std::vector<PlayCase> PlayCases() {
  std::vector<PlayCase> cases;
  for (const std::uint16_t resolution : {100, 480, 960}) {
    for (const NoteEnds ends : {NoteEnds::NoteOff, NoteEnds::VelocityZero}) {
      // Bars 3 to 7 and bar 2's keys where the start lands; bars 1 to 7, bars 3 and 4
      // once or twice more and a landing at each turn; bars 1, 2 and 5 to 7 and a landing.
      cases.push_back({resolution, ends, "from", 6});
      cases.push_back({resolution, ends, "repeat", 10});
      cases.push_back({resolution, ends, "vamp", 13});
      cases.push_back({resolution, ends, "cut", 6});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, KeysHeldOverAJump, ::testing::ValuesIn(PlayCases()),
                         [](const ::testing::TestParamInfo<PlayCase>& info) {
                           return std::to_string(info.param.ticksPerQuarter) + "_" + PrintEnds(info.param.ends) + "_" +
                                  info.param.play;
                         });

// --- what the musician does while the engine plays ---------------------------------------

// Opens the song in an engine of its own, on a manual clock or a real one.
std::unique_ptr<ShowEngine> OpenHeldOverBarLines(std::uint16_t ticksPerQuarter, NoteEnds ends,
                                                 const std::string& events, bool manualClock) {
  auto engine = std::make_unique<ShowEngine>(
      nullptr,
      [&](const std::string& show) {
        std::filesystem::remove_all(show);
        BuildNotesShow(std::filesystem::path(show).parent_path(), HeldOverBarLines(ticksPerQuarter, ends, events));
      },
      manualClock);
  engine->show->LoadSong("1");
  return engine;
}

struct ActionCase {
  std::uint16_t ticksPerQuarter;
  NoteEnds ends;
  // "seek", "bar", "previous bar", "next bar", "previous marker", "next marker" or "skip"
  const char* action;
};

void PrintTo(const ActionCase& c, std::ostream* out) {
  *out << c.ticksPerQuarter << " ticks a quarter, " << PrintEnds(c.ends) << ", " << c.action;
}

class KeysHeldWhenTheMusicianJumps : public ::testing::TestWithParam<ActionCase> {};

// Just before bar 6, while every key sounds, the musician seeks back into bar 3 (off
// its line), jumps to bar 3, goes to the previous or next bar, or to the previous or
// next marker (at bars 3 and 7); or just before bar 4 leaves a skip region over bars 3
// and 4 early, which goes on at bar 5. Then the song plays to its end. Every key
// sounds where playback lands too.
TEST_P(KeysHeldWhenTheMusicianJumps, AreReleasedBeforeTheyAreStruckAgain) {
  const ActionCase& c = GetParam();
  const std::string_view action = c.action;
  const bool skip = action == "skip";
  const auto engine = OpenHeldOverBarLines(
      c.ticksPerQuarter, c.ends,
      skip ? R"({"kind": "fermata", "start": "3", "end": "5"})" : R"({"kind": "marker", "at": "3", "text": "A"},
                                                     {"kind": "marker", "at": "7", "text": "B"})",
      true);
  const unsigned bar3 = engine->BarTick("1", "3");
  // The fill runs at most five clocks (a quarter's 24 clocks) ahead of the output.
  const unsigned actAt = engine->BarTick("1", skip ? "4" : "6") - c.ticksPerQuarter / 4;
  engine->show->Play();
  ASSERT_TRUE(engine->Run([&] { return engine->OutputTick() >= actAt; }));
  // The musician acts on the position shown: every position heard so far reaches it.
  auto* output = dynamic_cast<MidiOutputWin32*>(engine->Player().GetMidiOutput());
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(Eventually([&] { return !output->GetDelayedGui().HasScheduledCallbacks(); }));
  ASSERT_TRUE(gui::GetGuiUpdate().WaitUntilPublished(qarn::test::kDeadline));
  const size_t acted = engine->ticks.size();
  if (action == "seek")
    engine->show->Seek(bar3 + 5);
  else if (action == "bar")
    ASSERT_TRUE(engine->show->SeekToBar("3"));
  else if (action == "previous bar")
    engine->show->SeekToPreviousMeasure();
  else if (action == "next bar")
    engine->show->SeekToNextMeasure();
  else if (action == "previous marker")
    engine->show->SeekLeft();
  else if (action == "next marker")
    engine->show->SeekRight();
  else
    engine->show->FlowControlExit();
  ASSERT_TRUE(engine->RunToEnd());
  EXPECT_EQ(Unalternated(Messages(engine->Sent())), "");

  // Where the output went from the action on: one step on the clock's grid, but for
  // the jump.
  std::vector<unsigned> leaps;
  const unsigned step = c.ticksPerQuarter / 24 + 1;
  // The song's end puts the output back at the start.
  for (size_t i = acted + 1; i < engine->ticks.size() && engine->ticks[i] != 0; ++i) {
    if (engine->ticks[i] < engine->ticks[i - 1] || engine->ticks[i] > engine->ticks[i - 1] + step)
      leaps.push_back(engine->ticks[i]);
  }
  const std::map<std::string_view, std::string> landing{
      {"seek", "3"}, {"bar", "3"}, {"previous bar", "5"}, {"next bar", "6"},
      {"previous marker", "3"}, {"next marker", "7"}, {"skip", "5"}};
  const unsigned bar = engine->BarTick("1", landing.at(action));
  const unsigned to = action == "seek" ? bar + 5 : bar;
  ASSERT_EQ(leaps.size(), 1u) << "the output jumped once " << ::testing::PrintToString(leaps) << " to " << to;
  EXPECT_LE(leaps[0], to);
  EXPECT_GT(leaps[0] + c.ticksPerQuarter / 20, to) << "it landed on the clock at or before " << to;
}

std::vector<ActionCase> ActionCases() {
  std::vector<ActionCase> cases;
  for (const std::uint16_t resolution : {100, 480, 960}) {
    for (const NoteEnds ends : {NoteEnds::NoteOff, NoteEnds::VelocityZero}) {
      for (const char* action : {"seek", "bar", "previous bar", "next bar", "previous marker", "next marker", "skip"})
        cases.push_back({resolution, ends, action});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, KeysHeldWhenTheMusicianJumps, ::testing::ValuesIn(ActionCases()),
                         [](const ::testing::TestParamInfo<ActionCase>& info) {
                           std::string action = info.param.action;
                           std::replace(action.begin(), action.end(), ' ', '_');
                           return std::to_string(info.param.ticksPerQuarter) + "_" + PrintEnds(info.param.ends) + "_" +
                                  action;
                         });

// A musician seeking about bars 2 to 5 from another thread, a seek, a next bar, a
// previous bar or a jump to a bar every 0.7 ms (every twentieth after 200 ms), while a
// real clock plays (a bar a second); then a jump to bar 7, from where the song plays to
// its end.
TEST(KeysHeldWhileARealClockPlays, AreReleasedBeforeEverySeekStrikesThemAgain) {
  for (const auto& [resolution, ends] :
       {std::pair{std::uint16_t{100}, NoteEnds::VelocityZero}, std::pair{std::uint16_t{960}, NoteEnds::NoteOff}}) {
    SCOPED_TRACE(std::to_string(resolution) + " " + PrintEnds(ends));
    const auto engine = OpenHeldOverBarLines(resolution, ends, "", false);
    const unsigned bar2 = engine->BarTick("1", "2");
    const unsigned bars = engine->BarTick("1", "5") - bar2;
    engine->show->SetTempoScale(2.0);
    engine->show->Play();
    ASSERT_TRUE(Eventually([&] { return engine->OutputTick() >= bar2; }));
    unsigned movedBack = 0;
    std::thread musician([&] {
      unsigned last = engine->OutputTick();
      for (unsigned n = 1; n <= 300; ++n) {
        switch (n % 4) {
          case 0:
            engine->Player().Seek(bar2 + (n * 7919u) % bars);
            break;
          case 1:
            engine->show->SeekToNextMeasure();
            break;
          case 2:
            engine->show->SeekToPreviousMeasure();
            break;
          default:
            engine->show->SeekToBar(std::to_string(2 + n % 3));
            break;
        }
        // Every twentieth waits until its landing has gone out (a landing goes out some
        // clocks after the seek, and one the next seek overtakes is taken back unheard).
        std::this_thread::sleep_for(n % 20 == 0 ? 200ms : 700us);
        const unsigned now = engine->OutputTick();
        movedBack += now < last ? 1 : 0;
        last = now;
      }
    });
    musician.join();
    EXPECT_GT(movedBack, 0u) << "the seeks took playback back";
    EXPECT_EQ(engine->Stops(), 0);
    ASSERT_TRUE(engine->show->SeekToBar("7"));
    ASSERT_TRUE(Eventually(
        [&] {
          std::this_thread::sleep_for(1ms);
          return engine->Stops() == 1 && !engine->show->GetIsPlaying();
        },
        qarn::test::kProgramDeadline));
    EXPECT_EQ(Unalternated(Messages(engine->Sent())), "");
    EXPECT_GT(Strikes(Messages(engine->Sent())).at(kC4), 7) << "each landing strikes the held keys again";
  }
}

// --- what the synth holds where playback lands -------------------------------------------

// What a synth makes of the messages up to a time, per port and channel: the keys that
// sound (held by a note-on, or released while a hold pedal is down), the controllers
// that differ from where a General MIDI receiver starts them, the pitch bend off its
// centre ("pb"), the registered parameters 0 to 2 (bend range, fine and coarse tuning,
// by their first byte) away from theirs ("rpn"), and the bank and program when not 0.
std::string SynthAt(const std::vector<CapturedMidiEvent>& captured, std::int64_t untilUs, int shift = 0) {
  qarn::test::GmReceiver synth;
  for (const CapturedMidiEvent& e : captured) {
    if (e.timeUs > untilUs)
      break;
    synth.Feed(e.port, e.status, e.data1, e.data2, e.timeUs);
  }
  std::ostringstream text;
  for (const auto& [port, channel] : synth.Channels()) {
    const qarn::test::GmReceiver::Channel& c = synth.At(port, channel);
    std::ostringstream line;
    if (!c.sounding.empty())
      line << " keys";
    for (const int key : c.sounding)
      line << ' ' << key + (channel == 9 ? 0 : shift);
    for (int number = 0; number < 120; ++number) {
      if (c.Controller(number) != qarn::test::GmReceiver::GeneralMidiDefault(number))
        line << " c" << number << '=' << c.Controller(number);
    }
    if (c.bend != 8192)
      line << " pb=" << c.bend;
    for (const auto& [parameter, start] : std::map<int, int>{{0, 2}, {1, 64}, {2, 64}}) {
      if (c.Parameter(true, parameter) != start)
        line << " rpn" << parameter << '=' << c.Parameter(true, parameter);
    }
    if (c.program != 0 || c.programBank != 0)
      line << " program " << c.programBank / 128 << '/' << c.programBank % 128 << '/' << c.program;
    if (!line.str().empty())
      text << "port " << port << " channel " << channel + 1 << ":" << line.str() << "\n";
  }
  return text.str();
}

// Controllers given two values at one instant (a hold pedal lifted and put down again,
// and a parameter's select and entry aside): a receiver hears the first for no time at all.
std::string ControllersSetTwiceAtOnce(const std::vector<CapturedMidiEvent>& captured) {
  std::map<std::tuple<std::int64_t, unsigned, int, int>, int> sent;
  std::ostringstream faults;
  // A parameter's select and its data entry go out together, once per parameter.
  const auto setsAParameter = [](int number) { return number == 6 || number == 38 || (number >= 98 && number <= 101); };
  for (const CapturedMidiEvent& e : captured) {
    if ((e.status & 0xF0) != 0xB0 || PersistentMIDI::IsHoldPedal(e.data1) || e.data1 >= 120 || setsAParameter(e.data1))
      continue;
    if (++sent[{e.timeUs, e.port, e.status & 0x0F, e.data1}] == 2) {
      faults << kit::format("%.3f s: channel %d controller %d sent twice\n", e.timeUs / 1e6, (e.status & 0x0F) + 1,
                            e.data1);
    }
  }
  return faults.str();
}

// The same value of a controller sent twice at one instant (a pedal lifted twice among
// them): each value goes out once.
std::string ValuesSentTwiceAtOnce(const std::vector<CapturedMidiEvent>& captured) {
  std::map<std::tuple<std::int64_t, unsigned, int, int, int>, int> sent;
  std::ostringstream faults;
  for (const CapturedMidiEvent& e : captured) {
    if ((e.status & 0xF0) != 0xB0 || e.data1 >= 120 || e.data1 == 6 || e.data1 == 38 ||
        (e.data1 >= 98 && e.data1 <= 101))
      continue;
    if (++sent[{e.timeUs, e.port, e.status & 0x0F, e.data1, e.data2}] == 2)
      faults << kit::format("at %lld: channel %d controller %d = %d sent twice\n",
                            static_cast<long long>(e.timeUs), (e.status & 0x0F) + 1, e.data1, e.data2);
  }
  return faults.str();
}

// Eight bars of 4/4 at 120 quarter notes a minute (a bar lasts 2 s), each track setting
// its own levels at the start. A guitar (channel 2) sets volume 90, pan 40, brightness
// 20 and a bend range of 12 (a reverb send of 100 and a bend range of 2 from bar 5), and
// holds the sustain pedal down from bar 2 beat 3 to bar 7; its chord of each bar is
// held half a beat over the next bar line. A bass (channel 3) sets pan 80; it plays on
// each beat's second half, into the next beat (over the bar lines), and its expression
// is first set in bar 5. Drums (channel 10) play on every beat and fade out over the
// last two bars (volume from 100 to 0, none before).
NotesSong LevelsAndPedal(std::uint16_t ticksPerQuarter, NoteEnds ends, const std::string& events) {
  NotesSong song;
  song.ticksPerQuarter = ticksPerQuarter;
  song.ends = ends;
  song.chord = 0;
  song.events = events;
  const std::uint32_t bar = song.BarTicks();
  const std::uint32_t beat = song.BeatTicks();
  using qarn::showbuild::test::Voice;
  MidiTrack guitar, bass, drums;
  guitar.events = {Text(0, qarn::midifile::kMetaTrackName, "Guitar"), Voice(0, 0xB1, {7, 90}),
                   Voice(0, 0xB1, {10, 40}), Voice(0, 0xB1, {74, 20}), Voice(bar + 2 * beat, 0xB1, {64, 127}),
                   Voice(4 * bar, 0xB1, {91, 100}), Voice(6 * bar, 0xB1, {64, 0})};
  // A bend range of 12 from the start and of 2 from bar 5, each selected and deselected.
  for (const auto& [at, range] : {std::pair{0u, std::uint8_t{12}}, std::pair{4 * bar, std::uint8_t{2}}}) {
    for (const auto& [number, value] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
             {101, 0}, {100, 0}, {6, range}, {38, 0}, {101, 127}, {100, 127}})
      guitar.events.push_back(Voice(at, 0xB1, {number, value}));
  }
  bass.events = {Text(0, qarn::midifile::kMetaTrackName, "Bass"), Voice(0, 0xB2, {10, 80}),
                 Voice(4 * bar, 0xB2, {11, 100})};
  drums.events = {Text(0, qarn::midifile::kMetaTrackName, "Drums")};
  for (unsigned b = 0; b < song.bars; ++b) {
    for (std::uint8_t k : {48, 55}) {
      const auto pitch = static_cast<std::uint8_t>(k + b);
      guitar.events.push_back(NoteOn(b * bar, 1, pitch));
      guitar.events.push_back(NoteEnd(std::min((b + 1) * bar + beat / 2, song.bars * bar - beat / 4), 1, pitch, ends));
    }
    for (unsigned n = 0; n < 4; ++n) {
      const std::uint32_t at = b * bar + n * beat;
      const auto pitch = static_cast<std::uint8_t>(36 + (b * 4 + n) % 12);
      bass.events.push_back(NoteOn(at + beat / 2, 2, pitch));
      bass.events.push_back(NoteEnd(std::min(at + beat + beat / 8, song.bars * bar - beat / 4), 2, pitch, ends));
      drums.events.push_back(NoteOn(at, 9, 36));
      drums.events.push_back(NoteEnd(at + beat / 4, 9, 36, ends));
      if (b >= song.bars - 2)
        drums.events.push_back(Voice(at, 0xB9, {7, static_cast<std::uint8_t>(100 - 100 * ((b - 6) * 4 + n) / 7)}));
    }
  }
  for (MidiTrack* track : {&guitar, &bass, &drums}) {
    std::stable_sort(track->events.begin(), track->events.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    track->endTick = song.bars * bar;
  }
  song.moreTracks = {guitar, bass, drums};
  return song;
}

std::vector<CapturedMidiEvent> PlayFast(const std::filesystem::path& folder, const NotesSong& song,
                                        std::optional<double> seconds = std::nullopt) {
  PlayOptions options;
  options.showFolder = BuildNotesShow(folder, song);
  options.fast = true;
  options.seconds = seconds;
  std::ostringstream out, err;
  const auto result = RunPlay(options, out, err);
  EXPECT_EQ(result.exitCode, 0) << err.str();
  EXPECT_EQ(result.endReason, seconds ? "time limit" : "end of song");
  return result.captured;
}

struct LandingCase {
  const char* name;
  const char* events;
  double landing;  // seconds where the music first reaches the bar playback lands on
  double jump;     // seconds where playback jumps (a repeat's turn) or the transposition changes
  int shift;       // semitones the music is transposed by from there
  bool plain = false;  // the landing is where the song without the edit first reaches it
};

class SynthWhereAJumpLands : public ::testing::TestWithParam<std::tuple<std::uint16_t, NoteEnds>> {
 protected:
  void TearDown() override { SetActiveChangeLog(nullptr); }
  qarn::test::TempDir m_dir;
};

// Where a repeat turns, the synth sounds the keys and has the levels it had when the
// music first got there: nothing rings on under the pedal, and a controller set only
// later in the song is back at its default. A transposition leaves none of the old
// pitches under the new ones.
TEST_P(SynthWhereAJumpLands, HoldsWhatTheMusicHoldsThere) {
  const auto [resolution, ends] = GetParam();
  const LandingCase cases[] = {
      {"repeat of bars 3 and 4 under the pedal", R"({"kind": "repeat", "start": "3", "end": "5", "count": 2})", 4.0,
       8.0, 0},
      {"repeat of bars 2 to 6, the expression set in bar 5",
       R"({"kind": "repeat", "start": "2", "end": "7", "count": 2})", 2.0, 12.0, 0},
      {"repeat of the whole song after the fade", R"({"kind": "repeat", "start": "1", "end": "9", "count": 2})", 0.0,
       16.0, 0},
      {"transposition from bar 3 under the pedal", R"({"kind": "transpose", "start": "3", "end": "5", "semitones": 2})",
       4.0, 4.0, 2},
      {"cut of bar 6, landing where the pedal is lifted", R"({"kind": "cut", "start": "6", "end": "7"})", 12.0, 10.0,
       0, true},
  };
  const std::vector<CapturedMidiEvent> plain = PlayFast(m_dir.path() / "plain", LevelsAndPedal(resolution, ends, ""));
  int n = 0;
  for (const LandingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CapturedMidiEvent> sent =
        PlayFast(m_dir.path() / std::to_string(++n), LevelsAndPedal(resolution, ends, c.events));
    const auto settled = [](double seconds) { return static_cast<std::int64_t>((seconds + 0.1) * 1e6); };
    const std::string expected = SynthAt(c.shift != 0 || c.plain ? plain : sent, settled(c.landing), c.shift);
    ASSERT_NE(expected, "");
    EXPECT_EQ(SynthAt(sent, settled(c.jump)), expected);
    EXPECT_EQ(Unalternated(Messages(sent)), "");
    EXPECT_EQ(ControllersSetTwiceAtOnce(sent), "");
    EXPECT_EQ(ValuesSentTwiceAtOnce(sent), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SynthWhereAJumpLands,
                         ::testing::Combine(::testing::Values(std::uint16_t{96}, std::uint16_t{100},
                                                              std::uint16_t{480}),
                                            ::testing::Values(NoteEnds::NoteOff, NoteEnds::VelocityZero)),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + "_" + PrintEnds(std::get<1>(info.param));
                         });

// A run stopped by its time limit while the pedal is down and keys sound leaves nothing
// sounding, as the program's stop does.
TEST(FastPlayForSomeSeconds, EndsWithNothingSounding) {
  qarn::test::TempDir dir;
  const std::vector<CapturedMidiEvent> sent = PlayFast(dir.path(), LevelsAndPedal(480, NoteEnds::VelocityZero, ""), 5.3);
  ASSERT_NE(SynthAt(sent, 5'000'000), "");
  const std::string end = SynthAt(sent, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(end.find("keys"), std::string::npos) << end;
  EXPECT_EQ(end.find("c64"), std::string::npos) << end;
  SetActiveChangeLog(nullptr);
}

// --- a mute through the whole map while the track's keys sound ----------------------------

std::vector<CapturedMidiEvent> AsCaptured(const std::vector<qarn::velora_test::Captured>& sent) {
  std::vector<CapturedMidiEvent> captured;
  for (const auto& event : sent)
    captured.push_back({0, event.port, event.Status(), event.Data1(), event.Data2()});
  return captured;
}

// The synth's line of one channel (from 1) after everything sent so far.
std::string ChannelNow(ShowEngine& engine, int channel) {
  std::istringstream lines(SynthAt(AsCaptured(engine.Sent()), std::numeric_limits<std::int64_t>::max()));
  const std::string prefix = "port 0 channel " + std::to_string(channel) + ":";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0)
      return line.substr(prefix.size());
  }
  return "";
}

std::unique_ptr<ShowEngine> OpenLevelsAndPedal(std::uint16_t ticksPerQuarter, NoteEnds ends, bool manualClock) {
  auto engine = std::make_unique<ShowEngine>(
      nullptr,
      [&](const std::string& show) {
        std::filesystem::remove_all(show);
        BuildNotesShow(std::filesystem::path(show).parent_path(), LevelsAndPedal(ticksPerQuarter, ends, ""));
      },
      manualClock);
  engine->show->LoadSong("1");
  return engine;
}

unsigned short TrackNamed(ShowEngine& engine, const std::string& name) {
  for (const auto& [track, trackName] : engine.show->GetTrackNamesByTrackId()) {
    if (trackName == name)
      return track;
  }
  ADD_FAILURE() << "no track " << name;
  return 0;
}

// The guitar muted in bar 3, as a reload that takes up another copy's solo mutes it,
// while its chord sounds under the pedal: the chord is released and the pedal lifted,
// and nothing of it sounds while it is muted. Unmuted in bar 4, it has its levels, its
// pedal and the chord the music holds there, each key struck once.
TEST(KeysOfATrackMutedWhilePlaying, AreReleasedAndComeBackAtTheUnmute) {
  for (const std::uint16_t resolution : {96, 100, 480}) {
    for (const NoteEnds ends : {NoteEnds::NoteOff, NoteEnds::VelocityZero}) {
      SCOPED_TRACE(std::to_string(resolution) + " " + PrintEnds(ends));
      const auto engine = OpenLevelsAndPedal(resolution, ends, true);
      const unsigned short guitar = TrackNamed(*engine, "Guitar");
      const unsigned beat = resolution;
      engine->show->Play();
      ASSERT_TRUE(engine->Run([&] { return engine->OutputTick() >= engine->BarTick("1", "3") + beat; }));
      ASSERT_EQ(ChannelNow(*engine, 2), " keys 49 50 56 57 c7=90 c10=40 c64=127 c74=20 rpn0=12");

      engine->Player().SetMutedTracks({{guitar, true}});
      ASSERT_TRUE(engine->Run([&] { return engine->OutputTick() >= engine->BarTick("1", "4") + beat; }));
      EXPECT_EQ(ChannelNow(*engine, 2), " c7=90 c10=40 c74=20 rpn0=12") << "released, the pedal lifted";

      engine->Player().SetMutedTracks({{guitar, false}});
      ASSERT_TRUE(engine->Run([&] { return engine->OutputTick() >= engine->BarTick("1", "4") + 2 * beat; }));
      EXPECT_EQ(ChannelNow(*engine, 2), " keys 51 58 c7=90 c10=40 c64=127 c74=20 rpn0=12");
      ASSERT_TRUE(engine->RunToEnd());
      EXPECT_EQ(Unalternated(Messages(engine->Sent())), "");
    }
  }
}

// The song played under a real clock (a bar a second): from bar 2 the musician acts on
// another thread, and once it is done the song plays on from bar 7 to its end.
void PlayWhileAMusicianActs(ShowEngine& engine, const std::function<void()>& musician) {
  engine.show->SetTempoScale(2.0);
  engine.show->Play();
  ASSERT_TRUE(Eventually([&] { return engine.OutputTick() >= engine.BarTick("1", "2"); }));
  std::thread actions(musician);
  actions.join();
  ASSERT_TRUE(engine.show->SeekToBar("7"));
  ASSERT_TRUE(Eventually(
      [&] {
        std::this_thread::sleep_for(1ms);
        return engine.Stops() == 1 && !engine.show->GetIsPlaying();
      },
      qarn::test::kProgramDeadline));
}

// The guitar muted and unmuted through the whole map from another thread, every 3 ms,
// while a real clock plays (a bar a second); then the song plays on from bar 7 to its
// end. Every key the guitar strikes is released before it is struck again.
TEST(KeysOfATrackMutedWhilePlaying, AreReleasedWhileARealClockPlays) {
  const auto engine = OpenLevelsAndPedal(100, NoteEnds::VelocityZero, false);
  const unsigned short guitar = TrackNamed(*engine, "Guitar");
  ASSERT_NO_FATAL_FAILURE(PlayWhileAMusicianActs(*engine, [&] {
    for (unsigned n = 1; n <= 300; ++n) {
      engine->Player().SetMutedTracks({{guitar, n % 2 == 1}});
      std::this_thread::sleep_for(3ms);
    }
  }));
  const std::vector<NoteMessage> sent = Messages(engine->Sent());
  EXPECT_EQ(Unalternated(sent), "");
  int guitarStrikes = 0;
  for (const auto& [key, strikes] : Strikes(sent))
    guitarStrikes += key.first == 1 ? strikes : 0;
  EXPECT_GT(guitarStrikes, 16) << "every unmute strikes the chord the music holds";
}

// --- what a song starts from ------------------------------------------------------------

// The messages an engine sent, each stamped with the instant that sent it: the clock
// step (or the musician's action) they went out in.
class Instants {
 public:
  explicit Instants(ShowEngine& engine) : m_engine(engine) {}
  // The messages sent since the last call form one instant.
  void Take() {
    const std::vector<qarn::velora_test::Captured> sent = m_engine.Sent();
    for (size_t i = m_seen; i < sent.size(); ++i)
      events.push_back({m_instant, sent[i].port, sent[i].Status(), sent[i].Data1(), sent[i].Data2()});
    m_seen = sent.size();
    ++m_instant;
  }
  // Steps the engine until `until` holds, one instant a step.
  bool Run(const std::function<bool()>& until) {
    return m_engine.Run([&] {
      Take();
      return until();
    });
  }
  // The instant of the first note-on of a pitch on a channel (from 0), or -1.
  std::int64_t FirstStrike(int channel, int pitch) const {
    for (const CapturedMidiEvent& e : events) {
      if (e.status == 0x90 + channel && e.data1 == pitch && e.data2 > 0)
        return e.timeUs;
    }
    return -1;
  }

  std::vector<CapturedMidiEvent> events;

 private:
  ShowEngine& m_engine;
  size_t m_seen = 0;
  std::int64_t m_instant = 0;
};

// Two songs of four bars of 4/4, a note on every beat of each track. Song "1" sets its
// guitar's (channel 2) levels at its start: volume 90, pan 30, expression 80,
// modulation 40, brightness 20, reverb send 100, a bend up; it puts the sustain pedal
// down on beat 2 and leaves it down, and fades the guitar to volume 0 over its last
// bar. Its bass (channel 3) sets volume 110. Song "2" sets nothing on its guitar, and
// volume 70 and pan 20 on its bass at its start. Guitar notes are 50 + n in song 1 and
// 70 + n in song 2, bass notes 30 + n and 40 + n.
void BuildTwoSongs(const std::filesystem::path& folder) {
  using qarn::showbuild::test::Tempo;
  using qarn::showbuild::test::TimeSignature;
  using qarn::showbuild::test::Voice;
  const std::filesystem::path source = folder / "source";
  std::filesystem::create_directories(source);
  constexpr std::uint32_t beat = 480, bars = 4, end = bars * 4 * beat;
  for (const int song : {1, 2}) {
    qarn::midifile::MidiFile file;
    file.ticksPerQuarter = 480;
    MidiTrack conductor, guitar, bass;
    conductor.events = {TimeSignature(0, 4, 2, 24), Tempo(0, 500000)};
    guitar.events = {Text(0, qarn::midifile::kMetaTrackName, "Guitar")};
    bass.events = {Text(0, qarn::midifile::kMetaTrackName, "Bass")};
    if (song == 1) {
      for (const auto& [number, value] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
               {7, 90}, {10, 30}, {11, 80}, {1, 40}, {74, 20}, {91, 100}})
        guitar.events.push_back(Voice(0, 0xB1, {number, value}));
      guitar.events.push_back(Voice(0, 0xE1, {0, 96}));
      guitar.events.push_back(Voice(beat, 0xB1, {64, 127}));
      for (std::uint32_t n = 0; n < 4; ++n)
        guitar.events.push_back(Voice(end - 4 * beat + n * beat, 0xB1, {7, static_cast<std::uint8_t>(60 - 20 * n)}));
      bass.events.push_back(Voice(0, 0xB2, {7, 110}));
    } else {
      bass.events.push_back(Voice(0, 0xB2, {7, 70}));
      bass.events.push_back(Voice(0, 0xB2, {10, 20}));
    }
    for (std::uint32_t n = 0; n < bars * 4; ++n) {
      const auto base = static_cast<std::uint8_t>(song == 1 ? 0 : 20);
      guitar.events.push_back(NoteOn(n * beat, 1, static_cast<std::uint8_t>(50 + base + n)));
      guitar.events.push_back(NoteEnd(n * beat + beat / 2, 1, static_cast<std::uint8_t>(50 + base + n), NoteEnds::NoteOff));
      bass.events.push_back(NoteOn(n * beat, 2, static_cast<std::uint8_t>(30 + base / 2 + n)));
      bass.events.push_back(NoteEnd(n * beat + beat / 2, 2, static_cast<std::uint8_t>(30 + base / 2 + n), NoteEnds::NoteOff));
    }
    for (MidiTrack* track : {&guitar, &bass}) {
      std::stable_sort(track->events.begin(), track->events.end(),
                       [](const auto& a, const auto& b) { return a.tick < b.tick; });
      track->endTick = end;
    }
    conductor.endTick = end;
    file.tracks = {conductor, guitar, bass};
    qarn::showbuild::test::WriteBytes((source / (std::to_string(song) + ".mid")).string(),
                                      qarn::midifile::WriteMidiFile(file));
  }
  const std::string description = R"({"show": "Songs", "customer": "Test", "songs": [
      {"number": "1", "name": "One", "midi": "1.mid", "events": []},
      {"number": "2", "name": "Two", "midi": "2.mid", "events": []}]})";
  qarn::showbuild::BuildShowFolder(qarn::showbuild::ParseShowDescription(description, source.string(), "show.json"),
                                   (folder / "show").string());
}

std::unique_ptr<ShowEngine> OpenTwoSongs() {
  return std::make_unique<ShowEngine>(
      nullptr,
      [](const std::string& show) {
        std::filesystem::remove_all(show);
        BuildTwoSongs(std::filesystem::path(show).parent_path());
      },
      true);
}

// Song 2 after song 1 has faded its guitar out with the pedal down: as the next song
// once song 1 has ended, joined to song 1's end without a stop (attacca), or chosen
// while song 1's last bar plays. Where song 2's guitar first plays, its channel is at
// every default (its volume 100, so heard), and its bass at the levels song 2 sets;
// each value went out once.
TEST(ASongsChannels, StartFromTheDefaultsWhereTheSongSetsNone) {
  for (const std::string_view how : {"next song", "attacca", "chosen mid-song"}) {
    SCOPED_TRACE(std::string(how));
    const auto engine = OpenTwoSongs();
    if (how == "attacca")
      engine->show->SetAttacca("1", 1);
    engine->show->LoadSong("1");
    Instants sent(*engine);
    sent.Take();
    engine->show->Play();
    sent.Take();
    if (how == "next song") {
      ASSERT_TRUE(sent.Run([&] { return engine->Stops() == 1; }));
      // The end of the song loads the next one.
      ASSERT_TRUE(Eventually([&] { return engine->show->GetCurrentSongNumber() == "2"; }));
      sent.Take();
    } else if (how == "chosen mid-song") {
      ASSERT_TRUE(sent.Run([&] { return engine->OutputTick() >= engine->BarTick("1", "4") + 3 * 480 + 100; }));
      engine->show->LoadSong("2");
      sent.Take();
    }
    if (how != "attacca") {
      engine->show->Play();
      sent.Take();
    }
    ASSERT_TRUE(sent.Run([&] { return sent.FirstStrike(1, 71) >= 0; }));
    const std::int64_t start = sent.FirstStrike(1, 70);
    ASSERT_GE(start, 0);
    const std::string synth = SynthAt(sent.events, start);
    EXPECT_NE(synth.find("port 0 channel 2: keys 70\n"), std::string::npos) << synth;
    EXPECT_NE(synth.find("port 0 channel 3: keys 40 c7=70 c10=20\n"), std::string::npos) << synth;
    EXPECT_EQ(ValuesSentTwiceAtOnce(sent.events), "");
    EXPECT_EQ(ControllersSetTwiceAtOnce(sent.events), "");
  }
}

// The guitar's fader and pan moved in ten steps while stopped, on a file that sets its
// own volume (90) and pan and on a bass that sets no volume: each step sends the level
// and nothing else (no time code, no all-notes-off), and Play starts at the levels set,
// each sent once.
TEST(AFaderMovedWhileStopped, SendsTheLevelAndNothingElse) {
  const auto engine = OpenLevelsAndPedal(480, NoteEnds::NoteOff, true);
  MidiPlayer& player = engine->Player();
  const unsigned short guitar = TrackNamed(*engine, "Guitar");
  const unsigned short bass = TrackNamed(*engine, "Bass");
  int fullFrames = 0;
  player.SetFullFrameTimeCodeCallback([&](double) { ++fullFrames; });
  const size_t before = engine->Sent().size();
  std::vector<std::string> expected;
  for (int step = 1; step <= 10; ++step) {
    player.SetTrackVolume(guitar, static_cast<unsigned char>(90 - 3 * step));
    expected.push_back(kit::format("B1 7 %d", 90 - 3 * step));  // the file's 90 at the fader's level
    player.SetTrackPan(guitar, static_cast<unsigned char>(40 + step));
    expected.push_back(kit::format("B1 10 %d", 40 + step));
    player.SetTrackVolume(bass, static_cast<unsigned char>(90 + step));
    expected.push_back(kit::format("B2 7 %d", (100 * (90 + step) + 45) / 90));  // a synth's 100 at the fader's level
  }
  const std::vector<qarn::velora_test::Captured> sent = engine->Sent();
  std::vector<std::string> levels;
  for (size_t i = before; i < sent.size(); ++i)
    levels.push_back(kit::format("%02X %d %d", sent[i].Status(), sent[i].Data1(), sent[i].Data2()));
  EXPECT_EQ(levels, expected);
  EXPECT_EQ(fullFrames, 0) << "no time code full frame";

  Instants played(*engine);
  played.Take();
  played.events.clear();  // the steps', checked above
  engine->show->Play();
  played.Take();
  ASSERT_TRUE(played.Run([&] { return engine->OutputTick() >= 480; }));
  // The synth has heard the steps too: what it holds from them is not sent again.
  const std::string synth = SynthAt(AsCaptured(engine->Sent()), std::numeric_limits<std::int64_t>::max());
  EXPECT_NE(synth.find("port 0 channel 2: keys 48 55 c7=60 c10=50 c74=20 rpn0=12\n"), std::string::npos) << synth;
  EXPECT_NE(synth.find("port 0 channel 3: keys 36 c7=111 c10=80\n"), std::string::npos) << synth;
  EXPECT_EQ(ControllersSetTwiceAtOnce(played.events), "") << "the file's own level, not a synth's first";
}

// A transposition changed in the mixer while bar 5 plays (the guitar's pedal down, the
// bass's expression just set): the keys that sound are released and struck again
// transposed, the pedal is lifted and put down again, and every level stays as the
// music has it there.
TEST(ALiveTransposition, ReleasesLiftsAndSendsTheState) {
  for (const std::uint16_t resolution : {100, 480}) {
    SCOPED_TRACE(resolution);
    const auto engine = OpenLevelsAndPedal(resolution, NoteEnds::VelocityZero, true);
    const unsigned beat = resolution;
    const unsigned bar5 = engine->BarTick("1", "5");
    engine->show->Play();
    ASSERT_TRUE(engine->Run([&] { return engine->OutputTick() >= bar5 + beat + beat / 4; }));
    engine->show->SetTransposition(2);
    ASSERT_TRUE(engine->Run([&] { return engine->OutputTick() >= bar5 + 2 * beat; }));
    EXPECT_EQ(ChannelNow(*engine, 2), " keys 54 61 c7=90 c10=40 c64=127 c74=20 c91=100");
    EXPECT_EQ(ChannelNow(*engine, 3), " keys 43 c10=80 c11=100");
    engine->show->SetTransposition(0);
    ASSERT_TRUE(engine->RunToEnd());
    EXPECT_EQ(Unalternated(Messages(engine->Sent())), "");
  }
}

// The transposition, the guitar's fader and its pan changed from another thread every
// 2 ms while a real clock plays (a bar a second); then the song plays on from bar 7 to
// its end. Every key is released before it is struck again, and the song ends once.
TEST(ALiveTransposition, AndFaderMovesWhileARealClockPlays) {
  const auto engine = OpenLevelsAndPedal(100, NoteEnds::VelocityZero, false);
  const unsigned short guitar = TrackNamed(*engine, "Guitar");
  ASSERT_NO_FATAL_FAILURE(PlayWhileAMusicianActs(*engine, [&] {
    for (unsigned n = 1; n <= 250; ++n) {
      engine->show->SetTransposition(static_cast<int>(n % 5) - 2);
      engine->Player().SetTrackVolume(guitar, static_cast<unsigned char>(40 + n % 60));
      engine->Player().SetTrackPan(guitar, static_cast<unsigned char>(n % 128));
      std::this_thread::sleep_for(2ms);
    }
    engine->show->SetTransposition(0);
  }));
  EXPECT_EQ(Unalternated(Messages(engine->Sent())), "");
}

}  // namespace
