/*
 * Holds frames as raw bytes in one vector, with the frame count kept apart from the vector's size:
 * raising the count enlarges the storage first, lowering it leaves the bytes where they are.
 */
#include "audio/dsp_buffer.h"

#include <algorithm>
#include <cstring>

namespace qarn_audio {

void DspBuffer::Grow_(uint32_t frames) {
  const size_t bytes = static_cast<size_t>(frames) * m_bytesPerFrame;
  if (m_storage.size() < bytes) {
    // Enlarging may move the storage, so a pointer taken earlier must be fetched again; added
    // bytes are zero, reused ones keep old content.
    m_storage.resize(bytes, 0);
  }
}

void DspBuffer::SetFrameCount(uint32_t frames) {
  Grow_(frames);
  m_frames = frames;
}

uint8_t* DspBuffer::SetFrameCountAndGetData(uint32_t frames) {
  if (frames != 0) {
    SetFrameCount(frames);
  }
  return m_storage.data();
}

uint8_t* DspBuffer::GetDataAtFrame(uint32_t frame) {
  Grow_(frame + 1);
  return m_storage.data() + static_cast<size_t>(frame) * m_bytesPerFrame;
}

uint32_t DspBuffer::GetCapacityFrames() const {
  return m_bytesPerFrame == 0 ? 0 : static_cast<uint32_t>(m_storage.size() / m_bytesPerFrame);
}

void DspBuffer::ZeroFrom(uint32_t frame) {
  if (frame < m_frames) {
    std::memset(m_storage.data() + static_cast<size_t>(frame) * m_bytesPerFrame, 0,
                static_cast<size_t>(m_frames - frame) * m_bytesPerFrame);
  }
}

void DspBuffer::ClearAndReserve(uint32_t frames) {
  Grow_(frames);
  m_frames = 0;
}

void DspBuffer::SetFrameCountWithoutGrowing(uint32_t frames) { m_frames = std::min(frames, GetCapacityFrames()); }

}  // namespace qarn_audio
