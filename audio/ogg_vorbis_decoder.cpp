#include "audio/ogg_vorbis_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "audio/audio_errors.h"
#include "kit/cout_buffer.h"
#include "kit/format.h"
#include "kit/logging.h"

namespace qarn_audio {
namespace {

constexpr const char* kSourceFile = "audio/ogg_vorbis_decoder.cpp";
constexpr const char* kOpenText = "opening Ogg Vorbis stream";
// No real Vorbis stream decodes to more than this many times its size; a header that
// claims a lower bit rate would only make the first reservation absurd.
constexpr int64_t kMaxExpansion = 256;
// ov_read writes at most one decoded block per call; a block of up to 8192 frames of 8
// channels fits.
constexpr int kChunkBytes = 128 * 1024;

size_t ReadFromBuffer(void* destination, size_t size, size_t count, void* source) {
  auto* buffer = static_cast<ReadBuffer*>(source);
  // libvorbisfile takes a 0 with errno set for a read error; a 0 here is always the end.
  errno = 0;
  if (size == 0 || count == 0) {
    return 0;
  }
  const int64_t remaining = buffer->size - buffer->position;
  if (remaining <= 0) {
    return 0;
  }
  const uint64_t wanted = count > std::numeric_limits<uint64_t>::max() / size ? std::numeric_limits<uint64_t>::max()
                                                                              : static_cast<uint64_t>(size) * count;
  const size_t bytes = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(remaining), wanted));
  std::memcpy(destination, buffer->data + buffer->position, bytes);
  buffer->position += static_cast<int64_t>(bytes);
  return bytes;
}

int SeekInBuffer(void* source, ogg_int64_t offset, int whence) {
  auto* buffer = static_cast<ReadBuffer*>(source);
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = buffer->position;
      break;
    case SEEK_END:
      base = buffer->size;
      break;
    default:
      return -1;
  }
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0 ||
      base + offset > buffer->size) {
    return -1;
  }
  buffer->position = base + offset;
  return 0;
}

long TellInBuffer(void* source) { return static_cast<long>(static_cast<ReadBuffer*>(source)->position); }

// Decoding reads strictly in order (no seek, close or tell), so damaged content is met
// as it comes and every link of a chained stream plays from the first; the length is
// learnt from a second, seekable view of the same bytes.
constexpr ov_callbacks kInOrderCallbacks{ReadFromBuffer, nullptr, nullptr, nullptr};
constexpr ov_callbacks kSeekableCallbacks{ReadFromBuffer, SeekInBuffer, nullptr, TellInBuffer};

// The whole stream's PCM in bytes as its pages state it, or -1 when libvorbisfile
// cannot map the stream, or the length is implausible for its size or beyond what one
// decode may hold.
int64_t StatedPcmBytes(const uint8_t* data, int64_t size, int channels, int wordSize) {
  if (data == nullptr || size <= 0 || channels <= 0) {
    return -1;
  }
  ReadBuffer view{data, size, 0};
  OggVorbis_File file;
  // On failure libvorbisfile has cleared the state itself.
  if (ov_open_callbacks(&view, &file, nullptr, 0, kSeekableCallbacks) != 0) {
    return -1;
  }
  const ogg_int64_t frames = ov_seekable(&file) != 0 ? ov_pcm_total(&file, -1) : -1;
  ov_clear(&file);
  if (frames < 0 || frames > std::numeric_limits<uint32_t>::max()) {
    return -1;
  }
  const int64_t bytes = static_cast<int64_t>(frames) * channels * wordSize;
  return bytes / kMaxExpansion > size ? -1 : bytes;
}

}  // namespace

int64_t EstimatePcmSize(int64_t oggBytes, long bitRate, long sampleRateHz, int channels) {
  if (bitRate <= 0 || oggBytes <= 0 || sampleRateHz <= 0 || channels <= 0) {
    return 0;
  }
  const long double seconds = static_cast<long double>(oggBytes) * 8.0L / static_cast<long double>(bitRate);
  const long double pcmBits =
      std::ceil(seconds * static_cast<long double>(sampleRateHz) * static_cast<long double>(channels) * 16.0L);
  const long double maxBits = static_cast<long double>(oggBytes) * kMaxExpansion * 8.0L;
  const int64_t bits = static_cast<int64_t>(std::min(pcmBits, maxBits));
  return (bits - bits % 32768 + 32768) / 8;
}

void OggVorbisDecoder::VorbisFileDeleter::operator()(OggVorbis_File* file) const {
  ov_clear(file);
  std::free(file);
}

OggVorbisDecoder::OggVorbisDecoder(const uint8_t* data, int64_t size)
    : m_readBuffer(
          std::make_unique<ReadBuffer>(ReadBuffer{data, data == nullptr ? 0 : std::max<int64_t>(size, 0), 0})) {
  auto* file = static_cast<OggVorbis_File*>(std::calloc(1, sizeof(OggVorbis_File)));
  if (file == nullptr) {
    throw std::bad_alloc();
  }
  m_vorbisFile.reset(file);

  kit::LogFilter(kit::LogAttempt, kSourceFile, __LINE__, kOpenText);
  const int line = __LINE__ + 1;
  const int result = ov_open_callbacks(m_readBuffer.get(), m_vorbisFile.get(), nullptr, 0, kInOrderCallbacks);
  if (result != 0) {
    const std::string message = kit::format("%s line %d: Error %d %s.", kSourceFile, line, result, kOpenText);
    kit::CoutBuffer out;
    out << "[ERROR] " << message << kit::endl;
    throw OggVorbisDecodeError(message);
  }
  kit::LogFilter(kit::LogSuccess, kSourceFile, line, kOpenText);

  const vorbis_info* info = ov_info(m_vorbisFile.get(), -1);
  m_channelCount = static_cast<uint16_t>(info->channels);
  m_sampleRateHz = static_cast<uint32_t>(info->rate);
  m_bitsPerChannel = 16;

  const bool useLower =
      info->bitrate_lower != 0 && info->bitrate_lower == info->bitrate_upper && info->bitrate_lower != -1;
  const long bitRate = useLower ? info->bitrate_lower : info->bitrate_nominal;
  m_sizeEstimate = EstimatePcmSize(m_readBuffer->size, bitRate, info->rate, info->channels);
}

// Members go in reverse order: the read buffer, then the stream state.
OggVorbisDecoder::~OggVorbisDecoder() = default;

OggVorbisDecoder::OggVorbisDecoder(OggVorbisDecoder&&) noexcept = default;
OggVorbisDecoder& OggVorbisDecoder::operator=(OggVorbisDecoder&&) noexcept = default;

std::vector<uint8_t> OggVorbisDecoder::Decode() {
  if (!m_vorbisFile) {
    throw OggVorbisDecodeError("Corrupt header or invalid Vorbis file handle (OV_EINVAL).");
  }
  m_bitsPerChannel = 16;
  const int wordSize = m_bitsPerChannel / 8;
  std::vector<uint8_t> pcm;
  // Sized once when the stream states its length; otherwise from the bit rate, and the
  // vector grows as it must.
  const int64_t stated = StatedPcmBytes(m_readBuffer->data, m_readBuffer->size, m_channelCount, wordSize);
  pcm.reserve(static_cast<size_t>(stated >= 0 ? stated : m_sizeEstimate));
  // ov_read writes one block at a time into this small buffer, which stays in the
  // cache; appending it costs less than zero-filling the PCM ahead of the decoder.
  const std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
  // 64 bits: a long song passes 2^31 bytes of PCM long before it ends.
  uint64_t total = 0;
  for (;;) {
    int link = 0;
    const long result =
        ov_read(m_vorbisFile.get(), chunk.get(), kChunkBytes, 0 /* little-endian */, wordSize, 1 /* signed */, &link);
    if (result == OV_EBADLINK) {
      throw OggVorbisDecodeError("Invalid bit stream reading Vorbis data (OV_EBADLINK).");
    }
    if (result == OV_EINVAL) {
      throw OggVorbisDecodeError("Corrupt header or invalid Vorbis file handle (OV_EINVAL).");
    }
    if (result == OV_HOLE) {
      kit::CoutBuffer out;
      out << "[WARN] "
          << "Interruption in Vorbis data (OV_HOLE)." << kit::endl;
      continue;
    }
    if (result < 0) {
      // Any other code is a read or stream failure: counting it as bytes would shift
      // every later sample.
      throw OggVorbisDecodeError(kit::format("Error %ld reading Vorbis data.", result));
    }
    if (result == 0) {
      break;
    }
    const vorbis_info* info = ov_info(m_vorbisFile.get(), link);
    if (info == nullptr || info->channels != m_channelCount || static_cast<uint32_t>(info->rate) != m_sampleRateHz) {
      // Interleaved frames of another shape would be read as the first link's format.
      throw OggVorbisDecodeError("Vorbis stream changes its channels or sample rate between links.");
    }
    total += static_cast<uint64_t>(result);
    if (total / (static_cast<uint64_t>(wordSize) * m_channelCount) > std::numeric_limits<uint32_t>::max()) {
      throw OggVorbisDecodeError("Vorbis stream is too long to decode.");
    }
    pcm.insert(pcm.end(), chunk.get(), chunk.get() + result);
  }
  // A stream that decodes to much less than it states (lost pages) gives the room back.
  if (pcm.capacity() - pcm.size() > pcm.size() / 8) {
    pcm.shrink_to_fit();
  }
  m_sampleCount = static_cast<uint32_t>(total / (static_cast<uint64_t>(wordSize) * m_channelCount));
  return pcm;
}

}  // namespace qarn_audio
