#pragma once
// One three-byte MIDI input message.

#include <cstdint>

struct MIDIMessage {
  // Message kind in the high nibble, MIDI channel (0 to 15) in the low nibble.
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;

  unsigned char GetStatus() const { return status & 0xF0; }
  unsigned char GetChannel() const { return status & 0x0F; }
};
