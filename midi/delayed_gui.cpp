#include "midi/delayed_gui.h"

#include <cmath>

#include "core/qarn_log_exception.h"

DelayedGui::DelayedGui(std::function<void(unsigned int)> callback, double secondsDelay, qarn::mme::Timer& timer)
    : m_callback(std::move(callback)), m_timer(timer), m_secondsDelay(secondsDelay) {
  m_thread = std::thread([this] { RunLoop(); });
}

DelayedGui::~DelayedGui() {
  qarn::mme::TimerId pending = 0;
  {
    std::scoped_lock lock(m_mutex);
    m_run = false;
    pending = m_timerId;
    m_timerId = 0;
    m_count = 0;
  }
  m_waitCondition.notify_all();
  m_deliveredCondition.notify_all();
  m_thread.join();
  // After this no timer callback can run into this object.
  if (pending != 0)
    m_timer.Cancel(pending);
}

void DelayedGui::SignalDelayedCallback(unsigned int tick) {
  const auto now = m_timer.Now();
  {
    std::scoped_lock lock(m_mutex);
    const auto delay = std::chrono::nanoseconds(std::llround(m_secondsDelay * 1e9));
    Push_({tick, now + delay});
    m_wake = true;
  }
  m_waitCondition.notify_one();
}

bool DelayedGui::GetNextTickIndex(unsigned int* tick) {
  std::scoped_lock lock(m_mutex);
  if (m_count == 0)
    return false;
  *tick = Pop_().tick;
  return true;
}

bool DelayedGui::HasScheduledCallbacks() {
  std::scoped_lock lock(m_mutex);
  return m_count != 0;
}

double DelayedGui::GetSecondsDelay() {
  std::scoped_lock lock(m_mutex);
  return m_secondsDelay;
}

void DelayedGui::SetSecondsDelay(double seconds) {
  std::scoped_lock lock(m_mutex);
  m_secondsDelay = seconds;
}

void DelayedGui::Reset() {
  {
    std::scoped_lock lock(m_mutex);
    m_count = 0;
    m_wake = true;
  }
  m_waitCondition.notify_one();
  m_deliveredCondition.notify_all();
}

bool DelayedGui::DeliverAllPending(std::chrono::milliseconds patience, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  const auto delivered = [this] { return !m_run || (!m_delivering && m_count == 0); };
  if (m_deliveredCondition.wait_for(lock, patience, delivered))
    return true;
  m_deliverAll = true;
  m_wake = true;
  m_waitCondition.notify_one();
  const bool done = m_deliveredCondition.wait_for(lock, timeout, delivered);
  m_deliverAll = false;
  return done;
}

bool DelayedGui::WaitUntilDueDelivered(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_deliveredCondition.wait_for(lock, timeout, [this] {
    return !m_run || (!m_delivering && (m_count == 0 || m_queue[m_head].due > m_timer.Now()));
  });
}

void DelayedGui::Push_(const Pending& pending) {
  if (m_count == kCapacity) {
    Pop_();
  }
  m_queue[(m_head + m_count) % kCapacity] = pending;
  ++m_count;
}

DelayedGui::Pending DelayedGui::Pop_() {
  const Pending front = m_queue[m_head];
  m_head = (m_head + 1) % kCapacity;
  --m_count;
  return front;
}

void DelayedGui::OnTimer_(std::uint64_t request) {
  // Notified under the lock; the request's id stays recorded until the thread has
  // cancelled it, so the destructor can wait for this callback to finish.
  std::scoped_lock lock(m_mutex);
  if (request == m_timerRequest)
    m_timerFired = true;
  m_wake = true;
  m_waitCondition.notify_one();
}

void DelayedGui::RunLoop() {
  std::unique_lock lock(m_mutex);
  while (m_run) {
    if (m_count == 0) {
      m_waitCondition.wait(lock, [this] { return !m_run || m_count != 0; });
      continue;
    }
    const auto due = m_queue[m_head].due;
    if (m_deliverAll || m_timer.Now() >= due) {
      const unsigned int tick = Pop_().tick;
      m_delivering = true;
      lock.unlock();
      try {
        m_callback(tick);
      } catch (...) {
        QarnLogCurrentException(__FILE__, __LINE__);
      }
      lock.lock();
      m_delivering = false;
      m_deliveredCondition.notify_all();
      continue;
    }
    if (m_timerId != 0 && (m_timerFired || m_timerDue != due)) {
      // A request that has fired, or one for another tick (dropped by Reset, or later
      // than this one after a shorter delay was set). It is forgotten only after
      // Cancel, outside the lock its callback takes, has made sure it is not running.
      const auto stale = m_timerId;
      m_timerId = 0;
      m_timerFired = false;
      ++m_timerRequest;
      lock.unlock();
      m_timer.Cancel(stale);
      lock.lock();
      continue;
    }
    if (m_timerId == 0) {
      const std::uint64_t request = ++m_timerRequest;
      m_timerDue = due;
      m_timerId = m_timer.SetOneShotAt(due, [this, request] { OnTimer_(request); });
      if (m_timerId == 0) {
        // The timer is full: look again shortly rather than wait for nothing.
        m_waitCondition.wait_for(lock, std::chrono::milliseconds(1));
        continue;
      }
    }
    m_waitCondition.wait(lock, [this] { return !m_run || m_wake; });
    m_wake = false;
  }
}
