#pragma once
// Value types shared by the MIDI and timer layer: result codes, the 12-byte stream
// event, short messages and device capabilities.
//
// Operations of this layer report failures as result codes rather than exceptions,
// because the MIDI library turns each code into its own message (with the code's
// number and text) at the call site. Codes keep the numbers the library's error
// tables use.

#include <chrono>
#include <cstdint>
#include <string>

namespace qarn::mme {

enum Result : unsigned {
  kNoError = 0,
  kError = 1,        // unspecified failure
  kBadDeviceId = 2,  // device index out of range
  kNotEnabled = 3,
  kAllocated = 4,      // the device is already open
  kInvalidHandle = 5,  // the handle was closed
  kNoDriver = 6,       // no MIDI system available
  kNoMemory = 7,
  kNotSupported = 8,
  kBadErrorNumber = 9,  // no text exists for this code
  kInvalidFlag = 10,
  kInvalidParameter = 11,  // a malformed buffer or argument
  kHandleBusy = 12,
  kUnprepared = 64,    // header not prepared for this stream
  kStillPlaying = 65,  // header still queued on the stream
  kNoMap = 66,
  kNotReady = 67,
  kNoDevice = 68,  // the device went away
  kInvalidSetup = 69,
  kBadOpenMode = 70,
  kDontContinue = 71,
  kTimerNoCanDo = 97,  // a timer request outside what the timer offers
};

// Monotonic time (CLOCK_MONOTONIC) in nanoseconds: the clock of timers, captures and
// input time stamps.
std::chrono::nanoseconds MonotonicNow();
// Sleeps until `deadline` on MonotonicNow's clock (at once when it has passed);
// signals do not cut the sleep short.
void SleepUntil(std::chrono::nanoseconds deadline);

// One event of an output stream buffer: 12 bytes, little-endian, back to back.
// Byte 3 of `event` is the event type: 0 a short message (status in byte 0, data
// bytes in 1 and 2), or one of the types and flags below.
struct StreamEvent {
  std::uint32_t deltaTime = 0;  // stream ticks after the previous event
  std::uint32_t streamId = 0;
  std::uint32_t event = 0;
};
inline constexpr std::uint32_t kStreamEventBytes = 12;

inline constexpr std::uint8_t kEventShortMessage = 0x00;
inline constexpr std::uint8_t kEventTempo = 0x01;
inline constexpr std::uint8_t kEventNop = 0x02;
inline constexpr std::uint8_t kEventFlagCallback = 0x40;
// A long event carries a variable-length payload after the 12 bytes; streams of this
// layer refuse it (every event is exactly 12 bytes here).
inline constexpr std::uint8_t kEventFlagLong = 0x80;

inline constexpr std::uint32_t MakeShortEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return std::uint32_t{status} | std::uint32_t{data1} << 8 | std::uint32_t{data2} << 16;
}
inline constexpr std::uint8_t EventType(std::uint32_t event) { return static_cast<std::uint8_t>(event >> 24); }

// Reads and writes one event at `at` (12 bytes) in the stream's byte order.
StreamEvent ReadStreamEvent(const std::uint8_t* at);
void WriteStreamEvent(std::uint8_t* at, const StreamEvent& event);

// A short MIDI message as an input delivers it. One-byte messages (timing clock,
// active sensing) leave the data bytes 0.
struct InputMessage {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::chrono::nanoseconds time{0};  // MonotonicNow() when the message arrived
};

// Device technology, as the output capability report names it.
enum Technology : std::uint16_t {
  kTechnologyMidiPort = 1,
  kTechnologySynth = 2,
  kTechnologySquareSynth = 3,
  kTechnologyFmSynth = 4,
  kTechnologyMapper = 5,
  kTechnologyWavetable = 6,
  kTechnologySoftwareSynth = 7,
};

// Support bits of an output device.
inline constexpr std::uint32_t kSupportStream = 0x0008;

// Capabilities of an output device. On the sequencer backend the manufacturer and
// product ids hold the sequencer client and port numbers of the device.
struct OutputDeviceCaps {
  std::uint16_t manufacturerId = 0;
  std::uint16_t productId = 0;
  std::uint32_t driverVersion = 0;
  std::string name;
  std::uint16_t technology = kTechnologyMidiPort;
  std::uint16_t voices = 0;
  std::uint16_t notes = 0;
  std::uint16_t channelMask = 0xFFFF;
  std::uint32_t support = kSupportStream;
};

struct InputDeviceCaps {
  std::uint16_t manufacturerId = 0;
  std::uint16_t productId = 0;
  std::uint32_t driverVersion = 0;
  std::string name;
  std::uint32_t support = 0;
};

}  // namespace qarn::mme
