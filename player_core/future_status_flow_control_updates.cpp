#include "player_core/future_status_flow_control_updates.h"

#include "core/notify/gui_dispatcher.h"

namespace gui {

namespace {

const StatusFlowControl kCaesuraZero("Caesura", 0);

}  // namespace

void FutureStatusFlowControlUpdates::AddFutureStatusFlowControl(const std::string& type, int count, uint32_t tick) {
  std::scoped_lock lock(m_mutex);
  const auto found = m_updates.find(tick);
  if (found != m_updates.end() && found->second == kCaesuraZero) {
    m_caesuraKept = true;
    m_caesuraKeptTick = tick;
  }
  m_updates[tick] = StatusFlowControl(type, count);
}

void FutureStatusFlowControlUpdates::SendUntil(uint32_t tick) {
  std::scoped_lock lock(m_mutex);
  if (m_lastSentTick && tick < *m_lastSentTick)
    m_lastSentTick.reset();
  if (m_caesuraKept && tick == m_caesuraKeptTick) {
    kCaesuraZero.Send();
    return;
  }
  auto first = m_lastSentTick ? m_updates.upper_bound(*m_lastSentTick) : m_updates.begin();
  const auto last = m_updates.upper_bound(tick);
  for (auto it = first; it != last; ++it)
    it->second.Send();
  m_updates.erase(first, last);
  m_lastSentTick = tick;
}

void FutureStatusFlowControlUpdates::ClearCaesura(uint32_t tick) {
  std::scoped_lock lock(m_mutex);
  m_caesuraKept = false;
  if (tick == 0)
    return;
  const auto found = m_updates.find(tick);
  if (found != m_updates.end() && found->second == kCaesuraZero)
    m_updates.erase(found);
}

void FutureStatusFlowControlUpdates::ClearFutureUpdates() {
  std::scoped_lock lock(m_mutex);
  m_updates.clear();
  m_lastSentTick.reset();
}

std::map<uint32_t, StatusFlowControl> FutureStatusFlowControlUpdates::GetPending() const {
  std::scoped_lock lock(m_mutex);
  return m_updates;
}

}  // namespace gui
