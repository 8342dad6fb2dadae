/*
 * Checks the fixed header bytes of the body, then splits the rest into up to three cue fields. One
 * cursor and a count of remaining bytes move together through the fields, so each read starts
 * where the last one stopped.
 */
#include "midi/msc_message.h"

#include <stdexcept>

MscMessage::MscMessage(const uint8_t* body, std::size_t count) {
  if (body == nullptr || count < 4) {
    throw std::runtime_error("Insufficient bytes to be a valid MSC message");
  }
  if (body[1] != 0x02) {
    throw std::runtime_error("The SysEx code is not for MSC");
  }
  m_deviceId = body[0];
  if (body[2] != 0x11 && body[2] != 0x17) {
    throw std::runtime_error("Invalid MSC command format type");
  }
  m_format = static_cast<MscCommandFormat>(body[2]);
  if (body[3] != 0x01) {
    throw std::runtime_error("Invalid Msc command");
  }
  m_command = MscCommand::Go;
  ReadMscCueNumber_(body + 4, count - 4);
}

std::size_t MscMessage::ReadMscCueValue_(const uint8_t*& cursor, std::size_t count, std::string& value) {
  value.clear();
  std::size_t used = 0;
  for (;;) {
    // Tested before the byte is read, so a body without a closing 00 or F7 throws instead of
    // running past its end.
    if (used == count) {
      throw std::runtime_error("MSC Message Cue Overflow");
    }
    const uint8_t byte = *cursor;
    if (byte == 0x00 || byte == 0xF7) {
      return used;
    }
    value.push_back(static_cast<char>(byte));
    ++cursor;
    ++used;
  }
}

// The bytes 31 32 00 33 F7 give number "12", list "3" and an empty path.
void MscMessage::ReadMscCueNumber_(const uint8_t* cursor, std::size_t count) {
  std::size_t remaining = count;
  remaining -= ReadMscCueValue_(cursor, remaining, m_cue.number);
  // The reader stops on a terminator, so one byte always remains under the cursor.
  if (*cursor != 0x00) {
    return;
  }
  ++cursor;
  --remaining;
  remaining -= ReadMscCueValue_(cursor, remaining, m_cue.list);
  if (*cursor != 0x00) {
    return;
  }
  ++cursor;
  --remaining;
  ReadMscCueValue_(cursor, remaining, m_cue.path);
}
