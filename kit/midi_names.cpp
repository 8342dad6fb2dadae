#include "kit/midi_names.h"

namespace kit::midi {

std::string GetNoteName(int note) {
  static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  if (note < 0 || note > 127) {
    return "?" + std::to_string(note);
  }
  return std::string(kNames[note % 12]) + std::to_string(note / 12 - 1);
}

}  // namespace kit::midi
