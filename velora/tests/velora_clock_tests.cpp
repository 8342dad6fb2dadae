// The MIDI clock against the music while the musician works the player: seeks and a
// new tempo scale while a song with a written ritardando plays, on the demo show.
// The fill runs four clocks ahead of the clock, which is where these go wrong.

#include <gtest/gtest.h>

#include <string>

#include "midi/clock_state.h"
#include "midi/standard_midi_clock.h"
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

// The clock stands one clock past the buffer it sent last.
void ExpectClockInStepWithTheOutput(ShowEngine& engine) {
  const ClockState clock = ClockOf(engine);
  EXPECT_EQ(clock.GetTickIndex(), engine.OutputTick() + clock.GetTicksPerClock());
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

  // Back to the top and, before the clock has got there, on to bar 5.
  engine.Player().Seek(bar1);
  ASSERT_FALSE(engine.Run([] { return false; }, 1));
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
  ASSERT_LT(ClockOf(engine).GetTickIndex(), bar7);
  engine.show->SetTempoScale(1.5);
  // The clock's own bar goes on at its own tempo, scaled...
  EXPECT_NEAR(ClockOf(engine).GetClockTime(), kClock96 / 1.5, 1e-7);
  // ...and bar 7's tempo comes scaled too.
  ASSERT_TRUE(engine.Run([&] { return engine.OutputTick() >= bar7 + 20; }));
  EXPECT_NEAR(ClockOf(engine).GetClockTime(), kClock84 / 1.5, 1e-7);
  ExpectClockInStepWithTheOutput(engine);
}

}  // namespace
