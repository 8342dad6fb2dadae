#pragma once
// The four time-code frame rates and their display texts. The texts are what the
// user interface shows and stores, so they must stay exactly as they are.

#include <cstdint>
#include <string>
#include <vector>

// Stored as one byte in the time-code settings file. A byte above 3 can reach a
// FrameRate (a damaged file, a caller's unchecked value); IsValidFrameRate tells.
enum class FrameRate : uint8_t {
  Fps24 = 0,
  Fps25 = 1,
  Fps2997Drop = 2,  // 29.97 frames per second, drop-frame labels
  Fps30 = 3,
};

inline constexpr FrameRate kDefaultFrameRate = FrameRate::Fps30;

inline bool IsValidFrameRate(FrameRate rate) { return static_cast<uint8_t>(rate) <= 3; }

// "24 fps", "25 fps", "29.97 fps drop", "30 fps", in value order.
extern const std::vector<std::string> frameRateStrings;

// The rate's text; a value above 3 throws std::logic_error "Unsupported frame rate".
std::string ConvertFrameRateToString(FrameRate rate);
// The rate whose text equals the string exactly; another string throws
// std::logic_error "Unsupported frame rate.".
FrameRate ConvertStringToFrameRate(const std::string& text);
