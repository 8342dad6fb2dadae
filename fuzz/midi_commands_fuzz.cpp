// Outside bytes the MIDI library reads: the two settings files, MIDI Show Control
// bodies and time-code messages. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "kit/cout_buffer.h"
#include "midi/midi_settings_file.h"
#include "midi/midi_time_code.h"
#include "midi/msc_message.h"

namespace {

std::stringstream StreamOf(const uint8_t* data, size_t size) {
  std::stringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  stream.exceptions(std::ios::failbit | std::ios::badbit);
  return stream;
}

void ReadTimeCodes(const uint8_t* data, size_t size) {
  MidiTimeCode code;
  for (size_t i = 0; i + 1 < size; i += 2) {
    code.ProcessQuarterFrameMessage(QuarterFrameMessage(data[i] >> 4, data[i + 1]));
  }
  if (size >= 5) {
    code.SetFullFrameMessage(FullFrameMessage(data[0], data[1], data[2], data[3], static_cast<FrameRate>(data[4])));
  }
  // Whatever arrived, a time code built from it must describe itself and step safely.
  (void)code.GetAsString();
  (void)code.GetAsSeconds();
  if (IsValidFrameRate(code.GetFrameRate())) {
    MidiTimeCode copy = code;
    ++copy;
    --copy;
    (void)(copy - code);
    (void)code.GetDifferenceAsQuarterFrameCount(copy);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kit::SetLineSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t kind = data[0] % 4;
  ++data;
  --size;
  try {
    switch (kind) {
      case 0: {
        auto stream = StreamOf(data, size);
        const auto settings = midi_settings::ReadCommandSettings(stream);
        for (const auto& command : settings.commands) {
          if (!midi_commands::IsValidLearnedCommand(command)) {
            __builtin_trap();  // a bad record must never get through
          }
        }
        break;
      }
      case 1: {
        auto stream = StreamOf(data, size);
        midi_settings::TimeCodeSettings settings;
        midi_settings::ReadTimeCodeSettings(stream, settings);
        break;
      }
      case 2: {
        const MscMessage message(data, size);
        (void)message.EventId();
        break;
      }
      default:
        ReadTimeCodes(data, size);
        break;
    }
  } catch (const std::exception&) {
    // Refusing bad input with an error is the expected outcome.
  }
  return 0;
}
