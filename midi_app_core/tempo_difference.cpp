/*
 * Keeps the latest target and actual tempo, whether they come from the callback dispatcher or a
 * direct call, and sends rounded figures to the user interface. Each setter holds the mutex from
 * the store to its last send, so updates from two threads do not mix. The mutex is not recursive,
 * so nothing run within a send may call back into this object on the same thread.
 */
#include "midi_app_core/tempo_difference.h"

#include <cmath>

#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/notify/names.h"

TempoDifference::TempoDifference() {
  notify::callbackDispatcher.AddCallback(this, notify::names::reportTargetTempo,
                                         [this](const double& bpm) { SetTargetBpm(bpm); });
  notify::callbackDispatcher.AddCallback(this, notify::names::reportActualTempo,
                                         [this](const double& bpm) { SetActualBpm(bpm); });
}

// The registered lambdas hold this object's address, so they must be removed before it goes.
TempoDifference::~TempoDifference() { notify::callbackDispatcher.RemoveCallbacksForTarget(this); }

int TempoDifference::Round(double value) { return static_cast<int>(std::round(value)); }

void TempoDifference::SetTargetBpm(double bpm) {
  std::scoped_lock lock(m_mutex);
  m_targetBpm = bpm;
  notify::guiDispatcher.SendStatusTargetTempo(Round(bpm));
  CalculateAndSendError();
}

void TempoDifference::SetActualBpm(double bpm) {
  std::scoped_lock lock(m_mutex);
  m_actualBpm = bpm;
  CalculateAndSendError();
  notify::guiDispatcher.SendStatusActualTempo(Round(bpm));
  CalculateAndSendError();
}

double TempoDifference::GetTargetBpm() {
  std::scoped_lock lock(m_mutex);
  return m_targetBpm;
}

double TempoDifference::GetActualBpm() {
  std::scoped_lock lock(m_mutex);
  return m_actualBpm;
}

// Call with m_mutex held; locking it here would deadlock the setters.
void TempoDifference::CalculateAndSendError() {
  // No target (0, or not a number) gives no difference to show.
  if (!(m_targetBpm != 0.0) || !std::isfinite(m_targetBpm))
    return;
  // A target of 120 and an actual 126 give 6 * 100 / 120 = 5; an actual 114 gives -5.
  const double difference = (m_actualBpm - m_targetBpm) * 100.0 / m_targetBpm;
  if (!std::isfinite(difference))
    return;
  notify::guiDispatcher.SendStatusTempoDifference(Round(difference));
}
