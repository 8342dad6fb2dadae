/*
 * Tests two timers: ThreadTimer, which runs callbacks on its own thread in real time, and
 * ManualTimer, whose time moves when a test advances it. The threaded tests avoid guessing at
 * timing: TimerBlocker or a handshake holds a callback in place while requests are arranged, and
 * Eventually waits for the outcome. Both timers are held to the same rule for Cancel: true for a
 * request that was still pending, and a wait for a callback running on another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/mme/manual_timer.h"
#include "platform/mme/thread_timer.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"

namespace qarn::mme {
namespace {

using namespace std::chrono_literals;
using qarn::test::Eventually;
using qarn::test::kDeadline;

// Occupies the timer thread with a callback that waits until released, so the test
// can arrange requests while nothing can fire. The state is shared with the
// callback, which may still be leaving after the blocker is gone.
class TimerBlocker {
 public:
  // Returns once the callback has entered, so requests made afterwards cannot fire before the
  // destructor releases it. If the callback does not enter within kDeadline, the failure is
  // recorded and the test carries on.
  explicit TimerBlocker(Timer& timer) : m_state(std::make_shared<State>()) {
    timer.SetOneShot(0ns, [state = m_state] {
      std::unique_lock lock(state->mutex);
      state->entered = true;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->released; });
    });
    std::unique_lock lock(m_state->mutex);
    EXPECT_TRUE(m_state->changed.wait_for(lock, kDeadline, [this] { return m_state->entered; }));
  }
  // Must run before the timer is destroyed, since the callback does not return until it is
  // released. Hence the tests put the blocker in an inner scope.
  ~TimerBlocker() {
    std::scoped_lock lock(m_state->mutex);
    m_state->released = true;
    m_state->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
  };
  std::shared_ptr<State> m_state;
};

struct Firing {
  int tag;
  std::chrono::nanoseconds deadline;
  std::chrono::nanoseconds at;
};

TEST(ThreadTimerTest, FiresInDeadlineOrderNeverBeforeTheDeadline) {
  ThreadTimer timer(32, ThreadPriority::Normal);
  std::mutex mutex;
  std::vector<Firing> fired;
  // [GIVEN] requests made out of order while the timer thread is busy; tags 3 and 4
  // share a deadline, 5 is already due.
  const std::vector<std::pair<int, std::chrono::nanoseconds>> plan = {{3, 3ms}, {1, 1ms}, {5, -1ms},
                                                                      {2, 2ms}, {4, 3ms}, {0, 0ms}};
  {
    TimerBlocker blocker(timer);
    // With offsets from -1 to 3 ms, the deadlines lie 1 to 5 ms after this clock reading.
    const auto base = timer.Now() + 2ms;
    for (const auto& [tag, offset] : plan) {
      const auto deadline = base + offset;
      // The deadline is copied into the callback because the loop variable is gone by the time it
      // runs.
      ASSERT_NE(0u, timer.SetOneShotAt(deadline, [&, tag = tag, deadline] {
        std::scoped_lock lock(mutex);
        fired.push_back({tag, deadline, MonotonicNow()});
      }));
    }
  }
  // [THEN] they run by deadline, equal deadlines in request order, none early.
  ASSERT_TRUE(Eventually([&] {
    std::scoped_lock lock(mutex);
    return fired.size() == plan.size();
  }));
  // Sorted by offset: -1, 0, 1, 2, 3, 3. Tag 3 comes before 4 because it was requested first.
  const std::vector<int> expectedOrder = {5, 0, 1, 2, 3, 4};
  // Needs no lock: all six callbacks have added their entry, so nothing writes to the list any
  // more.
  for (size_t i = 0; i < fired.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expectedOrder[i], fired[i].tag);
    EXPECT_GE(fired[i].at, fired[i].deadline);
  }
}

TEST(ThreadTimerTest, CancelledRequestNeverRunsAndLaterOnesStillDo) {
  ThreadTimer timer(32, ThreadPriority::Normal);
  std::atomic<bool> cancelledRan{false};
  std::atomic<bool> laterRan{false};
  TimerId cancelled = 0;
  {
    TimerBlocker blocker(timer);
    cancelled = timer.SetOneShot(1ms, [&] { cancelledRan = true; });
    timer.SetOneShot(2ms, [&] { laterRan = true; });
    EXPECT_TRUE(timer.Cancel(cancelled));
    // The first Cancel removed the request, so the second finds nothing to cancel.
    EXPECT_FALSE(timer.Cancel(cancelled));
  }
  // The later request is due 1 ms or more after the cancelled one, so once it has run, the
  // cancelled one has had its turn.
  ASSERT_TRUE(Eventually([&] { return laterRan.load(); }));
  EXPECT_FALSE(cancelledRan);
}

TEST(ThreadTimerTest, CancelWaitsForTheRunningCallback) {
  ThreadTimer timer(32, ThreadPriority::Normal);
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool cancelCalled = false;
  bool cancelReturned = false;
  bool returnedWhileRunning = false;
  std::atomic<TimerId> id{0};
  // The callback stays inside until Cancel is about to be called, then gives it 50 ms to return
  // too early. The wait frees the mutex, so an early return could be recorded; a timeout yields
  // false, the wanted result.
  id = timer.SetOneShot(0ns, [&] {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return cancelCalled; });
    // A Cancel that returned now would have let the owner go while we still run.
    returnedWhileRunning = changed.wait_for(lock, 50ms, [&] { return cancelReturned; });
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kDeadline, [&] { return entered; }));
  }
  // Starts as the opposite of the expected value, so only a real result from Cancel can satisfy
  // the check.
  bool cancelResult = true;
  std::thread canceller([&] {
    {
      std::scoped_lock lock(mutex);
      cancelCalled = true;
      changed.notify_all();
    }
    // Called without the mutex: Cancel blocks until the callback ends, and the callback needs the
    // mutex to leave its wait.
    cancelResult = timer.Cancel(id);
    std::scoped_lock lock(mutex);
    cancelReturned = true;
    changed.notify_all();
  });
  canceller.join();
  EXPECT_FALSE(cancelResult);
  EXPECT_FALSE(returnedWhileRunning);
}

TEST(ThreadTimerTest, CancelFromInsideACallbackDoesNotWait) {
  ThreadTimer timer(32, ThreadPriority::Normal);
  std::atomic<bool> otherRan{false};
  std::atomic<bool> done{false};
  bool selfCancel = true;
  bool otherCancel = false;
  {
    TimerBlocker blocker(timer);
    const TimerId other = timer.SetOneShot(1h, [&] { otherRan = true; });
    // The id is known only once SetOneShot returns, so the callback reads it through this shared
    // value. The blocker keeps the callback from running before the id is stored.
    auto self = std::make_shared<TimerId>(0);
    *self = timer.SetOneShot(0ns, [&, self, other] {
      selfCancel = timer.Cancel(*self);
      otherCancel = timer.Cancel(other);
      done = true;
    });
  }
  ASSERT_TRUE(Eventually([&] { return done.load(); }));
  // A callback that is already running is no longer pending, so cancelling itself reports false;
  // the one-hour request still was, so it reports true.
  EXPECT_FALSE(selfCancel);
  EXPECT_TRUE(otherCancel);
  EXPECT_FALSE(otherRan);
}

TEST(ThreadTimerTest, DestroyingNeverHangsAndDropsPendingRequests) {
  std::atomic<int> pendingRan{0};
  auto loop = std::async(std::launch::async, [&] {
    // The remainders mix the cases: at i = 0 the timer dies with both a pending and an immediate
    // request, at 2 with a pending one, at 3 with an immediate one, at 1 with none.
    for (int i = 0; i < 200; ++i) {
      ThreadTimer timer(4, ThreadPriority::Normal);
      if (i % 2 == 0) {
        timer.SetOneShot(1h, [&] { ++pendingRan; });
      }
      if (i % 3 == 0) {
        timer.SetOneShot(0ns, [] {});
      }
    }
  });
  ASSERT_EQ(std::future_status::ready, loop.wait_for(kDeadline));
  EXPECT_EQ(0, pendingRan);
}

TEST(ThreadTimerTest, RefusesRequestsBeyondItsCapacity) {
  ThreadTimer timer(2, ThreadPriority::Normal);
  // One hour keeps both slots taken for the whole test. The third request gets id 0, which means
  // refused, until Cancel frees a slot.
  const TimerId first = timer.SetOneShot(1h, [] {});
  EXPECT_NE(0u, first);
  EXPECT_NE(0u, timer.SetOneShot(1h, [] {}));
  EXPECT_EQ(0u, timer.SetOneShot(1h, [] {}));
  EXPECT_TRUE(timer.Cancel(first));
  EXPECT_NE(0u, timer.SetOneShot(1h, [] {}));
}

TEST(ThreadTimerTest, ThrowingCallbackIsLoggedAndTheTimerGoesOn) {
  qarn::test::LogCapture log;
  ThreadTimer timer(32, ThreadPriority::Normal);
  std::atomic<bool> laterRan{false};
  timer.SetOneShot(0ns, [] { throw std::runtime_error("clock step failed"); });
  // Due after the throwing callback, so its running shows that the timer thread survived the
  // exception.
  timer.SetOneShot(1ms, [&] { laterRan = true; });
  ASSERT_TRUE(Eventually([&] { return laterRan.load(); }));
  EXPECT_TRUE(log.Contains("clock step failed"));
}

TEST(ThreadTimerTest, PeriodRequestsOutsideTheRangeAreRefused) {
  ThreadTimer timer(1, ThreadPriority::Normal);
  // Both ends of the accepted range, 1 and 1000 ms, with the nearest value outside each.
  const std::vector<std::pair<unsigned, Result>> cases = {
      {0, kTimerNoCanDo}, {1, kNoError}, {1000, kNoError}, {1001, kTimerNoCanDo}};
  for (const auto& [ms, expected] : cases) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(expected, timer.BeginPeriod(ms));
    EXPECT_EQ(expected, timer.EndPeriod(ms));
  }
  EXPECT_GT(timer.Resolution().count(), 0);
  EXPECT_LE(timer.Resolution(), 1ms);
}

// The MIDI clock's pattern: each callback arms the next one from its own deadline.
TEST(ManualTimerTest, RunsDueCallbacksInOrderAsTimeIsAdvanced) {
  ManualTimer timer;
  const auto start = timer.Now();
  std::vector<std::chrono::nanoseconds> firedAt;
  // Holds itself by reference so that it can arm itself again; it stops after the fourth run.
  // Now() must give the callback's own deadline here: if it gave the end of the Advance, the steps
  // would not land 20 ms apart.
  std::function<void()> step = [&] {
    firedAt.push_back(timer.Now());
    if (firedAt.size() < 4) {
      timer.SetOneShot(20ms, step);
    }
  };
  timer.SetOneShot(20ms, step);
  // Falls inside the second Advance, which covers 19 to 60 ms, so it would run there if Cancel had
  // not removed it.
  const TimerId cancelled = timer.SetOneShot(50ms, [] { FAIL() << "cancelled request ran"; });
  EXPECT_TRUE(timer.Cancel(cancelled));

  EXPECT_EQ(0u, timer.Advance(19ms));
  EXPECT_EQ(3u, timer.Advance(41ms));  // due at 20, 40, 60
  EXPECT_EQ(start + 60ms, timer.Now());
  ASSERT_EQ(1u, timer.Pending().size());
  EXPECT_EQ(start + 80ms, timer.Pending()[0].deadline);
  // Runs the step due at 80 ms, the fourth, which arms nothing more; the next call therefore finds
  // nothing to fire.
  EXPECT_TRUE(timer.FireNext());
  EXPECT_FALSE(timer.FireNext());

  const std::vector<std::chrono::nanoseconds> expected = {start + 20ms, start + 40ms, start + 60ms, start + 80ms};
  EXPECT_EQ(expected, firedAt);
  const auto history = timer.History();
  // Four steps and the cancelled request, which stays in the history at index 1.
  ASSERT_EQ(5u, history.size());
  EXPECT_EQ(start + 20ms, history[2].requestedAt);  // the second step, armed by the first
}

TEST(ManualTimerTest, SwitchesRefuseRequestsAndFailPeriods) {
  ManualTimer timer;
  timer.SetRefuseRequests(true);
  EXPECT_EQ(0u, timer.SetOneShot(1ms, [] {}));
  timer.SetPeriodResult(kTimerNoCanDo);
  EXPECT_EQ(kTimerNoCanDo, timer.BeginPeriod(1));
  EXPECT_EQ(kTimerNoCanDo, timer.EndPeriod(1));
  // Failed calls are counted too.
  EXPECT_EQ(1, timer.BeginPeriodCount());
  EXPECT_EQ(1, timer.EndPeriodCount());
}

TEST(ManualTimerTest, CancelFromAnotherThreadWaitsForTheRunningCallback) {
  ManualTimer timer;
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  const TimerId id = timer.SetOneShot(1ms, [&] {
    entered.set_value();
    release.get_future().wait();
    finished = true;
  });
  // Advance needs a thread of its own, because the callback it runs blocks until release is set.
  auto firing = std::async(std::launch::async, [&] { timer.Advance(1ms); });
  entered.get_future().wait();
  auto cancelling = std::async(std::launch::async, [&] {
    timer.Cancel(id);
    return finished.load();
  });
  // Cancel must still be waiting at this point. The callback sets finished as its last act, so a
  // true result below means Cancel outlasted it.
  EXPECT_EQ(std::future_status::timeout, cancelling.wait_for(20ms));
  release.set_value();
  EXPECT_TRUE(cancelling.get());
  firing.get();
}

}  // namespace
}  // namespace qarn::mme
