#pragma once
// Decodes an Ogg Vorbis stream held in memory to signed 16-bit little-endian PCM.
// The decoder does not own the bytes: the caller keeps them alive until Decode has
// returned. The stream is decoded front to back only (no seeking), so damaged or
// truncated content is met in order and reported as it comes. Decode sizes the PCM
// once from the length the stream's pages state, and grows it only when that length is
// unknown or falls short.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_decoder.h"

struct OggVorbis_File;

namespace qarn_audio {

// The memory source that libvorbisfile reads through.
struct ReadBuffer {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t position = 0;
};

class OggVorbisDecoder : public AudioDecoder {
 public:
  // Opens the stream and reads its headers; throws OggVorbisDecodeError when the
  // bytes are not an Ogg Vorbis stream.
  OggVorbisDecoder(const uint8_t* data, int64_t size);
  ~OggVorbisDecoder();
  OggVorbisDecoder(OggVorbisDecoder&&) noexcept;
  OggVorbisDecoder& operator=(OggVorbisDecoder&&) noexcept;
  OggVorbisDecoder(const OggVorbisDecoder&) = delete;
  OggVorbisDecoder& operator=(const OggVorbisDecoder&) = delete;

  // Always 16.
  uint8_t BitsPerChannel() override { return m_bitsPerChannel; }
  // As the stream states it: mono, stereo or more.
  uint16_t ChannelCount() override { return m_channelCount; }
  // Decodes the rest of the stream. A missing page (a hole) logs one warning and
  // decoding goes on; any other read error throws OggVorbisDecodeError, as does a
  // stream whose later links change channels or rate, or that holds more frames
  // than a 32-bit count can carry.
  std::vector<uint8_t> Decode() override;
  uint32_t SampleRateHz() override { return m_sampleRateHz; }
  uint32_t SampleCount() override { return m_sampleCount; }

  // Bytes reserved for the PCM before decoding when the stream does not state its
  // length, from the stream's bit rate.
  int64_t SizeEstimate() const { return m_sizeEstimate; }

 private:
  struct VorbisFileDeleter {
    void operator()(OggVorbis_File* file) const;
  };

  uint8_t m_bitsPerChannel = 16;
  uint16_t m_channelCount = 0;
  uint32_t m_sampleRateHz = 0;
  uint32_t m_sampleCount = 0;
  int64_t m_sizeEstimate = 0;
  std::unique_ptr<OggVorbis_File, VorbisFileDeleter> m_vorbisFile;
  std::unique_ptr<ReadBuffer> m_readBuffer;
};

// Bytes to reserve for `oggBytes` of Ogg Vorbis at `bitRate` bits per second that
// decode to `sampleRateHz` x `channels` 16-bit samples a second: 4096 bytes per whole
// 32768 PCM bits, plus one block. 0 when the bit rate is unknown. Counted in 64
// bits, so songs of any length are sized right.
int64_t EstimatePcmSize(int64_t oggBytes, long bitRate, long sampleRateHz, int channels);

}  // namespace qarn_audio
