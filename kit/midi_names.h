#pragma once

#include <string>

namespace kit::midi {

// The name of a MIDI note with its octave, middle C (60) being "C4": 61 is "C#4",
// 0 is "C-1". Numbers outside 0..127 give "?" and the number.
std::string GetNoteName(int note);

}  // namespace kit::midi
