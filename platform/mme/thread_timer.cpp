/*
 * Runs one-shot callbacks at absolute monotonic times on a single thread. Callers fill or clear
 * slots under m_mutex and raise m_generation, which wakes Run_ to pick the earliest request again.
 * Run_ releases the lock around each callback, so a callback may itself schedule or cancel. While
 * it runs, m_runningId names it, and Cancel from another thread waits for that mark to go away.
 */
#include "platform/mme/thread_timer.h"

#include <sys/prctl.h>
#include <time.h>

#include <exception>

#include "kit/logging.h"
#include "kit/thread_names.h"

namespace qarn::mme {

namespace {

// The thread waits on its condition until this close to a deadline, then sleeps the
// rest with clock_nanosleep. A request or stop arriving inside this window waits at
// most this long to be seen.
constexpr std::chrono::microseconds kFineWindow{200};

std::chrono::steady_clock::time_point SteadyAt(std::chrono::nanoseconds monotonic) {
  // steady_clock is CLOCK_MONOTONIC in this standard library.
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(monotonic));
}

bool PeriodInRange(unsigned milliseconds) { return milliseconds >= 1 && milliseconds <= 1000; }

}  // namespace

// Returns only after Run_ has stored m_threadId, which Cancel needs to recognise a call made from
// a callback.
ThreadTimer::ThreadTimer(std::size_t capacity, ThreadPriority priority, std::string threadName)
    : m_slots(capacity), m_priority(priority), m_threadName(std::move(threadName)) {
  m_thread = std::thread([this] { Run_(); });
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_threadId != std::thread::id(); });
}

ThreadTimer::~ThreadTimer() {
  // Outlives the lock and the join below, so captured objects are destroyed without m_mutex held.
  std::vector<Callback> dropped;
  {
    std::scoped_lock lock(m_mutex);
    m_stop = true;
    for (Slot& slot : m_slots) {
      if (slot.id != 0) {
        dropped.push_back(std::move(slot.callback));
        slot.id = 0;
      }
    }
  }
  m_changed.notify_all();
  m_thread.join();
}

TimerId ThreadTimer::SetOneShotAt(std::chrono::nanoseconds deadline, Callback callback) {
  if (!callback) {
    return 0;
  }
  {
    std::scoped_lock lock(m_mutex);
    if (m_stop) {
      return 0;
    }
    for (Slot& slot : m_slots) {
      if (slot.id == 0) {
        // Ids start at 1, because 0 marks a free slot and also reports a refused request.
        slot.id = m_nextId++;
        slot.order = m_nextOrder++;
        slot.deadline = deadline;
        slot.callback = std::move(callback);
        ++m_generation;
        m_changed.notify_all();
        return slot.id;
      }
    }
  }
  return 0;
}

bool ThreadTimer::Cancel(TimerId id) {
  if (id == 0) {
    return false;
  }
  Callback dropped;  // destroyed after the lock is released: its captures are the caller's
  std::unique_lock lock(m_mutex);
  for (Slot& slot : m_slots) {
    if (slot.id == id) {
      dropped = std::move(slot.callback);
      slot.id = 0;
      ++m_generation;
      m_changed.notify_all();
      return true;
    }
  }
  // The callback has already started, so the result is false even after waiting for it to end. The
  // timer's own thread is excepted: a callback cancelling itself would wait forever.
  if (m_runningId == id && std::this_thread::get_id() != m_threadId) {
    m_changed.wait(lock, [&] { return m_runningId != id; });
  }
  return false;
}

Result ThreadTimer::BeginPeriod(unsigned milliseconds) {
  return PeriodInRange(milliseconds) ? kNoError : kTimerNoCanDo;
}

Result ThreadTimer::EndPeriod(unsigned milliseconds) { return PeriodInRange(milliseconds) ? kNoError : kTimerNoCanDo; }

std::chrono::nanoseconds ThreadTimer::Now() const { return MonotonicNow(); }

std::chrono::nanoseconds ThreadTimer::Resolution() const {
  timespec resolution{};
  clock_getres(CLOCK_MONOTONIC, &resolution);
  return std::chrono::seconds(resolution.tv_sec) + std::chrono::nanoseconds(resolution.tv_nsec);
}

ThreadTimer::Slot* ThreadTimer::Earliest_() {
  Slot* earliest = nullptr;
  for (Slot& slot : m_slots) {
    if (slot.id != 0 && (earliest == nullptr || slot.deadline < earliest->deadline ||
                         (slot.deadline == earliest->deadline && slot.order < earliest->order))) {
      earliest = &slot;
    }
  }
  return earliest;
}

void ThreadTimer::Run_() {
  kit::threadNames.SetNameOfCurrentThread(m_threadName);
  SetCurrentThreadPriority(m_priority);
  // Wake-ups as close to the deadline as the kernel allows.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  std::unique_lock lock(m_mutex);
  m_threadId = std::this_thread::get_id();
  m_changed.notify_all();
  while (!m_stop) {
    Slot* next = Earliest_();
    if (next == nullptr) {
      const std::uint64_t seen = m_generation;
      m_changed.wait(lock, [&] { return m_stop || m_generation != seen; });
      continue;
    }
    const std::chrono::nanoseconds deadline = next->deadline;
    const std::chrono::nanoseconds now = MonotonicNow();
    // A deadline 5 ms away gives a wait of about 4.8 ms that any change can interrupt; the last
    // 200 µs are then slept through below.
    if (deadline - now > kFineWindow) {
      const std::uint64_t seen = m_generation;
      m_changed.wait_until(lock, SteadyAt(deadline - kFineWindow), [&] { return m_stop || m_generation != seen; });
      continue;
    }
    if (deadline > now) {
      // Short enough to sleep through; a cancel meanwhile is seen on re-checking.
      lock.unlock();
      SleepUntil(deadline);
      lock.lock();
      // The lock was released, so next may have been cancelled or reused and has to be looked up
      // again.
      continue;
    }
    // Frees the slot before the call, so a callback can schedule its successor even when the table
    // was full.
    const TimerId id = next->id;
    Callback callback = std::move(next->callback);
    next->id = 0;
    m_runningId = id;
    lock.unlock();
    try {
      callback();
    } catch (const std::exception& error) {
      kit::LogException(error.what(), __FILE__, __LINE__);
    } catch (...) {
      kit::LogException("Unknown exception.", __FILE__, __LINE__);
    }
    // Destroys the captures before m_runningId is cleared, so a waiting Cancel returns only when
    // nothing of the callback is left.
    callback = nullptr;
    lock.lock();
    m_runningId = 0;
    m_changed.notify_all();
  }
}

}  // namespace qarn::mme
