/*
 * Keeps the raised state, subject and raising thread under one mutex and lets other threads sleep
 * on a condition variable until the state clears. Raises are not counted: a second one replaces
 * subject and raiser, and a single lowering ends both.
 */
#include "kit/flag.h"

namespace kit {

Flag::Flag(std::string name) : m_name(std::move(name)) {}

void Flag::Raise(const std::string& subject) {
  std::scoped_lock lock(m_mutex);
  m_raised = true;
  m_subject = subject;
  m_raiser = std::this_thread::get_id();
}

void Flag::Lower() {
  {
    std::scoped_lock lock(m_mutex);
    m_raised = false;
    m_subject.clear();
    // The empty id matches no running thread, so Wait can test the raiser alone.
    m_raiser = std::thread::id();
  }
  // Every waiter must see the change: waking only one would leave the others
  // blocked for good when several threads wait on the same flag.
  m_lowered.notify_all();
}

void Flag::LowerIfRaised() {
  {
    std::scoped_lock lock(m_mutex);
    if (!m_raised) {
      return;
    }
    m_raised = false;
    m_subject.clear();
    m_raiser = std::thread::id();
  }
  m_lowered.notify_all();
}

void Flag::Wait() {
  std::unique_lock lock(m_mutex);
  if (m_raiser == std::this_thread::get_id()) {
    return;
  }
  // The predicate is checked again after each wake-up, so a spurious one, or a new raise before
  // the waiter runs, keeps it waiting.
  m_lowered.wait(lock, [this] { return !m_raised; });
}

bool Flag::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  if (m_raised && m_raiser == std::this_thread::get_id()) {
    return true;
  }
  return m_lowered.wait_until(lock, deadline, [this] { return !m_raised; });
}

bool Flag::IsRaised() const {
  std::scoped_lock lock(m_mutex);
  return m_raised;
}

std::string Flag::GetSubject() const {
  std::scoped_lock lock(m_mutex);
  return m_subject;
}

Flag::ScopedRaise::ScopedRaise(Flag& flag, const std::string& subject) : m_flag(flag) { m_flag.Raise(subject); }

Flag::ScopedRaise::~ScopedRaise() { m_flag.LowerIfRaised(); }

}  // namespace kit
