/*
 * Open, enabled, epoch and runner all change under one mutex, so the check in Run cannot
 * interleave with a change made here.
 */
#include "platform/mme/callback_gate.h"

namespace qarn::mme {

void CallbackGate::SetEnabled(bool enabled) {
  std::scoped_lock lock(m_mutex);
  // Only a change from enabled to disabled counts: an item posted at epoch 0 stays refused after
  // disabling and enabling again, because the gate is then at 1.
  if (m_enabled && !enabled) {
    ++m_epoch;
  }
  m_enabled = enabled;
}

std::uint64_t CallbackGate::Epoch() const {
  std::scoped_lock lock(m_mutex);
  return m_epoch;
}

bool CallbackGate::AcceptingEpoch(std::uint64_t& epoch) const {
  std::scoped_lock lock(m_mutex);
  epoch = m_epoch;
  return m_open && m_enabled;
}

bool CallbackGate::IsOpen() const {
  std::scoped_lock lock(m_mutex);
  return m_open;
}

void CallbackGate::Close() {
  std::scoped_lock lock(m_mutex);
  m_open = false;
}

void CallbackGate::CloseAndWait() {
  std::unique_lock lock(m_mutex);
  m_open = false;
  if (m_runner == std::this_thread::get_id()) {
    return;
  }
  m_idle.wait(lock, [this] { return m_runner == std::thread::id(); });
}

void CallbackGate::Finished_() {
  {
    std::scoped_lock lock(m_mutex);
    m_runner = std::thread::id();
  }
  m_idle.notify_all();
}

}  // namespace qarn::mme
