#pragma once
// The two MIDI time-code message forms: the ten-byte full-frame system-exclusive
// message and the two-byte quarter-frame message that carries one nibble of a time.

#include <array>
#include <cstdint>

#include "midi/frame_rate.h"

class FullFrameMessage {
 public:
  // F0 7F 7F 01 01 (rate << 5 | hours & 0x1F) minutes seconds frames F7.
  FullFrameMessage(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, FrameRate rate);

  const uint8_t* Get() const { return m_bytes.data(); }
  static constexpr std::size_t kSize = 10;

  uint8_t GetHours() const { return m_bytes[5] & 0x1F; }
  FrameRate GetFrameRate() const { return static_cast<FrameRate>((m_bytes[5] >> 5) & 0x03); }
  uint8_t GetMinutes() const { return m_bytes[6]; }
  uint8_t GetSeconds() const { return m_bytes[7]; }
  uint8_t GetFrames() const { return m_bytes[8]; }

 private:
  std::array<uint8_t, kSize> m_bytes;
};

// Pieces in order: 0 frames low nibble, 1 frames high, 2 seconds low, 3 seconds
// high, 4 minutes low, 5 minutes high, 6 hours low, 7 rate and hours bit 4.
class QuarterFrameMessage {
 public:
  // The piece of a field value: the low nibble for an even index, the high one for an odd.
  QuarterFrameMessage(uint8_t index, uint8_t value);
  // Piece 7: 0x70 | rate << 1 | hours >> 4.
  QuarterFrameMessage(uint8_t index, uint8_t hours, FrameRate rate);

  const uint8_t* Get() const { return m_bytes.data(); }
  static constexpr std::size_t kSize = 2;

  uint8_t GetDataByte() const { return m_bytes[1]; }
  uint8_t GetIndex() const { return m_bytes[1] >> 4; }
  // For an odd index the nibble is already shifted into the high four bits.
  uint8_t GetNibble() const;

 private:
  std::array<uint8_t, kSize> m_bytes;
};
