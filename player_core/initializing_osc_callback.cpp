/*
 * Holds the OSC cues that arrive before a real sender is installed and refuses to execute one
 * directly.
 */
#include "player_core/initializing_osc_callback.h"

#include <stdexcept>

#include "kit/cout_buffer.h"

void InitializingOscCallback::ExecuteEvent(const CL::Osc&, unsigned) {
  throw std::runtime_error("Osc command is not supported during initialization");
}

void InitializingOscCallback::EnqueueEvent(const CL::Osc& cue, unsigned delayMilliseconds) {
  // With 256 cues held, the oldest leaves before the new one is appended, so the list stays at
  // 256.
  if (m_events.size() >= max_buffered) {
    m_events.pop_front();
    if (!m_warnedDrop) {
      m_warnedDrop = true;
      kit::CoutBuffer out;
      out << "WARNING: no OSC sender installed; keeping only the newest " << max_buffered << " OSC cues" << kit::endl;
    }
  }
  m_events.emplace_back(cue, delayMilliseconds);
}
