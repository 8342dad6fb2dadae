/*
 * Converts between frame rates and their display texts through one table indexed by the
 * enumerator's value, so the table's order must match the enum and both directions agree.
 */
#include "midi/frame_rate.h"

#include <stdexcept>

const std::vector<std::string> frameRateStrings{"24 fps", "25 fps", "29.97 fps drop", "30 fps"};

std::string ConvertFrameRateToString(FrameRate rate) {
  if (!IsValidFrameRate(rate)) {
    throw std::logic_error("Unsupported frame rate");
  }
  return frameRateStrings[static_cast<uint8_t>(rate)];
}

FrameRate ConvertStringToFrameRate(const std::string& text) {
  for (std::size_t i = 0; i < frameRateStrings.size(); ++i) {
    if (frameRateStrings[i] == text) {
      return static_cast<FrameRate>(i);
    }
  }
  throw std::logic_error("Unsupported frame rate.");
}
