#pragma once
// One segment's worth of frames for a fill, numbered by its place in the ring.

#include <cstdint>
#include <vector>

#include "audio/qarn_audio_buffer.h"

namespace qarn_audio {

class QarnAudioBufferImpl : public QarnAudioBuffer {
 public:
  QarnAudioBufferImpl(uint32_t capacity, uint8_t segmentNumber) : m_data(capacity, 0), m_segment(segmentNumber) {}
  uint8_t* GetData() override { return m_data.data(); }
  uint32_t GetCapacity() const override { return static_cast<uint32_t>(m_data.size()); }
  uint32_t GetByteCount() const override { return m_byteCount; }
  void SetByteCount(uint32_t bytes) override { m_byteCount = bytes; }
  uint8_t GetSegmentNumber() const { return m_segment; }

 private:
  std::vector<uint8_t> m_data;
  uint32_t m_byteCount = 0;
  uint8_t m_segment;
};

}  // namespace qarn_audio
