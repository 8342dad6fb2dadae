// The platform MIDI clock on a manual timer, and its period measurement.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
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
      std::scoped_lock lock(mutex);
      callbacks.push_back(bpm);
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

  qarn::mme::ManualTimer timer;
  std::unique_ptr<StandardMidiClockImpl> clock;
  std::mutex mutex;
  std::vector<double> callbacks;
};

TEST_F(ClockTest, RunsOneStepPerPeriodOnAbsoluteDeadlines) {
  clock->ArmPlayback(20, 24, kClockTime, 0, 0);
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

TEST_F(ClockTest, CaesuraEndsTheRunOnItsTickAndAStartGoesOnFromThere) {
  clock->ArmPlayback(20, 24, kClockTime, 0, 0);
  clock->SetCaesura(60, kClockTime, 24);
  StartAndWaitForFirstStep();
  timer.Advance(kStep);
  timer.Advance(kStep);
  // The step that reached tick 60 still sent its clock, then scheduled nothing.
  EXPECT_EQ(3u, Callbacks());
  EXPECT_TRUE(timer.Pending().empty());
  EXPECT_EQ(1, timer.EndPeriodCount());
  EXPECT_TRUE(clock->GetPlaybackIsArmed());

  StartAndWaitForFirstStep();
  EXPECT_EQ(80u, clock->GetClockState().GetTickIndex());
  EXPECT_EQ(1u, timer.Pending().size());
}

TEST_F(ClockTest, StartWhileUnarmedRunsOneEmptyStep) {
  clock->ContinuousMode();
  ASSERT_TRUE(Eventually([&] { return timer.EndPeriodCount() == 1; }));
  EXPECT_EQ(1, timer.BeginPeriodCount());
  EXPECT_EQ(0u, Callbacks());
  EXPECT_TRUE(timer.Pending().empty());
}

TEST_F(ClockTest, StartWhileRunningReplacesTheChainInsteadOfAddingOne) {
  clock->ArmPlayback(20, 24, kClockTime, 0, 0);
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
  clock->ArmPlayback(20, 24, kClockTime, 0, 0);
  StartAndWaitForFirstStep();
  ASSERT_EQ(1u, timer.Pending().size());
  clock.reset();
  // Nothing is left to fire into the destroyed clock.
  EXPECT_TRUE(timer.Pending().empty());
  EXPECT_EQ(timer.BeginPeriodCount(), timer.EndPeriodCount());
  EXPECT_FALSE(timer.FireNext());
}

TEST_F(ClockTest, DestructionWhileIdleRunsNoStep) {
  clock->ArmPlayback(20, 24, kClockTime, 0, 0);
  clock.reset();
  EXPECT_EQ(0u, Callbacks());
  EXPECT_EQ(0, timer.BeginPeriodCount());
}

TEST_F(ClockTest, RefusedTimerEndsTheRunWithAnErrorAndTheNextStartWorks) {
  qarn::test::LogCapture log;
  timer.SetRefuseRequests(true);
  clock->ArmPlayback(20, 24, kClockTime, 0, 0);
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
  clock->ArmPlayback(20, 24, kClockTime, 0, 0);
  StartAndWaitForFirstStep();
  EXPECT_TRUE(log.Contains("timeBeginPeriod(1) failed."));
  EXPECT_EQ(1u, timer.Advance(kStep));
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
