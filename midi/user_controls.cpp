/*
 * Each call takes the mutex once. A tempo step multiplies and reads back under the same lock, so
 * concurrent steps are not lost and the caller gets the result of its own step.
 */
#include "midi/user_controls.h"

double UserControls::GetTempoScale() const {
  std::scoped_lock lock(m_mutex);
  return m_tempoScale;
}

void UserControls::SetTempoScale(double scale) {
  std::scoped_lock lock(m_mutex);
  m_tempoScale = scale;
}

double UserControls::IncreaseTempo() {
  std::scoped_lock lock(m_mutex);
  m_tempoScale *= 1.01;
  return m_tempoScale;
}

double UserControls::DecreaseTempo() {
  std::scoped_lock lock(m_mutex);
  m_tempoScale *= 0.99;
  return m_tempoScale;
}

int UserControls::GetTransposition() const {
  std::scoped_lock lock(m_mutex);
  return m_transposition;
}

void UserControls::SetTransposition(int semitones) {
  std::scoped_lock lock(m_mutex);
  m_transposition = semitones;
}
