#pragma once
// The system's timer: one thread that sleeps until the earliest pending deadline
// (absolute CLOCK_MONOTONIC times, clock_nanosleep for the last stretch) and runs
// each callback on that thread, in deadline order (equal deadlines in request order).
//
// Requests live in a fixed table made at construction, so scheduling from the MIDI
// clock path allocates nothing (a callback small enough for std::function's inline
// storage, such as a lambda holding one pointer, is stored without allocation).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mme/thread_priority.h"
#include "platform/mme/timer.h"

namespace qarn::mme {

class ThreadTimer : public Timer {
 public:
  // `capacity` requests may be pending at once; further requests are refused (id 0).
  explicit ThreadTimer(std::size_t capacity = 32, ThreadPriority priority = ThreadPriority::Highest,
                       std::string threadName = "mme_timer");
  // Pending requests are dropped without running; a running callback is waited for.
  // Must not be called from one of this timer's callbacks.
  ~ThreadTimer() override;
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  TimerId SetOneShotAt(std::chrono::nanoseconds deadline, Callback callback) override;
  bool Cancel(TimerId id) override;
  Result BeginPeriod(unsigned milliseconds) override;
  Result EndPeriod(unsigned milliseconds) override;
  std::chrono::nanoseconds Now() const override;
  std::chrono::nanoseconds Resolution() const override;

 private:
  struct Slot {
    TimerId id = 0;  // 0: free
    std::uint64_t order = 0;
    std::chrono::nanoseconds deadline{0};
    Callback callback;
  };

  void Run_();
  Slot* Earliest_();

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;  // requests changed, a callback ended, or stop
  bool m_stop = false;
  std::uint64_t m_generation = 0;  // bumped on every change the thread must see
  std::vector<Slot> m_slots;
  TimerId m_nextId = 1;
  std::uint64_t m_nextOrder = 0;
  TimerId m_runningId = 0;
  std::thread::id m_threadId;
  const ThreadPriority m_priority;
  const std::string m_threadName;
  std::thread m_thread;
};

}  // namespace qarn::mme
