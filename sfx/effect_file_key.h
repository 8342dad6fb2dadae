#pragma once
// Installed effect files are Ogg Vorbis streams with every byte combined by
// exclusive-or with this key. It scrambles the format only and guards nothing;
// the tools that prepare effect files use the same constant.

#include <cstdint>

namespace qarn::audio {

inline constexpr uint8_t kEffectFileKey = 0xA7;

}  // namespace qarn::audio
