#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/cout_buffer.h"
#include "midi/clock_state.h"
#include "midi/tests/manual_midi_clock.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"

namespace {

constexpr double kClock120 = 1.0 / 48.0;  // seconds per clock at 120 clicks of 24 clocks

// 480 ticks per quarter: 20 ticks per clock, 24 clocks per click.
void Arm(ManualMidiClock& clock, uint32_t tickIndex = 0) { clock.ArmPlayback(ClockGrid(480), 24, kClock120, tickIndex, 0); }

TEST(ClockState, AssignmentCopiesOnlyTheFieldsSetInTheSource) {
  struct Case {
    const char* name;
    void (*set)(ClockState& change);
    int flag;  // the one field the change carries (getter order), -1 for none
    uint32_t tickIndex;
    int32_t clockNumber;
    uint32_t ticksPerQuarter;
    int32_t clocksPerClick;
    double clockTime;
  };
  const Case cases[] = {
      {"tick index", [](ClockState& c) { c.SetTickIndex(7); }, 0, 7, 3, 480, 24, 0.5},
      {"clock number", [](ClockState& c) { c.SetClockNumber(5); }, 1, 100, 5, 480, 24, 0.5},
      {"clock grid", [](ClockState& c) { c.SetClockGrid(ClockGrid(240)); }, 2, 100, 3, 240, 24, 0.5},
      {"clocks per click", [](ClockState& c) { c.SetClocksPerClick(12); }, 3, 100, 3, 480, 12, 0.5},
      {"clock time", [](ClockState& c) { c.SetClockTime(0.25); }, 4, 100, 3, 480, 24, 0.25},
      // A field set to 0 is still a change.
      {"tick index 0", [](ClockState& c) { c.SetTickIndex(0); }, 0, 0, 3, 480, 24, 0.5},
      {"nothing", [](ClockState&) {}, -1, 100, 3, 480, 24, 0.5},
  };
  auto flags = [](const ClockState& s) {
    return std::vector<bool>{s.HasTickIndex(), s.HasClockNumber(), s.HasClockGrid(), s.HasClocksPerClick(),
                             s.HasClockTime()};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockState change;
    c.set(change);

    ClockState target(100, 3, ClockGrid(480), 24, 0.5);
    target = change;
    EXPECT_EQ(target.GetTickIndex(), c.tickIndex);
    EXPECT_EQ(target.GetClockNumber(), c.clockNumber);
    EXPECT_EQ(target.GetClockGrid().TicksPerQuarter(), c.ticksPerQuarter);
    EXPECT_EQ(target.GetClocksPerClick(), c.clocksPerClick);
    EXPECT_DOUBLE_EQ(target.GetClockTime(), c.clockTime);
    EXPECT_EQ(flags(target), std::vector<bool>(5, true));

    // An empty target gains exactly the change's flag, and a copy keeps it.
    ClockState empty;
    empty = change;
    std::vector<bool> expected(5, false);
    if (c.flag >= 0)
      expected[static_cast<size_t>(c.flag)] = true;
    EXPECT_EQ(flags(empty), expected);
    EXPECT_EQ(flags(ClockState(empty)), expected);
  }
}

TEST(ClockState, OppositeAndSelfAssignmentsOnTwoThreadsDoNotDeadlock) {
  ClockState a(1, 0, ClockGrid(480), 24, 0.1);
  ClockState b(2, 0, ClockGrid(480), 24, 0.2);
  std::atomic<int> finished{0};
  // Each thread also assigns its state to itself while the other assigns it.
  auto assignMany = [&finished](ClockState& to, const ClockState& from) {
    for (int i = 0; i < 20000; ++i) {
      to = from;
      const ClockState& self = to;
      to = self;
    }
    ++finished;
  };
  std::thread one(assignMany, std::ref(a), std::cref(b));
  std::thread two(assignMany, std::ref(b), std::cref(a));
  if (!qarn::test::Eventually([&] { return finished == 2; })) {
    // A deadlock would hang the joins below; end the run with a clear message instead.
    ADD_FAILURE() << "ClockState assignment deadlocked";
    std::abort();
  }
  one.join();
  two.join();
}

TEST(ClockState, AdvanceWrapsTheClockNumberAndCountsClicksPerMinute) {
  ClockState state(0, 0, ClockGrid(480), 24, kClock120);
  EXPECT_DOUBLE_EQ(state.GetBeatsPerMinute(), 120.0);
  for (int i = 0; i < 23; ++i) {
    state.AdvanceClock();
  }
  EXPECT_EQ(state.GetClockNumber(), 23);
  state.AdvanceClock();
  EXPECT_EQ(state.GetClockNumber(), 0);
  EXPECT_EQ(state.GetTickIndex(), 480u);
}

// Resolutions of real files: multiples of 24 ticks a quarter and powers of two.
constexpr uint32_t kResolutions[] = {96, 120, 128, 192, 256, 384, 480, 512, 960, 1024};

TEST(ClockGrid, TwentyFourClocksMakeAQuarterAtEveryResolution) {
  for (const uint32_t tpq : kResolutions) {
    SCOPED_TRACE(tpq);
    const ClockGrid grid(tpq);
    const uint32_t shortest = tpq / 24;
    for (uint64_t k = 0; k < 24 * 9; ++k) {
      const auto tick = static_cast<uint32_t>(grid.TickOfClock(k));
      const auto next = static_cast<uint32_t>(grid.TickOfClock(k + 1));
      // Each clock is the whole ticks of a 24th of a quarter, or one tick more.
      ASSERT_GE(next - tick, shortest);
      ASSERT_LE(next - tick, shortest + 1);
      ASSERT_EQ(grid.OneClockAfter(tick), next);
      ASSERT_EQ(grid.ClockAtOrBefore(tick), k);
      ASSERT_EQ(grid.ClockAtOrBefore(next - 1), k);
      ASSERT_TRUE(grid.IsClockTick(tick));
      ASSERT_EQ(grid.ClockTickAtOrBefore(next - 1), tick);
      ASSERT_EQ(grid.ClockTickAtOrAfter(tick + 1), next);
      if (k % 24 == 0)
        ASSERT_EQ(tick, k / 24 * tpq);
    }
    for (uint32_t t = 0; t < 3 * tpq; ++t) {
      // From any tick, on the grid or between two of its clocks, 24 clocks on is a
      // quarter later, and counting the clocks back gives what was walked.
      ASSERT_EQ(grid.TickAfterClocks(t, 24), t + tpq);
      ASSERT_EQ(grid.ClocksBetween(t, grid.TickAfterClocks(t, 7)), 7u);
      ASSERT_EQ(grid.ClocksBetween(t, grid.TickAfterClocks(t, 7) - 1), 6u);
      if (tpq % 24 == 0) {
        // A whole number of ticks a clock: exactly the uniform step.
        ASSERT_EQ(grid.OneClockAfter(t), t + shortest);
        ASSERT_EQ(grid.ClockTickAtOrBefore(t), t - t % shortest);
        ASSERT_EQ(grid.ClocksBetween(5, t), t >= 5 ? (t - 5) / shortest : 0u);
      }
    }
  }
}

// Bars of MIDI clocks cover bars of ticks: the song's tick at any time of the clock's
// own timer is where the tempo puts it, whatever the resolution.
TEST(StandardMidiClock, BarsOfClocksPlayBarsOfTicksAtEveryResolutionAndMeter) {
  struct MeterCase {
    uint32_t numerator, denominator;
  };
  for (const uint32_t tpq : kResolutions) {
    for (const MeterCase meter : {MeterCase{4, 4}, {3, 4}, {6, 8}, {7, 8}, {5, 16}}) {
      SCOPED_TRACE(std::to_string(tpq) + " at " + std::to_string(meter.numerator) + "/" +
                   std::to_string(meter.denominator));
      const uint32_t barTicks = tpq * 4 * meter.numerator / meter.denominator;
      const int clocksPerBar = static_cast<int>(96 * meter.numerator / meter.denominator);
      ManualMidiClock clock;
      clock.ArmPlayback(ClockGrid(tpq), 24, kClock120, 0, 0);
      double seconds = 0.0;
      for (uint32_t bar = 1; bar <= 5; ++bar) {
        ASSERT_TRUE(clock.StepTimes(clocksPerBar));
        EXPECT_EQ(clock.GetClockState().GetTickIndex(), bar * barTicks);
      }
      for (const double timer : clock.timers)
        seconds += timer;
      // 120 quarters a minute.
      EXPECT_NEAR(seconds * 2.0 * tpq, 5.0 * barTicks, 1e-6);
    }
  }
}

TEST(StandardMidiClock, EachStepCallsBackWithTheElapsedClockAndSchedulesTheNext) {
  ManualMidiClock clock;
  Arm(clock);
  EXPECT_TRUE(clock.StepTimes(24));
  ASSERT_EQ(clock.callbacks.size(), 24u);
  EXPECT_DOUBLE_EQ(clock.callbacks.front(), 120.0);
  ASSERT_EQ(clock.timers.size(), 24u);
  EXPECT_DOUBLE_EQ(clock.timers.back(), kClock120);
  const ClockState state = clock.GetClockState();
  EXPECT_EQ(state.GetClockNumber(), 0);
  EXPECT_EQ(state.GetTickIndex(), 480u);
}

TEST(StandardMidiClock, AChangeQueuedWhileUnarmedWaitsForItsExactTick) {
  ManualMidiClock clock;
  clock.SetClockTime(0.02, 480);
  clock.SetClocksPerClick(12, 480);
  Arm(clock);
  ASSERT_TRUE(clock.StepTimes(23));
  EXPECT_DOUBLE_EQ(clock.timers.back(), kClock120);
  EXPECT_EQ(clock.GetClockState().GetClocksPerClick(), 24);

  ASSERT_TRUE(clock.Step());  // reaches tick 480
  // The callback of that step still reports the clock that elapsed; the timer
  // already runs at the new period.
  EXPECT_DOUBLE_EQ(clock.callbacks.back(), 120.0);
  EXPECT_DOUBLE_EQ(clock.timers.back(), 0.02);
  EXPECT_EQ(clock.GetClockState().GetClocksPerClick(), 12);
  EXPECT_EQ(clock.GetClockState().GetTickIndex(), 480u);
}

// The fill stops at control points off the clock's grid (a loop's start or end edited
// to a tick between two clocks): a change handed in there is taken by the clock that
// passes it, never lost.
TEST(StandardMidiClock, AChangeOffTheClockGridIsTakenAtTheNextClock) {
  ManualMidiClock clock;
  Arm(clock);
  clock.SetClockTime(0.02, 485);
  clock.SetClockTime(0.03, 505);
  ASSERT_TRUE(clock.StepTimes(24));  // up to 480
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), kClock120);
  ASSERT_TRUE(clock.Step());  // 500
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), 0.02);
  ASSERT_TRUE(clock.Step());  // 520
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), 0.03);
  clock.SetClockTime(0.04, 545);

  // Re-arming drops what waits, so it cannot surprise a later pass over the same tick.
  Arm(clock, 540);
  clock.SetTickIndex(540, 0, ClockGrid(120), 24, kClock120, 0);  // 5 ticks per clock would now hit 545
  for (const uint32_t tick : {545u, 550u}) {
    ASSERT_TRUE(clock.Step());
    EXPECT_EQ(clock.GetClockState().GetTickIndex(), tick);
    EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), kClock120);
  }
}

TEST(StandardMidiClock, ValidAtZeroAppliesAtOnceWhenArmedAndAtArmWhenQueued) {
  struct Case {
    const char* name;
    bool armFirst;
  };
  for (const Case& c : {Case{"armed", true}, Case{"queued", false}}) {
    SCOPED_TRACE(c.name);
    ManualMidiClock clock;
    if (c.armFirst) {
      Arm(clock);
    }
    clock.SetClockTime(0.01, 0);
    clock.SetClocksPerClick(6, 0);
    if (!c.armFirst) {
      EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), 0.0);
      Arm(clock);
    }
    EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), 0.01);
    EXPECT_EQ(clock.GetClockState().GetClocksPerClick(), 6);
  }
}

TEST(StandardMidiClock, LateChangesAreWarnedAboutAndIgnored) {
  struct Case {
    const char* line;
    std::function<void(ManualMidiClock&)> change;
  };
  const Case cases[] = {
      {"WARNING: SetClocksPerClick ignored. validAt=100, tickIndex=480",
       [](ManualMidiClock& c) { c.SetClocksPerClick(6, 100); }},
      {"WARNING: SetClockTime ignored. validAt=100, tickIndex=480",
       [](ManualMidiClock& c) { c.SetClockTime(0.5, 100); }},
      // Queued while unarmed and replayed by an arm past it.
      {"WARNING: SetClockTime ignored. validAt=100, tickIndex=480",
       [](ManualMidiClock& c) {
         c.DisarmPlayback();
         c.SetClockTime(0.5, 100);
         Arm(c, 480);
       }},
      {"WARNING: Ignored caesura. caesuraTickIndex = 480, clockState_.GetTickIndex() = 480",
       [](ManualMidiClock& c) { c.SetCaesura(480, 0.5, 6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ManualMidiClock clock;
    Arm(clock, 480);
    qarn::test::LogCapture log;
    c.change(clock);
    EXPECT_EQ(log.Count(c.line), 1u);
    ASSERT_TRUE(clock.StepTimes(48));  // a caesura, had it been taken, would stop this
    const ClockState state = clock.GetClockState();
    EXPECT_EQ(state.GetTickIndex(), 480u + 48 * 20);
    EXPECT_EQ(state.GetClocksPerClick(), 24);
    EXPECT_DOUBLE_EQ(state.GetClockTime(), kClock120);
  }
}

TEST(StandardMidiClock, RelocationTakesEffectAtItsTick) {
  ManualMidiClock clock;
  Arm(clock);
  clock.SetTickIndex(1920, 0, ClockGrid(480), 12, 0.01, 40);  // a jump when the clock reaches 40
  ASSERT_TRUE(clock.StepTimes(2));
  ClockState state = clock.GetClockState();
  EXPECT_EQ(state.GetTickIndex(), 1920u);
  EXPECT_EQ(state.GetClocksPerClick(), 12);
  EXPECT_DOUBLE_EQ(clock.timers.back(), 0.01);
  ASSERT_TRUE(clock.Step());
  EXPECT_EQ(clock.GetClockState().GetTickIndex(), 1940u);
}

// The fill runs clocks ahead, in its own ticks. After a seek that the clock has not
// reached yet, what the fill hands in (a tempo change, a second seek, a caesura)
// belongs after that seek, even where its tick lies behind the clock or between the
// clock and the seek. Each scenario arms the clock, hands in the calls and lists the
// clock's tick and period after each step.
TEST(StandardMidiClock, ChangesAfterAPendingRelocationWaitForTheClockToGetThere) {
  struct Step {
    uint32_t tick;
    double period;
  };
  struct Scenario {
    const char* name;
    uint32_t armAt;
    std::function<void(ManualMidiClock&)> calls;
    std::vector<Step> steps;
    bool stopsAtLast = false;
  };
  const Scenario scenarios[] = {
      {"two seeks within four clocks, the second behind the clock",
       6180,
       [](ManualMidiClock& c) {
         c.SetTickIndex(2800, 0, ClockGrid(480), 24, kClock120, 6260);
         c.SetClockTime(0.03, 2840);  // a written tempo change just after the first target
         c.SetTickIndex(5000, 0, ClockGrid(480), 24, 0.025, 2880);
         c.SetClockTime(0.04, 5040);
       },
       {{6200, kClock120},
        {6220, kClock120},
        {6240, kClock120},
        {2800, kClock120},
        {2820, kClock120},
        {2840, 0.03},
        {2860, 0.03},
        {5000, 0.025},
        {5020, 0.025},
        {5040, 0.04}}},
      {"a seek back by two clocks: its tempo change is not taken on the way there",
       1000,
       [](ManualMidiClock& c) {
         c.SetTickIndex(1040, 0, ClockGrid(480), 24, kClock120, 1080);
         c.SetClockTime(0.03, 1060);
       },
       {{1020, kClock120}, {1040, kClock120}, {1060, kClock120}, {1040, kClock120}, {1060, 0.03}}},
      {"a seek onto a loop that jumps at once: both relocations in one step",
       1000,
       [](ManualMidiClock& c) {
         c.SetTickIndex(3000, 0, ClockGrid(480), 24, kClock120, 1040);
         c.SetTickIndex(4000, 0, ClockGrid(480), 24, 0.03, 3000);
       },
       {{1020, kClock120}, {4000, 0.03}, {4020, 0.03}}},
      {"a jump from a tick off the clock's grid is taken at the next clock",
       1000,
       [](ManualMidiClock& c) {
         c.SetTickIndex(3000, 0, ClockGrid(480), 24, 0.03, 1030);
         c.SetClockTime(0.04, 3020);
       },
       {{1020, kClock120}, {3000, 0.03}, {3020, 0.04}}},
      {"a caesura after a seek back stops the clock there, not on the way",
       1000,
       [](ManualMidiClock& c) {
         c.SetTickIndex(1020, 0, ClockGrid(480), 24, kClock120, 1080);
         c.SetCaesura(1060, kClock120, 24);
       },
       {{1020, kClock120}, {1040, kClock120}, {1060, kClock120}, {1020, kClock120}, {1040, kClock120}, {1060, 0}},
       true},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    ManualMidiClock clock;
    Arm(clock, scenario.armAt);
    qarn::test::LogCapture log;
    scenario.calls(clock);
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& expected = scenario.steps[i];
      const bool last = i + 1 == scenario.steps.size();
      EXPECT_EQ(clock.Step(), !(last && scenario.stopsAtLast));
      EXPECT_EQ(clock.GetClockState().GetTickIndex(), expected.tick);
      if (!(last && scenario.stopsAtLast)) {
        EXPECT_DOUBLE_EQ(clock.timers.back(), expected.period);
      }
    }
    EXPECT_EQ(log.Count("WARNING"), 0u);
  }
}

// A relocation the clock has already passed cannot wait for its tick: it applies at
// once, in place of whatever was pending, so the clock does not stay in other ticks
// than the fill until the next stop.
TEST(StandardMidiClock, ARelocationBehindTheClockAppliesAtOnceAndReplacesThePendingOnes) {
  for (const bool withPending : {false, true}) {
    SCOPED_TRACE(withPending);
    ManualMidiClock clock;
    Arm(clock, 480);
    if (withPending) {
      clock.SetTickIndex(9000, 0, ClockGrid(480), 24, 0.03, 2100);  // would jump on the way: dropped
      clock.SetClockTime(0.04, 9040);
    }
    qarn::test::LogCapture log;
    clock.SetTickIndex(2000, 3, ClockGrid(480), 12, 0.02, withPending ? 8000 : 100);
    EXPECT_EQ(log.Count(withPending ? "WARNING: SetTickIndex late, applied at once. validAt=8000, tickIndex=480"
                                    : "WARNING: SetTickIndex late, applied at once. validAt=100, tickIndex=480"),
              1u);
    ClockState state = clock.GetClockState();
    EXPECT_EQ(state.GetTickIndex(), 2000u);
    EXPECT_EQ(state.GetClockNumber(), 3);
    EXPECT_EQ(state.GetClocksPerClick(), 12);
    ASSERT_TRUE(clock.StepTimes(10));
    EXPECT_EQ(clock.GetClockState().GetTickIndex(), 2200u);
    EXPECT_DOUBLE_EQ(clock.timers.back(), 0.02);
  }
  // At the very tick the clock stands on it is not late: that step has already looked.
  ManualMidiClock clock;
  Arm(clock, 480);
  qarn::test::LogCapture log;
  clock.SetTickIndex(2000, 0, ClockGrid(480), 24, kClock120, 480);
  clock.SetClockTime(0.02, 2000);
  EXPECT_EQ(clock.GetClockState().GetTickIndex(), 2000u);
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), 0.02);
  EXPECT_EQ(log.Count("WARNING"), 0u);
}

// A new tempo scale reaches the clock's current period and every period it holds for
// later ticks, each rescaled by the factor where it is in force (a relocation: at its
// own target).
TEST(StandardMidiClock, RescalingReachesTheCurrentAndEveryQueuedClockTime) {
  ManualMidiClock clock;
  Arm(clock, 0);
  clock.SetClockTime(0.02, 40);
  clock.SetClocksPerClick(12, 60);
  clock.SetTickIndex(5000, 0, ClockGrid(480), 24, 0.03, 80);
  clock.SetClockTime(0.04, 5020);
  std::vector<uint32_t> asked;
  clock.RescaleClockTimes([&asked](uint32_t tick) {
    asked.push_back(tick);
    return tick < 1000 ? 0.5 : 0.25;
  });
  // Clocks per click alone (at 60) carry no clock time.
  EXPECT_EQ(asked, (std::vector<uint32_t>{0, 40, 5000, 5020}));
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), kClock120 * 0.5);
  // The periods after the steps to 20, 40, 60, 80 (relocated to 5000) and 5020.
  const std::vector<double> expected = {kClock120 * 0.5, 0.01, 0.01, 0.0075, 0.01};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(clock.Step());
    EXPECT_DOUBLE_EQ(clock.timers.back(), expected[i]);
  }
  EXPECT_EQ(clock.GetClockState().GetTickIndex(), 5020u);
}

// Seeks, tempo changes, caesuras and new tempo scales from a player thread meet the
// clock's steps on another: nothing is lost to a race (the sanitizers watch), and
// the clock still follows the last seek.
TEST(StandardMidiClock, ChangesFromAPlayerThreadMeetTheSteps) {
  ManualMidiClock clock;
  Arm(clock);
  std::atomic<bool> stop{false};
  std::thread stepper([&] {
    while (!stop.load()) {
      clock.Step();
      std::this_thread::yield();
    }
  });
  qarn::test::LogCapture log;  // seeks the clock has passed by then are warned about
  for (uint32_t i = 0; i < 2000; ++i) {
    const uint32_t at = clock.GetClockState().GetTickIndex() + 40 + (i % 7) * 20;
    clock.SetTickIndex(i * 100 % 9000, 0, ClockGrid(480), 24, kClock120, at);
    clock.SetClockTime(0.01 + (i % 3) * 0.005, at + 20);
    clock.SetCaesura(at + 1000000, kClock120, 24);
    clock.RescaleClockTimes([](uint32_t) { return 1.0; });
  }
  stop = true;
  stepper.join();
  clock.SetTickIndex(50000, 0, ClockGrid(480), 24, kClock120, 0);
  ASSERT_TRUE(clock.Step());
  EXPECT_EQ(clock.GetClockState().GetTickIndex(), 50020u);
}

TEST(StandardMidiClock, RelocationWhileUnarmedDiscardsQueuedChanges) {
  ManualMidiClock clock;
  clock.SetClockTime(0.01, 0);
  clock.SetClocksPerClick(6, 0);
  clock.SetTickIndex(960, 0, ClockGrid(480), 24, kClock120, 0);
  Arm(clock, 960);
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), kClock120);
  EXPECT_EQ(clock.GetClockState().GetClocksPerClick(), 24);
}

TEST(StandardMidiClock, CaesuraStopsTheClockOnItsTickAfterThatClocksCallback) {
  ManualMidiClock clock;
  Arm(clock);
  clock.SetCaesura(100, 0.5, 6);
  EXPECT_TRUE(clock.StepTimes(4));
  EXPECT_FALSE(clock.Step());  // tick 100
  EXPECT_EQ(clock.callbacks.size(), 5u);
  EXPECT_EQ(clock.timers.size(), 4u);
  EXPECT_TRUE(clock.GetPlaybackIsArmed());
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), kClock120);

  // Started again, it goes on from the caesura.
  EXPECT_TRUE(clock.Step());
  EXPECT_EQ(clock.GetClockState().GetTickIndex(), 120u);
}

TEST(StandardMidiClock, DisarmStopsAtTheNextStepAndDropsEverythingPending) {
  ManualMidiClock clock;
  Arm(clock);
  clock.SetClockTime(0.01, 40);
  clock.SetCaesura(60, 0.5, 6);
  clock.DisarmPlayback();
  EXPECT_FALSE(clock.Step());
  EXPECT_TRUE(clock.callbacks.empty());
  EXPECT_TRUE(clock.timers.empty());

  Arm(clock);
  ASSERT_TRUE(clock.StepTimes(4));
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), kClock120);
}

TEST(StandardMidiClock, ContinuousModeStartsAndUnofferedOperationsThrow) {
  ManualMidiClock clock;
  clock.ContinuousMode();
  EXPECT_EQ(clock.starts, 1);
  auto expectLogic = [](const std::function<void()>& call, const char* text) {
    try {
      call();
      ADD_FAILURE() << "no exception for " << text;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  expectLogic([&] { clock.ConductBeat(); }, "Not implemented");
  expectLogic([&] { clock.SetConductorClickTimerCallback(nullptr, nullptr); }, "Not implemented.");
  expectLogic([&] { clock.SetDownbeatTimerCallback(nullptr, nullptr); }, "Not implemented.");
}

TEST(StandardMidiClock, StepWithoutACallbackThrows) {
  ManualMidiClock clock;
  clock.SetMidiClockCallback(nullptr);
  Arm(clock);
  EXPECT_THROW(clock.Step(), std::bad_function_call);
}

// A pedal command or a new output can install a callback while the clock plays.
TEST(StandardMidiClock, CallbackCanBeReplacedWhileTheClockRuns) {
  ManualMidiClock clock;
  Arm(clock);
  std::atomic<bool> stop{false};
  std::atomic<long> counted{0};
  std::atomic<long> steps{0};
  std::thread stepper([&] {
    while (!stop.load()) {
      clock.Step();
      ++steps;
    }
  });
  // Replacements overlap steps: at least 2000 of them, and until 500 steps have run.
  for (int i = 0; i < 2000 || steps.load() < 500; ++i) {
    clock.SetMidiClockCallback([&counted](double) { ++counted; });
  }
  stop = true;
  stepper.join();
  // Each step called exactly one whole callback: the first one or a replacement.
  EXPECT_EQ(steps.load(), counted.load() + static_cast<long>(clock.callbacks.size()));
}

// A player thread writing a warning holds nothing the clock step needs.
TEST(StandardMidiClock, AStepNeverWaitsForAWarningBeingWritten) {
  ManualMidiClock clock;
  Arm(clock, 480);
  std::atomic<bool> writing{false};
  std::atomic<bool> release{false};
  kit::LineSink previous = kit::SetLineSink([&](std::string_view) {
    writing = true;
    while (!release.load()) {
      std::this_thread::yield();
    }
  });
  std::thread warner([&] { clock.SetClockTime(0.5, 100); });
  std::atomic<bool> stepped{false};
  std::thread stepper;
  bool steppedWhileWriting = false;
  if (qarn::test::Eventually([&] { return writing.load(); })) {
    stepper = std::thread([&] {
      clock.Step();
      stepped = true;
    });
    steppedWhileWriting = qarn::test::Eventually([&] { return stepped.load(); });
  }
  release = true;
  warner.join();
  if (stepper.joinable())
    stepper.join();
  kit::SetLineSink(std::move(previous));
  EXPECT_TRUE(writing.load());
  EXPECT_TRUE(steppedWhileWriting);
}

}  // namespace
