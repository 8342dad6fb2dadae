#pragma once
// The clock that paces the null and WAV-capture backends. The monotonic clock is
// the system's; the manual clock stands still until a test moves it, so a test
// decides exactly how much audio has been "played".

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace qarn::dsound {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::nanoseconds Now() const = 0;
  // With `lock` held on `wake`'s mutex: waits until `done()` or Now() >= deadline.
  // Whoever changes what `done` reads notifies `wake`.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         std::chrono::nanoseconds deadline, const std::function<bool()>& done) = 0;
  // A waiter's condition is notified whenever the clock moves by itself being moved
  // (the manual clock); the monotonic clock needs no registration.
  virtual void AddWaiter(std::mutex* /*mutex*/, std::condition_variable* /*wake*/) {}
  virtual void RemoveWaiter(std::condition_variable* /*wake*/) {}
};

// CLOCK_MONOTONIC.
class MonotonicClock : public Clock {
 public:
  std::chrono::nanoseconds Now() const override;
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::chrono::nanoseconds deadline,
                 const std::function<bool()>& done) override;
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(std::chrono::nanoseconds start = std::chrono::seconds(1)) : m_now(start) {}
  std::chrono::nanoseconds Now() const override;
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::chrono::nanoseconds deadline,
                 const std::function<bool()>& done) override;
  void AddWaiter(std::mutex* mutex, std::condition_variable* wake) override;
  void RemoveWaiter(std::condition_variable* wake) override;

  // Moves time on and wakes every waiter. The paced work then runs on the waiters'
  // threads; tests wait for its result with a deadline.
  void Advance(std::chrono::nanoseconds step);

 private:
  mutable std::mutex m_mutex;
  std::chrono::nanoseconds m_now;
  std::mutex m_waitersMutex;
  std::vector<std::pair<std::mutex*, std::condition_variable*>> m_waiters;
};

}  // namespace qarn::dsound
