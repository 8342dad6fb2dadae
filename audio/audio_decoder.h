#pragma once
// A decoder of compressed audio into interleaved PCM.

#include <cstdint>
#include <vector>

namespace qarn_audio {

class AudioDecoder {
 public:
  virtual uint8_t BitsPerChannel() = 0;
  virtual uint16_t ChannelCount() = 0;
  // The whole stream as interleaved PCM.
  virtual std::vector<uint8_t> Decode() = 0;
  virtual uint32_t SampleRateHz() = 0;
  // Frames; known once Decode has run.
  virtual uint32_t SampleCount() = 0;

 protected:
  // Decoders are owned and deleted through their own classes.
  AudioDecoder() = default;
  AudioDecoder(const AudioDecoder&) = default;
  AudioDecoder& operator=(const AudioDecoder&) = default;
  ~AudioDecoder() = default;
};

}  // namespace qarn_audio
