/*
 * Names a MIDI note by splitting its number into pitch and octave.
 */
#include "kit/midi_names.h"

namespace kit::midi {

std::string GetNoteName(int note) {
  static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  if (note < 0 || note > 127) {
    std::string text = "?";
    text += std::to_string(note);
    return text;
  }
  std::string name = kNames[note % 12];
  // For 127, 127 % 12 = 7 picks G and 127 / 12 - 1 = 9, giving "G9".
  name += std::to_string(note / 12 - 1);
  return name;
}

}  // namespace kit::midi
