#pragma once
// The device buffer one fill writes into: whole frames of the output's format.

#include <cstdint>

namespace qarn_audio {

class QarnAudioBuffer {
 public:
  virtual ~QarnAudioBuffer() = default;
  virtual uint8_t* GetData() = 0;
  // Bytes.
  virtual uint32_t GetCapacity() const = 0;
  // Bytes filled.
  virtual uint32_t GetByteCount() const = 0;
  virtual void SetByteCount(uint32_t bytes) = 0;
};

}  // namespace qarn_audio
