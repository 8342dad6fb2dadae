#pragma once
// Flow-control statuses the show control schedules for a tick, sent once the
// published playhead reaches that tick. "Caesura" with count 0 wins over a later
// status scheduled for the same tick while the playhead stands there.
//
// "Nothing sent yet" is kept apart from tick 0, so that a status scheduled at a
// song's first tick (a vamp at the start) is sent. Has its own mutex; sends on
// notify::guiDispatcher while holding it, so statuses go out in tick order.
//
// Statuses are scheduled as the show control fills ahead of the published playhead.
// A status scheduled below the last one (the fill jumped back: a vamp's or repeat's
// next pass) starts a new pass, kept apart from the pass still being published: the
// passes cover the same ticks, and the next pass's statuses must neither replace the
// statuses of the pass the playhead is still in nor be sent before the playhead
// jumps back too. A seek clears everything (ClearFutureUpdates).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "player_core/status_flow_control.h"

namespace gui {

class FutureStatusFlowControlUpdates {
 public:
  // A status of the playhead's pass at or before the tick last sent is sent at once.
  void AddFutureStatusFlowControl(const std::string& type, int count, uint32_t tick);
  // Sends, in tick order, every entry of the playhead's pass after the last sent tick
  // up to the tick, and removes them. A tick below the last sent one (playback jumped
  // back) starts afresh: in the next pass, dropping what is left of this one, when the
  // next is scheduled already; otherwise in this pass.
  void SendUntil(uint32_t tick);
  // Forgets the kept caesura; removes a ("Caesura", 0) entry at a tick other than 0.
  void ClearCaesura(uint32_t tick);
  void ClearFutureUpdates();
  // The entries waiting, for tests and diagnostics (of a tick scheduled in several
  // passes, the latest).
  std::map<uint32_t, StatusFlowControl> GetPending() const;

 private:
  // Pass, then tick.
  using Key = std::pair<uint32_t, uint32_t>;

  mutable std::mutex m_mutex;
  std::map<Key, StatusFlowControl> m_updates;
  // The pass statuses are scheduled in, the tick last scheduled, and the pass of the
  // published playhead.
  uint32_t m_addPass = 0;
  std::optional<uint32_t> m_lastAddedTick;
  uint32_t m_sendPass = 0;
  bool m_caesuraKept = false;
  uint32_t m_caesuraKeptTick = 0;
  std::optional<uint32_t> m_lastSentTick;
  // The tick of the last status sent, when it was ("Caesura", 0).
  std::optional<uint32_t> m_caesuraSentAt;
};

}  // namespace gui
