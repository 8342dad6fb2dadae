/*
 * Requests wait in a map sorted by deadline and then by id, so its first entry is the next to fire
 * and equal deadlines fire in request order. Advance and FireNext both go through FireDueUntil_,
 * which moves the clock, takes the entry out and runs its callback without the mutex, so a
 * callback may set or cancel timers. While it runs, the running id and thread are recorded so that
 * Cancel can wait for it from another thread.
 */
#include "platform/mme/manual_timer.h"

namespace qarn::mme {

ManualTimer::ManualTimer(std::chrono::nanoseconds start) : m_now(start) {}

TimerId ManualTimer::SetOneShotAt(std::chrono::nanoseconds deadline, Callback callback) {
  std::scoped_lock lock(m_mutex);
  if (m_refuse || !callback) {
    return 0;
  }
  const TimerId id = m_nextId++;
  m_pending.emplace(Key{deadline, id}, Waiting{m_now, std::move(callback)});
  m_history.push_back({id, m_now, deadline});
  return id;
}

bool ManualTimer::Cancel(TimerId id) {
  // Declared before the lock, so the cancelled callback is destroyed after the mutex is released;
  // destructors of its captured objects may then call this timer.
  Callback dropped;
  std::unique_lock lock(m_mutex);
  for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
    if (it->first.second == id) {
      dropped = std::move(it->second.callback);
      m_pending.erase(it);
      return true;
    }
  }
  // A callback that cancels its own id would wait for itself forever, so the running thread skips
  // the wait. The result is false either way, as the callback had already started.
  if (id != 0 && m_runningId == id && std::this_thread::get_id() != m_runningThread) {
    m_finished.wait(lock, [&] { return m_runningId != id; });
  }
  return false;
}

Result ManualTimer::BeginPeriod(unsigned) {
  std::scoped_lock lock(m_mutex);
  ++m_beginCount;
  return m_periodResult;
}

Result ManualTimer::EndPeriod(unsigned) {
  std::scoped_lock lock(m_mutex);
  ++m_endCount;
  return m_periodResult;
}

std::chrono::nanoseconds ManualTimer::Now() const {
  std::scoped_lock lock(m_mutex);
  return m_now;
}

bool ManualTimer::FireDueUntil_(std::chrono::nanoseconds limit) {
  Callback callback;
  {
    std::scoped_lock lock(m_mutex);
    if (m_pending.empty() || m_pending.begin()->first.first > limit) {
      return false;
    }
    auto next = m_pending.begin();
    // The clock never goes back: with lateness 3, a deadline of 20 moves it from 10 to 23, while a
    // deadline of 5 leaves it at 10.
    if (next->first.first + m_lateness > m_now) {
      m_now = next->first.first + m_lateness;
    }
    m_runningId = next->first.second;
    m_runningThread = std::this_thread::get_id();
    callback = std::move(next->second.callback);
    m_pending.erase(next);
  }
  // Cleared however the callback ends, so a throwing callback cannot leave a
  // canceller waiting.
  struct Finish {
    ManualTimer& timer;
    ~Finish() {
      {
        std::scoped_lock lock(timer.m_mutex);
        timer.m_runningId = 0;
        timer.m_runningThread = {};
      }
      timer.m_finished.notify_all();
    }
  } finish{*this};
  callback();
  return true;
}

std::size_t ManualTimer::Advance(std::chrono::nanoseconds step) {
  std::chrono::nanoseconds target;
  {
    std::scoped_lock lock(m_mutex);
    target = m_now + step;
  }
  std::size_t fired = 0;
  // The limit stays fixed while the queue is looked at afresh each time, so a timer set by a
  // callback also fires in this call if its deadline is within the limit.
  while (FireDueUntil_(target)) {
    ++fired;
  }
  std::scoped_lock lock(m_mutex);
  // Lateness may already have carried time past the target: from 100, a step of 10 with a deadline
  // of 108 and lateness 5 ends at 113, not 110.
  if (m_now < target) {
    m_now = target;
  }
  return fired;
}

bool ManualTimer::FireNext() { return FireDueUntil_(std::chrono::nanoseconds::max()); }

std::vector<ManualTimer::Request> ManualTimer::Pending() const {
  std::scoped_lock lock(m_mutex);
  std::vector<Request> result;
  result.reserve(m_pending.size());
  for (const auto& [key, waiting] : m_pending) {
    result.push_back({key.second, waiting.requestedAt, key.first});
  }
  return result;
}

bool ManualTimer::HasPending() const {
  std::scoped_lock lock(m_mutex);
  return !m_pending.empty();
}

std::vector<ManualTimer::Request> ManualTimer::History() const {
  std::scoped_lock lock(m_mutex);
  return m_history;
}

void ManualTimer::SetRefuseRequests(bool refuse) {
  std::scoped_lock lock(m_mutex);
  m_refuse = refuse;
}

void ManualTimer::SetLateness(std::chrono::nanoseconds lateness) {
  std::scoped_lock lock(m_mutex);
  m_lateness = lateness;
}

void ManualTimer::SetPeriodResult(Result result) {
  std::scoped_lock lock(m_mutex);
  m_periodResult = result;
}

int ManualTimer::BeginPeriodCount() const {
  std::scoped_lock lock(m_mutex);
  return m_beginCount;
}

int ManualTimer::EndPeriodCount() const {
  std::scoped_lock lock(m_mutex);
  return m_endCount;
}

}  // namespace qarn::mme
