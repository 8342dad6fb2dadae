#pragma once
// A MIDI Show Control GO message, parsed from the body of its system-exclusive
// message: from the device id (after F0 7F) up to and including the closing F7.
// Only the command formats 0x11 and 0x17 and the command GO are accepted. Parsing
// is all or nothing: a bad body throws std::runtime_error and no object exists.

#include <cstddef>
#include <cstdint>
#include <string>

enum class MscCommandFormat : uint8_t {
  Format11 = 0x11,
  Format17 = 0x17,
};

enum class MscCommand : uint8_t {
  Go = 0x01,
};

// The cue fields in order; a missing one is empty.
struct MscCueNumber {
  std::string number;
  std::string list;
  std::string path;
};

class MscMessage {
 public:
  MscMessage(const uint8_t* body, std::size_t count);

  uint8_t DeviceId() const { return m_deviceId; }
  MscCommandFormat Format() const { return m_format; }
  MscCommand Command() const { return m_command; }
  MscCueNumber EventId() const { return m_cue; }

 private:
  void ReadMscCueNumber_(const uint8_t* cursor, std::size_t count);
  // Reads up to a 00 or F7 (left under the cursor); returns the bytes taken.
  std::size_t ReadMscCueValue_(const uint8_t*& cursor, std::size_t count, std::string& value);

  uint8_t m_deviceId = 0;
  MscCommandFormat m_format = MscCommandFormat::Format11;
  MscCommand m_command = MscCommand::Go;
  MscCueNumber m_cue;
};
