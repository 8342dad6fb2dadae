/*
 * Scales in integer arithmetic and rounds down: 99 at 50 percent gives 49.
 */
#include "midi/midi_scaler.h"

#include <algorithm>

void MidiScaler::SetScale(unsigned char scale) { m_scale = std::min<uint16_t>(scale, 127); }

unsigned char MidiScaler::GetScaledMidiValue(unsigned char value) const {
  return static_cast<unsigned char>(std::min<unsigned>(127, value * m_scale / 100u));
}
