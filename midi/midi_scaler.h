#pragma once
// One scale, in percent (at most 127), applied to MIDI data bytes.

#include <cstdint>

class MidiScaler {
 public:
  MidiScaler() = default;

  void SetScale(unsigned char scale);
  // min(127, value × scale / 100).
  unsigned char GetScaledMidiValue(unsigned char value) const;

 private:
  uint16_t m_scale = 100;
};
