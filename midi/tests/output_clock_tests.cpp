// The platform MIDI clock on a manual timer, and its period measurement.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "midi/midi_clock_chrono.h"
#include "midi/standard_midi_clock_impl.h"
#include "platform/mme/manual_timer.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"

namespace {

using namespace std::chrono_literals;
using qarn::test::Eventually;

constexpr double kClockTime = 1.0 / 48;  // 120 clicks per minute, 24 clocks per click
constexpr std::chrono::nanoseconds kPeriod{20833333};
// A step a few nanoseconds longer than the period: the deadlines are whole nanoseconds
// of a period that is not, so they may fall a nanosecond after a multiple of kPeriod.
constexpr std::chrono::nanoseconds kStep = kPeriod + std::chrono::nanoseconds(10);

// `seconds` on the timer's clock, to the nearest nanosecond.
constexpr std::chrono::nanoseconds Seconds(double seconds) {
  return std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9 + 0.5));
}

// Deadlines agree with the ideal schedule to within rounding.
::testing::AssertionResult Near(std::chrono::nanoseconds expected, std::chrono::nanoseconds actual) {
  if (std::llabs((expected - actual).count()) <= 2)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected.count() << " ns, got " << actual.count() << " ns";
}

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_unique<StandardMidiClockImpl>(timer);
    clock->SetMidiClockCallback([this](double bpm) {
      std::function<void()> hook;
      {
        std::scoped_lock lock(mutex);
        callbacks.push_back(bpm);
        hook = std::exchange(duringNextStep, nullptr);
      }
      if (hook)
        hook();
    });
  }

  size_t Callbacks() {
    std::scoped_lock lock(mutex);
    return callbacks.size();
  }
  // The first step of a start runs on the clock thread: wait for its callback and,
  // with `scheduled`, for the step to have asked for the next clock.
  void StartAndWaitForFirstStep(bool scheduled = true) {
    const size_t before = Callbacks();
    clock->ContinuousMode();
    ASSERT_TRUE(Eventually([&] { return Callbacks() == before + 1; }));
    if (scheduled) {
      ASSERT_TRUE(Eventually([&] { return timer.Pending().size() == 1; }));
    }
  }

  // Deadline of the one pending request.
  std::chrono::nanoseconds NextDeadline() {
    const auto pending = timer.Pending();
    EXPECT_EQ(1u, pending.size());
    return pending.empty() ? std::chrono::nanoseconds(0) : pending[0].deadline;
  }

  qarn::mme::ManualTimer timer;
  std::unique_ptr<StandardMidiClockImpl> clock;
  std::mutex mutex;
  std::vector<double> callbacks;
  // Runs once inside the next step's clock callback (a step that takes time).
  std::function<void()> duringNextStep;
};

TEST_F(ClockTest, RunsOneStepPerPeriodOnAbsoluteDeadlines) {
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  const auto start = timer.Now();
  StartAndWaitForFirstStep();
  EXPECT_EQ(1, timer.BeginPeriodCount());

  // [THEN] the next step is due one period after this clock's start, to the
  // nanosecond, not rounded to a millisecond.
  auto pending = timer.Pending();
  ASSERT_EQ(1u, pending.size());
  EXPECT_TRUE(Near(start + kPeriod, pending[0].deadline));

  EXPECT_EQ(1u, timer.Advance(kStep));
  EXPECT_EQ(1u, timer.Advance(kStep));
  EXPECT_EQ(3u, Callbacks());
  EXPECT_DOUBLE_EQ(120.0, callbacks.back());
  EXPECT_EQ(60u, clock->GetClockState().GetTickIndex());
  pending = timer.Pending();
  ASSERT_EQ(1u, pending.size());
  EXPECT_TRUE(Near(start + 3 * kPeriod, pending[0].deadline));
}

TEST_F(ClockTest, LateWakeUpsDelayThatClockOnlyAndAreNeverLearned) {
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  const auto start = timer.Now();
  StartAndWaitForFirstStep();
  timer.SetLateness(5ms);
  ASSERT_TRUE(timer.FireNext());
  // Clock 1 came 5 ms late; clock 2 is still due on the grid.
  EXPECT_TRUE(Near(start + Seconds(2 * kClockTime), NextDeadline()));

  // Every wake-up 3 ms late for longer than the error window: no correction is
  // learned, the grid holds.
  timer.SetLateness(3ms);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(timer.FireNext());
  }
  EXPECT_TRUE(Near(start + Seconds(32 * kClockTime), NextDeadline()));
  EXPECT_EQ(32u, Callbacks());
}

TEST_F(ClockTest, WakeUpMoreThanAPeriodLateReanchorsTheChainWithoutABurst) {
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  StartAndWaitForFirstStep();
  timer.SetLateness(50ms);
  ASSERT_TRUE(timer.FireNext());
  timer.SetLateness(0ns);
  const auto woke = timer.Now();
  // One clock for the stall, and the next a whole period later: no catching up.
  EXPECT_EQ(2u, Callbacks());
  EXPECT_TRUE(Near(woke + kPeriod, NextDeadline()));
  EXPECT_EQ(0u, timer.Advance(kPeriod - 1ms));
  EXPECT_EQ(1u, timer.Advance(2ms));
  EXPECT_TRUE(Near(woke + Seconds(2 * kClockTime), NextDeadline()));
}

TEST_F(ClockTest, StepEndingPastItsNextDeadlineStillWaitsOneMillisecond) {
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  const auto start = timer.Now();
  StartAndWaitForFirstStep();
  // Clock 1's step holds on (waiting for the player lock or a buffer) until 2 ms
  // after clock 2 was due.
  {
    std::scoped_lock lock(mutex);
    duringNextStep = [this] { timer.Advance(kPeriod + 2ms); };
  }
  ASSERT_TRUE(timer.FireNext());
  const auto stepEnd = start + Seconds(2 * kClockTime) + 2ms;
  EXPECT_TRUE(Near(stepEnd + 1ms, NextDeadline()));
  // Clock 2 then comes 3 ms late, less than a period: clock 3 keeps the grid.
  ASSERT_TRUE(timer.FireNext());
  EXPECT_TRUE(Near(start + Seconds(3 * kClockTime), NextDeadline()));
}

TEST_F(ClockTest, TempoChangeMidRunMovesTheChainByTheNewPeriod) {
  constexpr double kFaster = 1.0 / 96;  // 240 clicks per minute
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  clock->SetClockTime(kFaster, 60);
  const auto start = timer.Now();
  StartAndWaitForFirstStep();
  ASSERT_TRUE(timer.FireNext());
  ASSERT_TRUE(timer.FireNext());
  // The step that reached tick 60 already scheduled with the new period.
  EXPECT_TRUE(Near(start + Seconds(2 * kClockTime + kFaster), NextDeadline()));
  ASSERT_TRUE(timer.FireNext());
  EXPECT_TRUE(Near(start + Seconds(2 * kClockTime + 2 * kFaster), NextDeadline()));
  EXPECT_DOUBLE_EQ(240.0, callbacks.back());
}

TEST_F(ClockTest, CaesuraEndsTheRunOnItsTickAndAStartGoesOnFromThere) {
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  clock->SetCaesura(60, kClockTime, 24);
  StartAndWaitForFirstStep();
  timer.Advance(kStep);
  timer.Advance(kStep);
  // The step that reached tick 60 still sent its clock, then scheduled nothing.
  EXPECT_EQ(3u, Callbacks());
  EXPECT_TRUE(timer.Pending().empty());
  EXPECT_EQ(1, timer.EndPeriodCount());
  EXPECT_TRUE(clock->GetPlaybackIsArmed());

  // Continued a second later: the chain starts afresh at the start.
  timer.Advance(1s);
  const auto resumed = timer.Now();
  StartAndWaitForFirstStep();
  EXPECT_EQ(80u, clock->GetClockState().GetTickIndex());
  EXPECT_TRUE(Near(resumed + kPeriod, NextDeadline()));
}

TEST_F(ClockTest, StartWhileUnarmedRunsOneEmptyStep) {
  clock->ContinuousMode();
  ASSERT_TRUE(Eventually([&] { return timer.EndPeriodCount() == 1; }));
  EXPECT_EQ(1, timer.BeginPeriodCount());
  EXPECT_EQ(0u, Callbacks());
  EXPECT_TRUE(timer.Pending().empty());
}

TEST_F(ClockTest, StartWhileRunningReplacesTheChainInsteadOfAddingOne) {
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  StartAndWaitForFirstStep();
  // A start within the period (pause and play again): the old chain's timer is
  // cancelled, or two chains would play at twice the tempo.
  StartAndWaitForFirstStep();
  EXPECT_EQ(1u, timer.Advance(kStep));
  EXPECT_EQ(3u, Callbacks());
  EXPECT_EQ(1u, timer.Pending().size());
  EXPECT_EQ(1, timer.BeginPeriodCount());
}

TEST_F(ClockTest, DestructionCancelsThePendingTimer) {
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  StartAndWaitForFirstStep();
  ASSERT_EQ(1u, timer.Pending().size());
  clock.reset();
  // Nothing is left to fire into the destroyed clock.
  EXPECT_TRUE(timer.Pending().empty());
  EXPECT_EQ(timer.BeginPeriodCount(), timer.EndPeriodCount());
  EXPECT_FALSE(timer.FireNext());
}

TEST_F(ClockTest, DestructionWhileIdleRunsNoStep) {
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  clock.reset();
  EXPECT_EQ(0u, Callbacks());
  EXPECT_EQ(0, timer.BeginPeriodCount());
}

TEST_F(ClockTest, RefusedTimerEndsTheRunWithAnErrorAndTheNextStartWorks) {
  qarn::test::LogCapture log;
  timer.SetRefuseRequests(true);
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  StartAndWaitForFirstStep(false);
  ASSERT_TRUE(Eventually([&] { return timer.EndPeriodCount() == 1; }));
  EXPECT_TRUE(log.Contains("[ERROR] "));
  EXPECT_TRUE(log.Contains("timeSetEvent failed"));

  timer.SetRefuseRequests(false);
  StartAndWaitForFirstStep();
  EXPECT_EQ(1u, timer.Pending().size());
}

TEST_F(ClockTest, FailedResolutionRequestIsLoggedAndClockingGoesOn) {
  qarn::test::LogCapture log;
  timer.SetPeriodResult(qarn::mme::kTimerNoCanDo);
  clock->ArmPlayback(ClockGrid(480), 24, kClockTime, 0, 0);
  StartAndWaitForFirstStep();
  EXPECT_TRUE(log.Contains("timeBeginPeriod(1) failed."));
  EXPECT_EQ(1u, timer.Advance(kStep));
}

// On the system's timer thread: destroyed before its first step, between steps or
// inside one, the clock leaves nothing running (AddressSanitizer and ThreadSanitizer
// see any step that outlives it).
TEST(ClockOnTheSystemTimer, DestructionAtAnyMomentLeavesNoStepBehind) {
  for (int i = 0; i < 30; ++i) {
    std::atomic<int> calls{0};
    auto clock = std::make_unique<StandardMidiClockImpl>();
    clock->SetMidiClockCallback([&calls](double) { ++calls; });
    clock->ArmPlayback(ClockGrid(480), 24, 0.002, 0, 0);
    clock->ContinuousMode();
    ASSERT_TRUE(Eventually([&] { return calls.load() >= i % 4; }));
    clock.reset();
    const int atDestruction = calls.load();
    std::this_thread::yield();
    EXPECT_EQ(atDestruction, calls.load());
  }
}

// The chrono against a clock the test sets.
class ChronoTest : public ::testing::Test {
 protected:
  void At(double seconds) { now.store(std::llround(seconds * 1e9)); }

  std::atomic<long long> now{0};
  MidiClockChrono chrono{100, [this] { return std::chrono::nanoseconds(now.load()); }};
};

TEST_F(ChronoTest, FirstErrorIsTakenWholeThenBatchesOfMoreThanTwentyMoveTheCorrection) {
  EXPECT_DOUBLE_EQ(0.02, chrono.CorrectClockPeriodForAverageError(0.02));
  // The first Start measures nothing: there was no expected period yet.
  At(0.0);
  chrono.Start(0.02);
  EXPECT_DOUBLE_EQ(0.02, chrono.CorrectClockPeriodForAverageError(0.02));
  // 3 ms late: taken whole.
  At(0.023);
  chrono.Start(0.02);
  EXPECT_NEAR(0.017, chrono.CorrectClockPeriodForAverageError(0.02), 1e-9);

  // Each later period 1 ms late: the window fills, but only the 21st error moves the
  // correction, by the mean of the last 20.
  double t = 0.023;
  for (int i = 1; i <= 21; ++i) {
    t += 0.021;
    At(t);
    chrono.Start(0.02);
    if (i == 20) {
      EXPECT_NEAR(0.017, chrono.CorrectClockPeriodForAverageError(0.02), 1e-9);
    }
  }
  EXPECT_NEAR(0.016, chrono.CorrectClockPeriodForAverageError(0.02), 1e-9);
  EXPECT_NEAR(0.004, chrono.GetPeriodicError(), 1e-9);
  EXPECT_DOUBLE_EQ(0.0, chrono.GetAverageError());
}

TEST_F(ChronoTest, CorrectionThatWouldMakeAPeriodNegativeResetsTheLearning) {
  At(0.0);
  chrono.Start(0.02);
  At(0.06);  // 40 ms late
  chrono.Start(0.02);
  EXPECT_DOUBLE_EQ(0.02, chrono.CorrectClockPeriodForAverageError(0.02));
  EXPECT_DOUBLE_EQ(0.0, chrono.GetPeriodicError());
  // Learning starts afresh: the next Start has no expected period to measure against.
  At(0.1);
  chrono.Start(0.02);
  EXPECT_DOUBLE_EQ(0.02, chrono.CorrectClockPeriodForAverageError(0.02));
}

TEST_F(ChronoTest, SecondsSinceStartFollowTheClock) {
  At(1.0);
  chrono.Start(0.02);
  At(1.003);
  EXPECT_NEAR(0.003, chrono.GetSecondsSinceStart(), 1e-12);
  EXPECT_EQ(std::chrono::nanoseconds(1000000000), chrono.GetStartTime());
}

}  // namespace
