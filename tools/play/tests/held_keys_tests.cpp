// Keys held over bar lines where playback jumps: a repeat's or a vamp's turn, a cut, a
// skip left early, a seek, a jump to a bar, the previous or next bar. Each key that
// sounds at the jump is released before it is struck again where playback lands, so
// on every channel and key note-ons and note-offs alternate, as a synth that counts
// note-ons needs them to.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "core/active_change_log.h"
#include "kit/format.h"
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
  std::string events;
  if (play == "repeat")
    events = R"({"kind": "repeat", "start": "3", "end": "5", "count": 2})";
  else if (play == "vamp")
    events = R"({"kind": "vamp", "start": "3", "end": "5", "count": 3})";
  else if (play == "cut")
    events = R"({"kind": "cut", "start": "3", "end": "5"})";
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
// previous bar or a jump to a bar every 0.7 ms, while a real clock plays (a bar a
// second); then a jump to bar 7, from where the song plays to its end.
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
    std::thread musician([&] {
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
        std::this_thread::sleep_for(700us);
      }
    });
    musician.join();
    EXPECT_EQ(engine->Stops(), 0);
    ASSERT_TRUE(engine->show->SeekToBar("7"));
    ASSERT_TRUE(Eventually(
        [&] {
          std::this_thread::sleep_for(1ms);
          return engine->Stops() == 1 && !engine->show->GetIsPlaying();
        },
        qarn::test::kProgramDeadline));
    EXPECT_EQ(Unalternated(Messages(engine->Sent())), "");
  }
}

}  // namespace
