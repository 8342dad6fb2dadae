#include "player_core/future_status_flow_control_updates.h"

#include "core/notify/gui_dispatcher.h"

namespace gui {

namespace {

const StatusFlowControl kCaesuraZero("Caesura", 0);

}  // namespace

void FutureStatusFlowControlUpdates::AddFutureStatusFlowControl(const std::string& type, int count, uint32_t tick) {
  std::scoped_lock lock(m_mutex);
  if (m_lastAddedTick && tick < *m_lastAddedTick)
    ++m_addPass;
  m_lastAddedTick = tick;
  const Key key{m_addPass, tick};
  const StatusFlowControl status(type, count);
  bool keepCaesura = false;
  if (m_addPass == m_sendPass && m_lastSentTick && tick <= *m_lastSentTick) {
    // Due where the published playhead already stands (a seek published before the
    // show control scheduled its start): told at once, not when the playhead moves
    // on. Only a caesura told at the tick still wins there.
    keepCaesura = (m_caesuraKept && tick == m_caesuraKeptTick) || m_caesuraSentAt == tick;
    if (!keepCaesura) {
      status.Send();
      return;
    }
  } else {
    const auto found = m_updates.find(key);
    keepCaesura = found != m_updates.end() && found->second == kCaesuraZero;
  }
  if (keepCaesura) {
    m_caesuraKept = true;
    m_caesuraKeptTick = tick;
  }
  m_updates[key] = status;
}

void FutureStatusFlowControlUpdates::SendUntil(uint32_t tick) {
  std::scoped_lock lock(m_mutex);
  if (m_lastSentTick && tick < *m_lastSentTick) {
    m_lastSentTick.reset();
    const auto next = m_updates.lower_bound(Key{m_sendPass + 1, 0});
    if (next != m_updates.end()) {
      // The playhead has left its pass for the next: what is left of it is never reached.
      m_sendPass = next->first.first;
      m_updates.erase(m_updates.begin(), next);
    }
  }
  if (m_caesuraKept && tick == m_caesuraKeptTick) {
    kCaesuraZero.Send();
    return;
  }
  // What was sent is removed: whatever is left of the pass up to the tick is due,
  // a status that waited behind a caesura among it.
  const auto first = m_updates.lower_bound(Key{m_sendPass, 0});
  const auto last = m_updates.upper_bound(Key{m_sendPass, tick});
  for (auto it = first; it != last; ++it) {
    it->second.Send();
    if (it->second == kCaesuraZero)
      m_caesuraSentAt = it->first.second;
    else
      m_caesuraSentAt.reset();
  }
  m_updates.erase(first, last);
  m_lastSentTick = tick;
}

void FutureStatusFlowControlUpdates::ClearCaesura(uint32_t tick) {
  std::scoped_lock lock(m_mutex);
  m_caesuraKept = false;
  m_caesuraSentAt.reset();
  if (tick == 0)
    return;
  for (auto it = m_updates.begin(); it != m_updates.end();) {
    if (it->first.second == tick && it->second == kCaesuraZero)
      it = m_updates.erase(it);
    else
      ++it;
  }
}

void FutureStatusFlowControlUpdates::ClearFutureUpdates() {
  std::scoped_lock lock(m_mutex);
  m_updates.clear();
  m_lastSentTick.reset();
  m_lastAddedTick.reset();
  m_caesuraSentAt.reset();
  m_sendPass = m_addPass;
}

std::map<uint32_t, StatusFlowControl> FutureStatusFlowControlUpdates::GetPending() const {
  std::scoped_lock lock(m_mutex);
  std::map<uint32_t, StatusFlowControl> pending;
  for (const auto& [key, status] : m_updates)
    pending.insert_or_assign(key.second, status);
  return pending;
}

}  // namespace gui
