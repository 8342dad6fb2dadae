/*
 * Tells the time and puts a paced thread to sleep until a deadline, on system time or on time
 * moved by hand. In both clocks the waiting thread holds its own mutex while its test calls Now().
 * A ManualClock wait has no timeout, so the waiter registers its condition variable through
 * AddWaiter first and Advance wakes it there.
 */
#include "platform/dsound/clock.h"

#include <time.h>

#include <algorithm>

namespace qarn::dsound {

std::chrono::nanoseconds MonotonicClock::Now() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void MonotonicClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                               std::chrono::nanoseconds deadline, const std::function<bool()>& done) {
  // steady_clock is CLOCK_MONOTONIC on Linux, so the deadline converts exactly.
  const auto steadyDeadline =
      std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline));
  wake.wait_until(lock, steadyDeadline, [&] { return done() || Now() >= deadline; });
}

std::chrono::nanoseconds ManualClock::Now() const {
  std::scoped_lock lock(m_mutex);
  return m_now;
}

void ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            std::chrono::nanoseconds deadline, const std::function<bool()>& done) {
  wake.wait(lock, [&] { return done() || Now() >= deadline; });
}

void ManualClock::AddWaiter(std::mutex* mutex, std::condition_variable* wake) {
  std::scoped_lock lock(m_waitersMutex);
  m_waiters.emplace_back(mutex, wake);
}

// Shares m_waitersMutex with Advance, so on return no Advance is still using the condition
// variable and its owner may destroy it.
void ManualClock::RemoveWaiter(std::condition_variable* wake) {
  std::scoped_lock lock(m_waitersMutex);
  std::erase_if(m_waiters, [wake](const auto& waiter) { return waiter.second == wake; });
}

void ManualClock::Advance(std::chrono::nanoseconds step) {
  {
    // Released before the waiters' mutexes are taken: a waiter holds its own mutex when Now() asks
    // for m_mutex, and taking the two in the opposite order could deadlock.
    std::scoped_lock lock(m_mutex);
    m_now += step;
  }
  // Each waiter's mutex is taken before the notify, so a waiter between its test and
  // its wait cannot miss the move.
  std::scoped_lock lock(m_waitersMutex);
  for (auto& [mutex, wake] : m_waiters) {
    { std::scoped_lock waiterLock(*mutex); }
    wake->notify_all();
  }
}

}  // namespace qarn::dsound
