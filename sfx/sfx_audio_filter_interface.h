#pragma once
// One filter of an effect's chain: changes interleaved 16-bit samples in place.
// Called on the thread that services the sink's pulls, one block at a time.

#include <cstdint>

namespace qarn::audio {

class SfxAudioFilterInterface {
 public:
  virtual ~SfxAudioFilterInterface() = default;
  virtual void apply(int16_t* samples, int64_t frames, uint32_t channels) = 0;
};

}  // namespace qarn::audio
