#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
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
void Arm(ManualMidiClock& clock, uint32_t tickIndex = 0) { clock.ArmPlayback(20, 24, kClock120, tickIndex, 0); }

TEST(ClockState, AssignmentCopiesOnlyTheFieldsSetInTheSource) {
  struct Case {
    const char* name;
    void (*set)(ClockState& change);
    int flag;  // the one field the change carries (getter order), -1 for none
    uint32_t tickIndex;
    int32_t clockNumber;
    uint32_t ticksPerClock;
    int32_t clocksPerClick;
    double clockTime;
  };
  const Case cases[] = {
      {"tick index", [](ClockState& c) { c.SetTickIndex(7); }, 0, 7, 3, 20, 24, 0.5},
      {"clock number", [](ClockState& c) { c.SetClockNumber(5); }, 1, 100, 5, 20, 24, 0.5},
      {"ticks per clock", [](ClockState& c) { c.SetTicksPerClock(10); }, 2, 100, 3, 10, 24, 0.5},
      {"clocks per click", [](ClockState& c) { c.SetClocksPerClick(12); }, 3, 100, 3, 20, 12, 0.5},
      {"clock time", [](ClockState& c) { c.SetClockTime(0.25); }, 4, 100, 3, 20, 24, 0.25},
      // A field set to 0 is still a change.
      {"tick index 0", [](ClockState& c) { c.SetTickIndex(0); }, 0, 0, 3, 20, 24, 0.5},
      {"nothing", [](ClockState&) {}, -1, 100, 3, 20, 24, 0.5},
  };
  auto flags = [](const ClockState& s) {
    return std::vector<bool>{s.HasTickIndex(), s.HasClockNumber(), s.HasTicksPerClock(), s.HasClocksPerClick(),
                             s.HasClockTime()};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockState change;
    c.set(change);

    ClockState target(100, 3, 20, 24, 0.5);
    target = change;
    EXPECT_EQ(target.GetTickIndex(), c.tickIndex);
    EXPECT_EQ(target.GetClockNumber(), c.clockNumber);
    EXPECT_EQ(target.GetTicksPerClock(), c.ticksPerClock);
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
  ClockState a(1, 0, 20, 24, 0.1);
  ClockState b(2, 0, 20, 24, 0.2);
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
  ClockState state(0, 0, 20, 24, kClock120);
  EXPECT_DOUBLE_EQ(state.GetBeatsPerMinute(), 120.0);
  for (int i = 0; i < 23; ++i) {
    state.AdvanceClock();
  }
  EXPECT_EQ(state.GetClockNumber(), 23);
  state.AdvanceClock();
  EXPECT_EQ(state.GetClockNumber(), 0);
  EXPECT_EQ(state.GetTickIndex(), 480u);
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

TEST(StandardMidiClock, AChangeOffTheClockGridIsNeverApplied) {
  ManualMidiClock clock;
  Arm(clock);
  clock.SetClockTime(0.02, 485);
  ASSERT_TRUE(clock.StepTimes(48));
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), kClock120);

  // Re-arming drops it, so it cannot surprise a later pass over the same tick.
  Arm(clock, 480);
  clock.SetTickIndex(480, 0, 5, 24, kClock120, 0);  // 5 ticks per clock would now hit 485
  ASSERT_TRUE(clock.Step());
  EXPECT_EQ(clock.GetClockState().GetTickIndex(), 485u);
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), kClock120);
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
      {"WARNING: SetTickIndex ignored. validAt=100, tickIndex=480",
       [](ManualMidiClock& c) { c.SetTickIndex(0, 0, 10, 6, 0.5, 100); }},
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
  clock.SetTickIndex(1920, 0, 20, 12, 0.01, 40);  // a jump when the clock reaches 40
  ASSERT_TRUE(clock.StepTimes(2));
  ClockState state = clock.GetClockState();
  EXPECT_EQ(state.GetTickIndex(), 1920u);
  EXPECT_EQ(state.GetClocksPerClick(), 12);
  EXPECT_DOUBLE_EQ(clock.timers.back(), 0.01);
  ASSERT_TRUE(clock.Step());
  EXPECT_EQ(clock.GetClockState().GetTickIndex(), 1940u);
}

TEST(StandardMidiClock, RelocationWhileUnarmedDiscardsQueuedChanges) {
  ManualMidiClock clock;
  clock.SetClockTime(0.01, 0);
  clock.SetClocksPerClick(6, 0);
  clock.SetTickIndex(960, 0, 20, 24, kClock120, 0);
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
