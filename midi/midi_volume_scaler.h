#pragma once
// Per-track volume trims (percent, at most 127) applied to controller-7 values, and
// the tracks whose trim changed since they were last collected, so that their volume
// can be re-sent. A track without a trim plays at its own volume (100 percent).
//
// Thread-safe: the user interface changes trims while the queue thread reads them.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

class MidiVolumeScaler {
 public:
  static constexpr unsigned char unity = 100;

  void SetTrackTrim(unsigned short track, unsigned char trim);
  void SetAllTracksTrim(const std::map<unsigned short, unsigned char>& trims);
  unsigned char GetScale(unsigned short track);
  // min(127, trim × value / 100).
  unsigned char GetScaledMidiValue(unsigned short track, unsigned char value);
  bool GetHasRecentlyAffectedTrackIds();
  // The tracks whose trim changed since the last call; the set is emptied.
  std::set<unsigned short> GetRecentlyAffectedTrackIds();

 private:
  // Recursive: SetAllTracksTrim goes through SetTrackTrim.
  std::recursive_mutex m_lock;
  std::map<unsigned short, uint16_t> m_trims;
  std::set<unsigned short> m_recentlyAffected;
};
