/*
 * Copies PCM bytes from the source's memory into the reader's block, wrapping to the start for
 * each repeat and filtering the copy, so the source data stays unchanged. open() must come first:
 * it takes the data range and frame size, and until then Finished() is true. readData() loops over
 * FilterData_(), which copies, filters and advances the position. That position and the repeats
 * left are shared by reads, seeks, rewinds and progress.
 */
#include "sfx/sfx_audio_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sfx/encrypted_vorbis_file.h"
#include "sfx/sfx_pan_filter.h"
#include "sfx/sfx_reverb_filter.h"

namespace qarn::audio {

SfxAudioStream::SfxAudioStream(std::shared_ptr<sfx::SfxDto> record, const SfxFileInterface* source, QObject* parent)
    : QIODevice(parent), m_record(std::move(record)), m_source(source) {
  if (m_source == nullptr) {
    m_ownedSource = std::make_unique<EncryptedVorbisFile>(m_record->effectPath());
    m_source = m_ownedSource.get();
  }
  // Neutral settings add no filter: reverb 0.0 or pan 0.5 is skipped, and with both neutral the
  // blocks go out without the scratch copy.
  if (m_record->reverb() > 0.001f) {
    m_filters.push_back(std::make_unique<SfxReverbFilter>(m_record));
  }
  if (std::abs(m_record->pan() - 0.5f) > 0.001f) {
    m_filters.push_back(std::make_unique<SfxPanFilter>(m_record));
  }
  m_repeats = m_record->repeats();
  m_repeatsLeft = m_repeats;
}

SfxAudioStream::~SfxAudioStream() = default;

bool SfxAudioStream::open(OpenMode mode) {
  if (mode != QIODevice::ReadOnly) {
    return false;
  }
  {
    std::scoped_lock lock(m_lock);
    // These pointers lead into the source's memory, so a source handed in must keep its data in
    // place while the stream is read.
    const auto [begin, end] = m_source->Read();
    m_start = begin;
    m_end = end;
    m_position = begin;
    const int bits = m_source->BitsPerSample();
    m_channels = m_source->ChannelCount();
    // Stereo at 16 bits gives 2 * (16 / 8) = 4 bytes. A source reporting zeros falls back to 4
    // bytes and 2 channels, which also keeps the later divisions from dividing by zero.
    const int frameSize = static_cast<int>(m_channels) * (bits / 8);
    m_frameSize = frameSize > 0 ? frameSize : 4;
    if (m_channels == 0) {
      m_channels = 2;
    }
  }
  return QIODevice::open(mode);
}

void SfxAudioStream::close() {
  resetStream();
  QIODevice::close();
}

qint64 SfxAudioStream::bytesAvailable() const {
  qint64 own = 0;
  {
    std::scoped_lock lock(m_lock);
    own = m_start ? m_end - m_position : 0;
  }
  const qint64 sum = own + QIODevice::bytesAvailable();
  return sum > 0 ? sum : -1;
}

bool SfxAudioStream::Finished() const {
  std::scoped_lock lock(m_lock);
  return m_start == nullptr || m_start == m_end || (m_position >= m_end && m_repeatsLeft == 0);
}

void SfxAudioStream::resetStream() {
  std::scoped_lock lock(m_lock);
  if (m_start == nullptr) {
    return;
  }
  m_repeatsLeft = m_record->repeats();
  m_position = m_start;
  if (isOpen()) {
    QIODevice::seek(0);
  }
}

double SfxAudioStream::ProgressLocked_() const {
  if (m_start == nullptr || m_end == nullptr || m_start == m_end) {
    return 0.0;
  }
  const double pass = static_cast<double>(m_end - m_start);
  // With 2 repeats, a 1000-byte pass and the second pass half played, the result is (1 * 1000 +
  // 500) / 3000 = 0.5. An endless stream has repeats -1, so the total is 0 and the check below
  // answers.
  const double total = (static_cast<double>(m_repeats) + 1.0) * pass;
  if (total <= 0.0) {
    return 0.0;
  }
  const double played =
      static_cast<double>(m_repeats - m_repeatsLeft) * pass + static_cast<double>(m_position - m_start);
  return played / total;
}

double SfxAudioStream::progress() const {
  std::scoped_lock lock(m_lock);
  return ProgressLocked_();
}

double SfxAudioStream::duration() const {
  const double pass = m_source ? m_source->Duration() : 0.0;
  if (m_repeats < 0) {
    return std::numeric_limits<double>::infinity();
  }
  return pass * (static_cast<double>(m_repeats) + 1.0);
}

void SfxAudioStream::setPosition(double position) {
  std::scoped_lock lock(m_lock);
  if (m_start == nullptr || m_end == nullptr || m_end - m_start <= 0 || std::isnan(position)) {
    return;
  }
  const qint64 length = m_end - m_start;
  const double fraction = std::clamp(position, 0.0, 1.0);
  qint64 offset = static_cast<qint64>(static_cast<double>(length) * fraction);
  // Half of a 1004-byte pass is 502, cut to 500 for 4-byte frames. The repeats left stay as they
  // are, so this moves within the current pass.
  offset -= offset % m_frameSize;
  if (offset > length) {
    offset = length - length % m_frameSize;
  }
  m_position = m_start + offset;
}

void SfxAudioStream::advanceStream(uint64_t bytes) {
  // readData() already holds this lock when it gets here through FilterData_(), so the mutex has
  // to be recursive.
  std::scoped_lock lock(m_lock);
  m_position += bytes;
}

qint64 SfxAudioStream::readData(char* data, qint64 maxSize) {
  qint64 got = 0;
  double progressNow = 0.0;
  {
    std::scoped_lock lock(m_lock);
    if (m_start == nullptr || m_start == m_end || (m_position >= m_end && m_repeatsLeft == 0)) {
      if (m_repeatsLeft != 0 && m_start != nullptr) {
        // An empty source with repeats left: nothing will ever come.
        emit aboutToClose();
      }
      return -1;
    }
    // Wraps as often as the block needs, so a pass ending exactly at the end of a
    // block never cuts the remaining repeats short.
    while (got < maxSize) {
      // For a 100-byte pass, one repeat and a 160-byte block with 4-byte frames, 100 bytes are
      // copied, the repeats left drop to 0, and 60 more bytes come from the start.
      if (m_position >= m_end) {
        if (m_repeatsLeft == 0) {
          break;
        }
        if (m_repeatsLeft != -1) {
          --m_repeatsLeft;
        }
        m_position = m_start;
      }
      const qint64 n = FilterData_(data, maxSize - got, got);
      if (n <= 0) {
        break;
      }
      got += n;
    }
    progressNow = ProgressLocked_();
  }
  emit progressChanged(progressNow);
  return got;
}

qint64 SfxAudioStream::FilterData_(char* data, qint64 maxSize, qint64 offset) {
  // Whole frames only, so a filter never sees half a frame and the next read
  // starts on a frame boundary.
  qint64 n = std::min<qint64>(maxSize, m_end - m_position);
  // The remainder is kept when the rest of the pass fits: cutting a broken last frame would leave
  // the position short of the end and the repeat loop stuck on zero bytes.
  if (n < m_end - m_position) {
    n -= n % m_frameSize;
  }
  if (n <= 0) {
    return 0;
  }
  const int64_t frames = n / (2 * static_cast<int64_t>(m_channels));
  std::memcpy(data + offset, m_position, static_cast<size_t>(n));
  // The sink hands byte buffers; samples are copied in and out so alignment never matters.
  if (!m_filters.empty() && frames > 0) {
    const size_t count = static_cast<size_t>(frames) * m_channels;
    if (m_scratch.size() < count) {
      m_scratch.resize(count);
    }
    std::memcpy(m_scratch.data(), data + offset, count * 2);
    for (const auto& filter : m_filters) {
      filter->apply(m_scratch.data(), frames, m_channels);
    }
    std::memcpy(data + offset, m_scratch.data(), count * 2);
  }
  advanceStream(static_cast<uint64_t>(n));
  return n;
}

}  // namespace qarn::audio
