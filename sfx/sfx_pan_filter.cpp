/*
 * Scales interleaved 16-bit samples in place, with gains that stay fixed for the life of the
 * filter.
 */
#include "sfx/sfx_pan_filter.h"

#include <algorithm>

namespace qarn::audio {

// Without a record the pan is 0.5, which halves every channel.
SfxPanFilter::SfxPanFilter(std::shared_ptr<sfx::SfxDto> record, QObject* parent)
    : QObject(parent), m_pan(record ? record->pan() : 0.5f) {}

void SfxPanFilter::apply(int16_t* samples, int64_t frames, uint32_t channels) {
  if (samples == nullptr || frames <= 0 || channels == 0) {
    return;
  }
  const float left = 1.0f - m_pan;
  for (int64_t i = 0; i < frames; ++i) {
    for (uint32_t j = 0; j < channels; ++j) {
      int16_t& sample = samples[i * channels + j];
      // With pan 0.25, a sample of 1000 becomes 750 on channel 0 and 250 on the others.
      const float scaled = static_cast<float>(sample) * (j == 0 ? left : m_pan);
      sample = static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
  }
}

}  // namespace qarn::audio
