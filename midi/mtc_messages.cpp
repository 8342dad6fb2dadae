/*
 * Packs time-code fields into the bytes to send and unpacks them again. Hours share a byte with
 * the frame rate, so they are masked or split to fit beside it.
 */
#include "midi/mtc_messages.h"

FullFrameMessage::FullFrameMessage(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, FrameRate rate)
    : m_bytes{0xF0,    0x7F,    0x7F,
              0x01,    0x01,    static_cast<uint8_t>((static_cast<uint8_t>(rate) << 5) | (hours & 0x1F)),
              minutes, seconds, frames,
              0xF7} {}

// Value 0x1D becomes F1 0D at index 0 and F1 11 at index 1.
QuarterFrameMessage::QuarterFrameMessage(uint8_t index, uint8_t value) {
  const uint8_t nibble = (index % 2 == 0) ? (value & 0x0F) : ((value >> 4) & 0x0F);
  m_bytes = {0xF1, static_cast<uint8_t>((index << 4) | nibble)};
}

QuarterFrameMessage::QuarterFrameMessage(uint8_t /*index*/, uint8_t hours, FrameRate rate) {
  m_bytes = {0xF1, static_cast<uint8_t>(0x70 | (static_cast<uint8_t>(rate) << 1) | ((hours >> 4) & 0x0F))};
}

// ORing both halves restores the value: 0x0D | 0x10 = 0x1D.
uint8_t QuarterFrameMessage::GetNibble() const {
  const uint8_t low = m_bytes[1] & 0x0F;
  return (GetIndex() % 2 == 1) ? static_cast<uint8_t>(low << 4) : low;
}
