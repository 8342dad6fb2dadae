#pragma once
// One learned MIDI command as it is kept and stored: four bytes, in file order.

#include <cstdint>
#include <utility>

namespace midi_commands {

// The highest command id the library defines.
inline constexpr uint8_t kHighestCommandId = 11;

struct LearnedCommand {
  uint8_t commandId = 0;
  uint8_t status = 0;   // 0x90, 0xB0 or 0xC0: the message kind, channel bits clear
  uint8_t channel = 0;  // 0 to 15
  uint8_t data = 0;     // note, controller or program number

  // The dispatcher's binding key: (full status byte, first data byte).
  std::pair<uint8_t, uint8_t> Key() const { return {static_cast<uint8_t>(status | channel), data}; }

  bool operator==(const LearnedCommand&) const = default;
};

// A record that names a defined command and a message that can be learned: what a
// settings file may bring in.
bool IsValidLearnedCommand(const LearnedCommand& command);

}  // namespace midi_commands
