#pragma once
// One entry of a song's tempo map for pre-rendered audio: the seconds per tick in
// force from its tick on and the content frame at which that tick lies.

#include <cstdint>

class CombinedTempo {
 public:
  int64_t Samples() const { return m_samples; }
  void Samples(int64_t samples) { m_samples = samples; }
  double TempoScale() const { return m_tempoScale; }
  void TempoScale(double scale) {
    m_tempoScale = scale;
    m_hasTempoScale = true;
  }
  double TickTime() const { return m_tickTime; }
  void TickTime(double seconds) {
    m_tickTime = seconds;
    m_hasTickTime = true;
  }
  bool HasTempoScale() const { return m_hasTempoScale; }
  bool HasTickTime() const { return m_hasTickTime; }
  double SecondsPerTick() const { return m_tickTime / m_tempoScale; }

 private:
  bool m_hasTempoScale = false;
  bool m_hasTickTime = false;
  int64_t m_samples = 0;
  double m_tempoScale = 1.0;
  double m_tickTime = 0.001;
};
