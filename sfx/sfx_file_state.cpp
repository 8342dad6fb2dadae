/*
 * Lets the state leave Loading once, for Ready or Failed, and wakes the waiters after releasing
 * the lock they need.
 */
#include "sfx/sfx_file_state.h"

namespace qarn::audio {

bool SfxFileState::SetReady() {
  {
    std::scoped_lock lock(m_mutex);
    if (m_state != State::Loading) {
      return false;
    }
    m_state = State::Ready;
  }
  m_settled.notify_all();
  return true;
}

bool SfxFileState::SetFailed(const std::string& text) {
  {
    std::scoped_lock lock(m_mutex);
    if (m_state != State::Loading) {
      return false;
    }
    m_state = State::Failed;
    // Stored under the same lock as the state, so a caller that sees the failure also finds the
    // text.
    m_error = text;
  }
  m_settled.notify_all();
  return true;
}

bool SfxFileState::IsReady() const {
  std::scoped_lock lock(m_mutex);
  return m_state == State::Ready;
}

bool SfxFileState::IsFailed() const {
  std::scoped_lock lock(m_mutex);
  return m_state == State::Failed;
}

std::string SfxFileState::ErrorText() const {
  std::scoped_lock lock(m_mutex);
  return m_error;
}

bool SfxFileState::WaitUntilSettled(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // The predicate covers a settle that came before the wait and spurious wake-ups; a timeout while
  // still loading gives false.
  return m_settled.wait_for(lock, timeout, [this] { return m_state != State::Loading; });
}

}  // namespace qarn::audio
