#pragma once
// Flow-control statuses the show control schedules for a tick, sent once the
// published playhead reaches that tick. "Caesura" with count 0 wins over a later
// status scheduled for the same tick while the playhead stands there.
//
// "Nothing sent yet" is kept apart from tick 0, so that a status scheduled at a
// song's first tick (a vamp at the start) is sent. Has its own mutex; sends on
// notify::guiDispatcher while holding it, so statuses go out in tick order.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "player_core/status_flow_control.h"

namespace gui {

class FutureStatusFlowControlUpdates {
 public:
  void AddFutureStatusFlowControl(const std::string& type, int count, uint32_t tick);
  // Sends, in tick order, every entry after the last sent tick up to the tick, and
  // removes them. A tick below the last sent one (playback jumped back) starts afresh.
  void SendUntil(uint32_t tick);
  // Forgets the kept caesura; removes a ("Caesura", 0) entry at a tick other than 0.
  void ClearCaesura(uint32_t tick);
  void ClearFutureUpdates();
  // The entries waiting, for tests and diagnostics.
  std::map<uint32_t, StatusFlowControl> GetPending() const;

 private:
  mutable std::mutex m_mutex;
  std::map<uint32_t, StatusFlowControl> m_updates;
  bool m_caesuraKept = false;
  uint32_t m_caesuraKeptTick = 0;
  std::optional<uint32_t> m_lastSentTick;
};

}  // namespace gui
