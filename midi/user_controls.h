#pragma once
// The operator's live adjustments on top of the change log: a tempo scale and a
// transposition. Shared by the user-interface, update and MIDI threads, so every
// operation is serialised by one mutex. No bounds are applied here: the tempo
// scale is clamped only where a how-to-play cursor combines it with the change log.

#include <mutex>

class UserControls {
 public:
  UserControls() = default;
  UserControls(const UserControls&) = delete;
  UserControls& operator=(const UserControls&) = delete;

  double GetTempoScale() const;
  void SetTempoScale(double scale);
  // Multiply the scale by 1.01 (0.99) and return the new value; steps multiply, so
  // one step up and one down do not return exactly to where they started.
  double IncreaseTempo();
  double DecreaseTempo();

  int GetTransposition() const;
  void SetTransposition(int semitones);

 private:
  mutable std::mutex m_mutex;
  double m_tempoScale = 1.0;
  int m_transposition = 0;
};
