#pragma once
// The show control's OSC callback until the executable installs its own: it keeps
// the cues that fire meanwhile, so that the show control can replay them into the
// real callback (ShowControl::SetOscCallback). It sends nothing itself.
//
// It keeps the newest 256 cues: with OSC switched off the placeholder stays for the
// whole show, and an unbounded list would grow with every cue the playhead passes.
// The first dropped cue writes one warning line. No lock of its own: it is reached
// only through its show control, under the show control's state lock.

#include <cstddef>
#include <list>
#include <utility>

#include "player_core/player_osc_callback.h"

class InitializingOscCallback : public qarn::PlayerOscCallback {
 public:
  static constexpr std::size_t max_buffered = 256;
  using BufferedCue = std::pair<CL::Osc, unsigned>;

  InitializingOscCallback() = default;
  ~InitializingOscCallback() override = default;

  // Always throws std::runtime_error "Osc command is not supported during initialization".
  void ExecuteEvent(const CL::Osc& cue, unsigned delayMilliseconds) override;
  void EnqueueEvent(const CL::Osc& cue, unsigned delayMilliseconds) override;

  // A copy of the buffered cues with their delays, in arrival order.
  std::list<BufferedCue> GetBufferedEvents() const { return m_events; }

 private:
  std::list<BufferedCue> m_events;
  bool m_warnedDrop = false;
};
