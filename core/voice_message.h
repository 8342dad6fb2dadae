#pragma once
// A MIDI channel voice message (status and two data bytes) and the display names of
// status bytes.

#include <cstdint>
#include <map>
#include <string>

namespace std_midi {

struct VoiceMessage {
  VoiceMessage() = default;
  VoiceMessage(uint8_t statusByte, uint8_t firstData, uint8_t secondData)
      : status(statusByte), data1(firstData), data2(secondData) {}

  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;

  uint8_t Kind() const { return status & 0xF0; }
  uint8_t Channel() const { return status & 0x0F; }
  // A note-on of velocity 0 ends a note just as a note-off does; most files end
  // their notes that way.
  bool IsNoteOn() const { return Kind() == 0x90 && data2 > 0; }
  bool IsNoteOff() const { return Kind() == 0x80 || (Kind() == 0x90 && data2 == 0); }
  // A channel voice status (0x80 to 0xEF) with data bytes below 0x80.
  bool IsValid() const { return status >= 0x80 && status < 0xF0 && data1 < 0x80 && data2 < 0x80; }

  friend bool operator==(const VoiceMessage&, const VoiceMessage&) = default;
};

namespace sb {

inline constexpr uint8_t NOTE_OFF = 0x80;
inline constexpr uint8_t NOTE_ON = 0x90;
inline constexpr uint8_t POLY_PRESSURE = 0xA0;
inline constexpr uint8_t CONTROL_CHANGE = 0xB0;
inline constexpr uint8_t PROGRAM_CHANGE = 0xC0;
inline constexpr uint8_t CHANNEL_PRESSURE = 0xD0;
inline constexpr uint8_t PITCH_BEND = 0xE0;

// Status byte with the channel bits clear -> display name ("Note On").
extern const std::map<unsigned char, std::string> status_names;

}  // namespace sb

// Controller numbers the engine reads or sends itself.
namespace cc {

inline constexpr uint8_t kDataEntry = 6;
inline constexpr uint8_t kDataEntryLsb = 38;
inline constexpr uint8_t kDataIncrement = 96;
inline constexpr uint8_t kDataDecrement = 97;
inline constexpr uint8_t kNonRegisteredLsb = 98;
inline constexpr uint8_t kNonRegisteredMsb = 99;
inline constexpr uint8_t kRegisteredLsb = 100;
inline constexpr uint8_t kRegisteredMsb = 101;
inline constexpr uint8_t kAllSoundOff = 120;
inline constexpr uint8_t kResetAllControllers = 121;
inline constexpr uint8_t kLocalControl = 122;
inline constexpr uint8_t kAllNotesOff = 123;

}  // namespace cc
}  // namespace std_midi
