#pragma once
// A timer for tests: time stands still until the test moves it, requests are
// recorded, and due callbacks run on the thread that moves time (never by
// themselves). Cancel keeps the real timer's guarantee, so code that cancels from
// another thread behaves as it would in the program.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mme/timer.h"

namespace qarn::mme {

class ManualTimer : public Timer {
 public:
  struct Request {
    TimerId id = 0;
    std::chrono::nanoseconds requestedAt{0};  // Now() when it was made
    std::chrono::nanoseconds deadline{0};
  };

  explicit ManualTimer(std::chrono::nanoseconds start = std::chrono::seconds(1));
  ManualTimer(const ManualTimer&) = delete;
  ManualTimer& operator=(const ManualTimer&) = delete;

  TimerId SetOneShotAt(std::chrono::nanoseconds deadline, Callback callback) override;
  bool Cancel(TimerId id) override;
  Result BeginPeriod(unsigned milliseconds) override;
  Result EndPeriod(unsigned milliseconds) override;
  std::chrono::nanoseconds Now() const override;
  std::chrono::nanoseconds Resolution() const override { return std::chrono::nanoseconds(1); }

  // Moves time forward by `step`, running every callback that falls due on the way,
  // each with Now() at its deadline (plus the lateness below). Returns how many ran.
  std::size_t Advance(std::chrono::nanoseconds step);
  // Moves time to the earliest pending deadline (if later) and runs that callback.
  // Returns false when nothing is pending.
  bool FireNext();

  // Pending requests in firing order (as many steps as are pending, whatever the
  // history's length), and every request ever made in request order.
  std::vector<Request> Pending() const;
  // Whether any request is pending; what a driving loop asks before each step.
  bool HasPending() const;
  std::vector<Request> History() const;

  // Test switches: refuse new requests (SetOneShotAt returns 0); answer BeginPeriod
  // and EndPeriod with `result`.
  void SetRefuseRequests(bool refuse);
  // Wake-ups come this late: time moves on to deadline + lateness before a due
  // callback runs, as a busy machine delivers them.
  void SetLateness(std::chrono::nanoseconds lateness);
  void SetPeriodResult(Result result);
  // How often BeginPeriod and EndPeriod were called.
  int BeginPeriodCount() const;
  int EndPeriodCount() const;

 private:
  using Key = std::pair<std::chrono::nanoseconds, TimerId>;  // deadline, then request order
  struct Waiting {
    std::chrono::nanoseconds requestedAt{0};
    Callback callback;
  };
  bool FireDueUntil_(std::chrono::nanoseconds limit);

  mutable std::mutex m_mutex;
  std::condition_variable m_finished;
  std::chrono::nanoseconds m_now;
  std::map<Key, Waiting> m_pending;
  std::vector<Request> m_history;
  TimerId m_nextId = 1;
  TimerId m_runningId = 0;
  std::thread::id m_runningThread;
  bool m_refuse = false;
  std::chrono::nanoseconds m_lateness{0};
  Result m_periodResult = kNoError;
  int m_beginCount = 0;
  int m_endCount = 0;
};

}  // namespace qarn::mme
