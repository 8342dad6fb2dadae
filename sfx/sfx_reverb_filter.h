#pragma once
// A feedback echo over a ring of 5512 frames (125 ms at 44 100 frames a second).
// The echo fades in over the first 441 frames of each block and out over the last
// 441, passes through a soft clip, and is added to the dry signal; the sum is
// clamped to the 16-bit range and fed back into the ring. The ring and its
// position persist from block to block, so the echo delay does not depend on how
// much the sink pulls at a time.

#include <cstdint>
#include <deque>
#include <memory>

#include <QObject>

#include "sfx/sfx_audio_filter_interface.h"
#include "sfx/sfx_dto.h"

namespace qarn::audio {

class SfxReverbFilter : public QObject, public SfxAudioFilterInterface {
  Q_OBJECT

 public:
  static constexpr int64_t kDelayFrames = 5512;
  static constexpr int64_t kRampFrames = 441;

  SfxReverbFilter(std::shared_ptr<sfx::SfxDto> record, QObject* parent = nullptr);
  void apply(int16_t* samples, int64_t frames, uint32_t channels) override;

 private:
  float m_reverb;
  std::deque<int16_t> m_delayLine;
  size_t m_position = 0;
};

}  // namespace qarn::audio
