/*
 * Mixes an echo into interleaved 16-bit samples in place. Each sample adds scaled older output
 * from its ring slot and writes the sum back there, so the echo feeds on itself. Ring and position
 * carry over between calls, so blocks must arrive in stream order.
 */
#include "sfx/sfx_reverb_filter.h"

#include <algorithm>
#include <cmath>

namespace qarn::audio {
namespace {

// Soft clip: linear below 0.5, then bending towards 1.
double SoftClip(double x) {
  const double magnitude = std::abs(x);
  if (magnitude < 0.5) {
    return x;
  }
  return std::copysign(1.0 - std::exp(-2.0 * (magnitude - 0.5)), x);
}

}  // namespace

SfxReverbFilter::SfxReverbFilter(std::shared_ptr<sfx::SfxDto> record, QObject* parent)
    : QObject(parent), m_reverb(record ? record->reverb() : 0.0f) {}

void SfxReverbFilter::apply(int16_t* samples, int64_t frames, uint32_t channels) {
  if (samples == nullptr || frames <= 0 || channels == 0) {
    return;
  }
  const size_t length = static_cast<size_t>(channels) * kDelayFrames;
  if (m_delayLine.size() != length) {
    m_delayLine.resize(length, 0);
    m_position = 0;
  }
  for (int64_t i = 0; i < frames; ++i) {
    float ramp = 1.0f;
    if (i < kRampFrames) {
      ramp = static_cast<float>(i) / kRampFrames;
    } else if (i > frames - kRampFrames) {
      // In a 1000-frame block, frame 780 gets 220 / 441, about 0.5.
      ramp = static_cast<float>(frames - i) / kRampFrames;
    }
    for (uint32_t j = 0; j < channels; ++j) {
      int16_t& sample = samples[i * channels + j];
      const size_t slot = (m_position + j) % length;
      const float dry = static_cast<float>(sample) / 32767.0f;
      // Read before being overwritten below: the slot still holds the output from 5512 frames ago.
      const float delayed = static_cast<float>(m_delayLine[slot]) / 32767.0f;
      const float wet = static_cast<float>(SoftClip(0.5 * delayed));
      const float out = (wet * ramp * m_reverb + dry) * 32767.0f;
      const auto clamped = static_cast<int16_t>(std::clamp(std::trunc(out), -32768.0f, 32767.0f));
      sample = clamped;
      m_delayLine[slot] = clamped;
    }
    m_position = (m_position + channels) % length;
  }
}

}  // namespace qarn::audio
