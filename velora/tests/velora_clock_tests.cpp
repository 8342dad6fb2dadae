// The MIDI clock against the music while the musician works the player: seeks and a
// new tempo scale while a song with a written ritardando plays, on the demo show.
// The fill runs four clocks ahead of the clock, which is where these go wrong.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/active_change_log.h"
#include "core/editor.h"
#include "core/clock_grid.h"
#include "core/events.h"
#include "midi/clock_state.h"
#include "midi/midi_output.h"
#include "midi/standard_midi_clock.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"
#include "tools/showbuild/tests/fixtures.h"
#include "velora/tests/show_engine.h"

namespace {

using qarn::velora_test::ShowEngine;

// Song "2" of the demo show: 6/8 at 96 quarter notes a minute, 84 from bar 7 and 72
// from bar 8 (the song's bars are counted from 1).
constexpr double kClock96 = 0.625 / 24;
constexpr double kClock84 = 0.714285 / 24;
constexpr double kClock72 = 0.833333 / 24;

ClockState ClockOf(ShowEngine& engine) {
  return dynamic_cast<StandardMidiClock&>(engine.Player().GetMidiClock()).GetClockState();
}

// The clock stands one clock of the song's grid past the buffer it sent last.
void ExpectClockInStepWithTheOutput(ShowEngine& engine) {
  const ClockState clock = ClockOf(engine);
  EXPECT_EQ(clock.GetTickIndex(), clock.GetClockGrid().OneClockAfter(engine.OutputTick()));
}

TEST(VeloraClockTest, TwoSeeksWithinFourClocksLeaveTheClockOnTheWrittenTempo) {
  ShowEngine engine;
  engine.show->LoadSong("2");
  const unsigned bar1 = engine.BarTick("2", "1");
  const unsigned bar3 = engine.BarTick("2", "3");
  const unsigned bar5 = engine.BarTick("2", "5");
  const unsigned bar7 = engine.BarTick("2", "7");
  const unsigned bar8 = engine.BarTick("2", "8");
  engine.show->Play();
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar3; }));

  // Back to the top and, before the clock has got there, on to bar 5. Each seek
  // comes between fills, as a fill and a seek do not overlap.
  engine.WaitForFullRing();
  engine.Player().Seek(bar1);
  ASSERT_FALSE(engine.Run([] { return false; }, 1));
  engine.WaitForFullRing();
  engine.Player().Seek(bar5);
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar5 + 200; }));
  ExpectClockInStepWithTheOutput(engine);
  EXPECT_NEAR(ClockOf(engine).GetClockTime(), kClock96, 1e-7);

  // The ritardando is heard where it is written.
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar7 + 100; }));
  ExpectClockInStepWithTheOutput(engine);
  EXPECT_NEAR(ClockOf(engine).GetClockTime(), kClock84, 1e-7);
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar8 + 100; }));
  ExpectClockInStepWithTheOutput(engine);
  EXPECT_NEAR(ClockOf(engine).GetClockTime(), kClock72, 1e-7);
}

TEST(VeloraClockTest, ATempoScaleJustBeforeAWrittenTempoChangeHoldsAfterIt) {
  ShowEngine engine;
  engine.show->LoadSong("2");
  const unsigned bar7 = engine.BarTick("2", "7");
  engine.show->Play();
  // Three clocks before bar 7 the fill has already handed the clock bar 7's tempo.
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar7 - 60; }));
  engine.WaitForFullRing();
  ASSERT_LT(ClockOf(engine).GetTickIndex(), bar7);
  engine.show->SetTempoScale(1.5);
  // The clock's own bar goes on at its own tempo, scaled...
  EXPECT_NEAR(ClockOf(engine).GetClockTime(), kClock96 / 1.5, 1e-7);
  // ...and bar 7's tempo comes scaled too.
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar7 + 20; }));
  EXPECT_NEAR(ClockOf(engine).GetClockTime(), kClock84 / 1.5, 1e-7);
  ExpectClockInStepWithTheOutput(engine);
}

// A musician trims the tempo over and over from another thread while the clock runs
// on its own timer: the clock ends on the written tempo at the last scale, and the
// sanitizers see every rescale meet the clock steps and the fill.
TEST(VeloraClockTest, TempoScaleChangesFromAnotherThreadWhileARealClockPlays) {
  qarn::test::TempDir folder;
  const std::string showPath = (folder.path() / "show").string();
  const std::string settingsPath = (folder.path() / "settings").string();
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Plain);
  std::filesystem::copy(QARN_DEMO_SHOW, showPath, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(settingsPath);
  qarn::mme::VirtualMidiBackend backend;
  {
    qarn::Velora2Interface show(showPath, settingsPath, nullptr, MidiPlayerDevices{nullptr, &backend});
    MidiPlayer& player = show.GetVeloraMidiPlayer();
    auto& clock = dynamic_cast<StandardMidiClock&>(player.GetMidiClock());
    const auto outputTick = [&player] { return player.GetMidiOutput()->GetTickIndex(); };
    // Bar 7 to bar 8 at twice the speed: about a second.
    show.LoadSong("2");
    show.SetTempoScale(2.0);
    ASSERT_TRUE(show.SeekToBar("7"));
    const unsigned bar8 = show.GetChangeLogEditor()->GetBarTickIndex("2", "8");
    show.Play();

    std::atomic<bool> stop{false};
    std::thread musician([&] {
      for (int i = 0; !stop.load(); ++i) {
        show.SetTempoScale(i % 2 == 0 ? 1.6 : 2.0);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      show.SetTempoScale(2.0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    musician.join();
    const bool reached = qarn::test::Eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return outputTick() >= bar8 + 100;
    });
    EXPECT_TRUE(reached);
    EXPECT_NEAR(clock.GetClockState().GetClockTime(), kClock72 / 2.0, 1e-9);
    show.Stop();
  }
  SetActiveChangeLog(nullptr);
}

// A repeat over bars 2 and 3, at resolutions whose clocks are a whole number of ticks
// (480) and whose clocks are 10 and 11 ticks in turn (256): bar lines lie on the clock's
// grid at both, so the loop turns at a clock and the clock stays in step with the
// output over the turn and after it. (A loop end between two clocks: below.)
TEST(VeloraClockTest, TheClockStaysInStepWithTheOutputOverALoopOnBarLines) {
  for (const std::uint16_t resolution : {128, 256, 480, 1024}) {
    SCOPED_TRACE(resolution);
    ShowEngine engine(nullptr, [resolution](const std::string& show) {
      std::filesystem::remove_all(show);
      qarn::showbuild::test::BuildBarNotesShow(std::filesystem::path(show).parent_path(), resolution, 5,
                                               R"({"kind": "repeat", "start": "2", "end": "4", "count": 2})");
    });
    engine.show->LoadSong("1");
    const unsigned bar2 = engine.BarTick("1", "2");
    const unsigned bar4 = engine.BarTick("1", "4");
    engine.show->Play();
    // Up to the turn: the buffer sent last is the first after the jump back.
    unsigned last = 0;
    ASSERT_TRUE(engine.Run([&] {
      const unsigned tick = engine.OutputTick();
      const bool back = tick < last;
      last = tick;
      return back;
    }));
    EXPECT_EQ(engine.OutputTick(), bar2);
    ExpectClockInStepWithTheOutput(engine);
    ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar2 + resolution; }));
    ExpectClockInStepWithTheOutput(engine);
    // The second pass ends the repeat and the song plays on past it.
    ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar4 + resolution; }));
    ExpectClockInStepWithTheOutput(engine);
  }
}

// A repeat whose end was edited to a tick between two clocks of the grid turns within
// the clock that plays its end. Also when the fill has already stopped earlier in that
// clock, where a skip region over the bar before ends, and the repeat's end opens a
// vamp: the clock takes the jump with that clock's buffer and both go on from the
// loop's start a whole clock at a time, in step over the second pass, past the loop
// and to the song's end.
TEST(VeloraClockTest, TheClockStaysInStepWithTheOutputOverALoopEndEditedBetweenTwoClocks) {
  for (const std::uint16_t resolution : {100, 256, 480}) {
    for (const bool crowded : {false, true}) {
      SCOPED_TRACE(::testing::Message() << resolution << (crowded ? " with a skip region and a vamp" : ""));
      ShowEngine engine(nullptr, [resolution](const std::string& show) {
        std::filesystem::remove_all(show);
        qarn::showbuild::test::BuildBarNotesShow(std::filesystem::path(show).parent_path(), resolution, 6, "");
      });
      const unsigned bar2 = engine.BarTick("1", "2");
      const unsigned bar3 = engine.BarTick("1", "3");
      const unsigned bar4 = engine.BarTick("1", "4");
      const unsigned bar5 = engine.BarTick("1", "5");
      // Bar 4's line is a clock; the next clock is at least 4 ticks on.
      const ClockGrid grid(resolution);
      ASSERT_TRUE(grid.IsClockTick(bar4));
      ASSERT_GE(grid.OneClockAfter(bar4), bar4 + 4);
      const unsigned loopEnd = bar4 + 3;
      CL::Editor& editor = *engine.show->GetChangeLogEditor();
      editor.SelectSongLogForEditing("1");
      editor.AddEvent(CL::Repeat(bar2, loopEnd, "between", 2));
      if (crowded) {
        editor.AddEvent(CL::Fermata(bar3, bar4 + 1, "skip", 0));
        editor.AddEvent(CL::Vamp(loopEnd, bar5, "after", 2));
      }
      engine.show->LoadNewChangeLog();
      engine.show->LoadSong("1");
      engine.show->Play();
      // From bar 2 on (the first clock may come before the test looks), every buffer
      // the clock sends is the one of the tick where it stood after the clock before:
      // the output and the clock are in step, over each turn. (The timer also delivers
      // the downbeats, which move neither.)
      int apart = 0;
      unsigned standing = 0;
      std::vector<unsigned> turnedTo;
      unsigned last = 0;
      ASSERT_TRUE(engine.Run([&] {
        const unsigned now = ClockOf(engine).GetTickIndex();
        if (engine.OutputTick() >= bar2 && now != standing && standing != 0)
          apart += engine.OutputTick() != standing ? 1 : 0;
        standing = engine.OutputTick() >= bar2 ? now : 0;
        if (engine.OutputTick() < last)
          turnedTo.push_back(engine.OutputTick());
        last = engine.OutputTick();
        return engine.OutputTick() >= bar5 + resolution;
      }));
      // The repeat turned back to its start once (and the vamp after it to its own).
      ASSERT_FALSE(turnedTo.empty());
      EXPECT_EQ(turnedTo.front(), bar2);
      EXPECT_EQ(turnedTo.size(), crowded ? 2u : 1u);
      EXPECT_EQ(apart, 0);
      ExpectClockInStepWithTheOutput(engine);
      ASSERT_TRUE(engine.RunToEnd());
      EXPECT_EQ(engine.Stops(), 1);
    }
  }
}

// A cut whose start lies between two clocks of the grid (edited to any tick) is met
// within the clock that plays its start: the clock takes the jump with that clock's
// buffer, so it is in step with the output from the cut's end on.
TEST(VeloraClockTest, TheClockStaysInStepWithTheOutputOverACutThatStartsBetweenTwoClocks) {
  for (const std::uint16_t resolution : {256, 480}) {
    SCOPED_TRACE(resolution);
    ShowEngine engine(nullptr, [resolution](const std::string& show) {
      std::filesystem::remove_all(show);
      qarn::showbuild::test::BuildBarNotesShow(std::filesystem::path(show).parent_path(), resolution, 6, "");
    });
    const unsigned bar2 = engine.BarTick("1", "2");
    const unsigned bar4 = engine.BarTick("1", "4");
    CL::Editor& editor = *engine.show->GetChangeLogEditor();
    editor.SelectSongLogForEditing("1");
    editor.AddEvent(CL::Cut(bar2 + 7, bar4, "between", 0));
    engine.show->LoadNewChangeLog();
    engine.show->Play();
    ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar4; }));
    EXPECT_EQ(engine.OutputTick(), bar4);
    ExpectClockInStepWithTheOutput(engine);
    ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar4 + resolution; }));
    ExpectClockInStepWithTheOutput(engine);
  }
}

}  // namespace
