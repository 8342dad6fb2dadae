/*
 * Turns a local audio file into one block of 16-bit samples in memory. The constructor starts the
 * decoder and returns; the decoder's signals then drive the slots, which append each converted
 * buffer and, at the end, set the duration and mark the state ready. Failures go through Fail_,
 * after which later buffers and the finish are ignored. Until the state is ready, Read gives null
 * pointers and the figures beside it are zero.
 */
#include "sfx/user_audio_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QAudioBuffer>
#include <QDebug>
#include <QUrl>

#include "sfx/audio_format_bits.h"

namespace qarn::audio {
namespace {

void AppendInt16(QByteArray& out, int16_t sample) {
  char bytes[2];
  std::memcpy(bytes, &sample, 2);
  out.append(bytes, 2);
}

// Every decoder format becomes signed 16-bit: float scaled and clamped, 32-bit by
// its high half, unsigned 8-bit re-centred.
QByteArray ToInt16(const QAudioBuffer& buffer) {
  const QAudioFormat format = buffer.format();
  const qsizetype bytes = buffer.byteCount();
  const char* data = buffer.constData<char>();
  QByteArray out;
  switch (format.sampleFormat()) {
    case QAudioFormat::Int16:
      out = QByteArray(data, bytes);
      break;
    case QAudioFormat::Float: {
      const qsizetype count = bytes / 4;
      out.reserve(count * 2);
      for (qsizetype i = 0; i < count; ++i) {
        // Copied out with memcpy, since a char pointer promises no float alignment.
        float value = 0;
        std::memcpy(&value, data + i * 4, 4);
        // 1.0 becomes 32767 and -1.0 becomes -32767; louder input such as 1.5 stops at 32767
        // instead of overflowing the cast.
        const float scaled = std::clamp(value * 32767.0f, -32768.0f, 32767.0f);
        // NaN passes through clamp, and casting it to an integer is undefined, so it becomes
        // silence.
        AppendInt16(out, static_cast<int16_t>(std::isnan(scaled) ? 0.0f : scaled));
      }
      break;
    }
    case QAudioFormat::Int32: {
      const qsizetype count = bytes / 4;
      out.reserve(count * 2);
      for (qsizetype i = 0; i < count; ++i) {
        int32_t value = 0;
        std::memcpy(&value, data + i * 4, 4);
        // 0x12345678 keeps 0x1234: the low 16 bits are dropped, not rounded.
        AppendInt16(out, static_cast<int16_t>(value >> 16));
      }
      break;
    }
    case QAudioFormat::UInt8: {
      out.reserve(bytes * 2);
      for (qsizetype i = 0; i < bytes; ++i) {
        const auto value = static_cast<uint8_t>(data[i]);
        // 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
        AppendInt16(out, static_cast<int16_t>((static_cast<int>(value) - 128) * 256));
      }
      break;
    }
    default:
      // The empty result is how onBufferReady_ recognises a format it cannot store.
      break;
  }
  return out;
}

}  // namespace

UserAudioFile::UserAudioFile(std::string path) : QObject(nullptr), m_path(std::move(path)) {
  connect(&m_decoder, &QAudioDecoder::bufferReady, this, &UserAudioFile::onBufferReady_);
  connect(&m_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, &UserAudioFile::onError_);
  connect(&m_decoder, &QAudioDecoder::finished, this, &UserAudioFile::onFinished_);

  // A plain text is a local path ('#', '?' and '%' are file-name characters); a URL
  // is accepted only when it names a local file, so nothing is fetched from a network.
  const QString text = QString::fromStdString(m_path);
  QUrl url = QUrl(text, QUrl::TolerantMode);
  if (url.scheme().isEmpty()) {
    url = QUrl::fromLocalFile(text);
  } else if (!url.isLocalFile()) {
    // This runs before a caller can connect to failed, so a refused URL shows only in IsFailed()
    // and ErrorText().
    Fail_(QStringLiteral("Only local audio files can be played: ") + text);
    return;
  }
  QAudioFormat wanted;
  wanted.setSampleFormat(QAudioFormat::Int16);
  m_decoder.setAudioFormat(wanted);
  m_decoder.setSource(url);
  m_decoder.start();
}

UserAudioFile::~UserAudioFile() {
  // Disconnected first, so that a signal emitted while stopping reaches no slot of an object being
  // destroyed.
  m_decoder.disconnect(this);
  m_decoder.stop();
}

// The pair is the begin and end of m_data, which this object owns, so the pointers die with it.
// Before the state is ready the array is still growing and may move, hence the nulls.
std::pair<const char*, const char*> UserAudioFile::Read() const {
  if (!m_state.IsReady()) {
    return {nullptr, nullptr};
  }
  return {m_data.constData(), m_data.constData() + m_data.size()};
}

float UserAudioFile::Duration() const { return m_state.IsReady() ? m_duration : 0.0f; }

unsigned int UserAudioFile::ChannelCount() const {
  return m_state.IsReady() ? static_cast<unsigned>(std::max(0, m_format.channelCount())) : 0;
}

double UserAudioFile::SampleRate() const { return m_state.IsReady() ? m_format.sampleRate() : 0.0; }

int UserAudioFile::BitsPerSample() const { return m_state.IsReady() ? BitsPerSampleOf(m_format) : 0; }

void UserAudioFile::onBufferReady_() {
  const QAudioBuffer buffer = m_decoder.read();
  if (!buffer.isValid() || m_state.IsFailed()) {
    return;
  }
  const QByteArray samples = ToInt16(buffer);
  if (samples.isEmpty() && buffer.byteCount() > 0) {
    Fail_(QStringLiteral("Error decoding audio file: unsupported sample format"));
    // The state is already failed here, so a finish signal caused by stopping cannot mark the file
    // ready.
    m_decoder.stop();
    return;
  }
  m_data.append(samples);
  // Rate and channel count come from the latest buffer; the sample format is overwritten because
  // the stored bytes are already converted.
  m_format = buffer.format();
  m_format.setSampleFormat(QAudioFormat::Int16);
}

void UserAudioFile::onError_(QAudioDecoder::Error error) {
  Fail_(QStringLiteral("Error decoding audio file: ") + QString::number(static_cast<int>(error)));
}

void UserAudioFile::onFinished_() {
  if (m_state.IsFailed()) {
    return;
  }
  m_duration = DurationSeconds(m_decoder.duration(), m_data.size(), m_format);
  qDebug() << "Duration is: " << m_duration << "inside the UserAudioFile::onFinished_()";
  // Comes after m_duration is stored, since readers may use it from here on.
  m_state.SetReady();
  emit isReady();
}

float UserAudioFile::DurationSeconds(qint64 reportedMs, qint64 bytes, const QAudioFormat& format) {
  if (reportedMs >= 0) {
    return static_cast<float>(reportedMs) / 1000.0f;
  }
  // The first factor is widened so that the product is computed in 64 bits. At 44100 Hz, 16 bits
  // and 2 channels it is 44100 * 2 * 2 = 176400, so 88200 bytes last 0.5 s.
  const qint64 bytesPerSecond =
      static_cast<qint64>(format.sampleRate()) * (BitsPerSampleOf(format) / 8) * format.channelCount();
  if (bytesPerSecond <= 0) {
    // No buffer ever came: an empty sound.
    return 0.0f;
  }
  return static_cast<float>(static_cast<double>(bytes) / static_cast<double>(bytesPerSecond));
}

void UserAudioFile::Fail_(const QString& message) {
  if (m_state.SetFailed(message.toStdString())) {
    emit failed(QStringLiteral("warning"), message);
  }
}

}  // namespace qarn::audio
