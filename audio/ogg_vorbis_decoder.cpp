#include "audio/ogg_vorbis_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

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

// Decoding reads strictly in order (no seek, close or tell), so damaged content is met
// as it comes and every link of a chained stream plays from the first.
constexpr ov_callbacks kInOrderCallbacks{ReadFromBuffer, nullptr, nullptr, nullptr};

// The whole stream's PCM in bytes as its pages state it: per logical stream, the
// granule position of its last page (what ov_pcm_total reports for a stream that
// starts at 0), summed over the links. The pages are read with libogg, whose checksum
// test keeps a damaged page out; libvorbisfile's own seekable open is not used, since
// on some damaged streams it leaks. -1 when no page states a length, or the length is
// implausible for the stream's size or beyond what one decode may hold.
int64_t StatedPcmBytes(const uint8_t* data, int64_t size, int channels, int wordSize) {
  if (data == nullptr || size <= 0 || size > std::numeric_limits<long>::max() || channels <= 0) {
    return -1;
  }
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(size));
  if (buffer == nullptr) {
    ogg_sync_clear(&sync);
    return -1;
  }
  std::memcpy(buffer, data, static_cast<size_t>(size));
  ogg_sync_wrote(&sync, static_cast<long>(size));
  // A chained stream is a handful of links; a few more serials (a damaged stream) only
  // make the hint unknown.
  constexpr int kMaxLinks = 64;
  std::array<std::pair<int, ogg_int64_t>, kMaxLinks> links{};
  int linkCount = 0;
  bool unknown = false;
  ogg_page page;
  for (int result = 0; (result = ogg_sync_pageout(&sync, &page)) != 0;) {
    if (result < 0) {
      continue;  // bytes skipped to the next page
    }
    const int serial = ogg_page_serialno(&page);
    const ogg_int64_t granule = ogg_page_granulepos(&page);
    int link = linkCount - 1;
    if (linkCount == 0 || links[static_cast<size_t>(link)].first != serial) {
      if (linkCount == kMaxLinks) {
        unknown = true;
        break;
      }
      link = linkCount++;
      links[static_cast<size_t>(link)] = {serial, 0};
    }
    if (granule > links[static_cast<size_t>(link)].second) {
      links[static_cast<size_t>(link)].second = granule;
    }
  }
  ogg_sync_clear(&sync);
  ogg_int64_t frames = 0;
  for (int i = 0; i < linkCount && !unknown; ++i) {
    frames += links[static_cast<size_t>(i)].second;
    unknown = frames > std::numeric_limits<uint32_t>::max();
  }
  if (unknown || frames <= 0) {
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
