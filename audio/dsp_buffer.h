#pragma once
// A named buffer of whole frames for the filter's stages. Its storage grows when more
// is needed and never shrinks, so after the first blocks of a song the fill thread
// allocates nothing.

#include <cstdint>
#include <string>
#include <vector>

namespace qarn_audio {

class DspBufferInterface {
 public:
  virtual ~DspBufferInterface() = default;
  virtual void SetFrameCount(uint32_t frames) = 0;
  // Sets the frame count unless it is 0, and returns the data.
  virtual uint8_t* SetFrameCountAndGetData(uint32_t frames) = 0;
  virtual uint8_t* GetDataAtFrame(uint32_t frame) = 0;
  virtual uint32_t GetCapacityFrames() const = 0;
  virtual uint32_t GetFrameCount() const = 0;
  virtual uint32_t GetByteCount() const = 0;
  // Zeroes the frames from `frame` to the frame count.
  virtual void ZeroFrom(uint32_t frame) = 0;
  virtual void ClearAndReserve(uint32_t frames) = 0;
  virtual void SetFrameCountWithoutGrowing(uint32_t frames) = 0;
};

class DspBuffer : public DspBufferInterface {
 public:
  explicit DspBuffer(std::string name, uint32_t bytesPerFrame = 4) : m_bytesPerFrame(bytesPerFrame), m_name(name) {}

  void SetBytesPerFrame(uint32_t bytes) { m_bytesPerFrame = bytes; }
  uint32_t GetBytesPerFrame() const { return m_bytesPerFrame; }
  const std::string& GetName() const { return m_name; }

  void SetFrameCount(uint32_t frames) override;
  uint8_t* SetFrameCountAndGetData(uint32_t frames) override;
  uint8_t* GetDataAtFrame(uint32_t frame) override;
  uint32_t GetCapacityFrames() const override;
  uint32_t GetFrameCount() const override { return m_frames; }
  uint32_t GetByteCount() const override { return m_frames * m_bytesPerFrame; }
  void ZeroFrom(uint32_t frame) override;
  void ClearAndReserve(uint32_t frames) override;
  void SetFrameCountWithoutGrowing(uint32_t frames) override;
  int16_t* Samples() { return reinterpret_cast<int16_t*>(m_storage.data()); }

 private:
  void Grow_(uint32_t frames);

  uint32_t m_bytesPerFrame;
  std::string m_name;
  uint32_t m_frames = 0;
  std::vector<uint8_t> m_storage;
};

}  // namespace qarn_audio
