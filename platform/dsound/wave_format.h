#pragma once
// The PCM format of a sound buffer: interleaved signed little-endian samples.

#include <cstdint>

namespace qarn::dsound {

struct WaveFormat {
  uint32_t sampleRateHz = 44100;
  uint16_t channels = 2;
  uint16_t bitsPerSample = 16;

  uint32_t BytesPerFrame() const { return static_cast<uint32_t>(channels) * bitsPerSample / 8; }
};

}  // namespace qarn::dsound
