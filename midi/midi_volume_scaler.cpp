/*
 * Keeps trims and the tracks awaiting a volume re-send under one recursive lock. Setting a trim
 * marks its track, and collecting the marked tracks clears them.
 */
#include "midi/midi_volume_scaler.h"

#include <algorithm>
#include <utility>

void MidiVolumeScaler::SetTrackTrim(unsigned short track, unsigned char trim) {
  std::scoped_lock lock(m_lock);
  m_trims[track] = std::min<uint16_t>(trim, 127);
  m_recentlyAffected.insert(track);
}

// Holding the lock across the loop lets no reader see half of the new trims; tracks absent from
// the map keep theirs.
void MidiVolumeScaler::SetAllTracksTrim(const std::map<unsigned short, unsigned char>& trims) {
  std::scoped_lock lock(m_lock);
  for (const auto& [track, trim] : trims)
    SetTrackTrim(track, trim);
}

unsigned char MidiVolumeScaler::GetScale(unsigned short track) {
  std::scoped_lock lock(m_lock);
  const auto found = m_trims.find(track);
  return static_cast<unsigned char>(found == m_trims.end() ? unity : found->second);
}

// Trim 50 turns 101 into 50 (rounded down); trim 127 turns 127 into 161, capped at 127.
unsigned char MidiVolumeScaler::GetScaledMidiValue(unsigned short track, unsigned char value) {
  std::scoped_lock lock(m_lock);
  return static_cast<unsigned char>(std::min<unsigned>(127, GetScale(track) * unsigned{value} / 100u));
}

bool MidiVolumeScaler::GetHasRecentlyAffectedTrackIds() {
  std::scoped_lock lock(m_lock);
  return !m_recentlyAffected.empty();
}

std::set<unsigned short> MidiVolumeScaler::GetRecentlyAffectedTrackIds() {
  std::scoped_lock lock(m_lock);
  return std::exchange(m_recentlyAffected, {});
}
