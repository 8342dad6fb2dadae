/*
 * Loads a scrambled effect file in the background. The constructor queues one pool task that
 * opens, reads, unscrambles and decodes the file, then stores the samples, format and duration.
 * The accessors ask the state first and answer null or 0 until it is ready, so those fields must
 * be complete before the state changes. An exception during loading becomes the failed state.
 */
#include "sfx/encrypted_vorbis_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "audio/ogg_vorbis_decoder.h"
#include "kit/cout_buffer.h"
#include "kit/files.h"
#include "sfx/audio_format_bits.h"
#include "sfx/effect_file_key.h"
#include "sfx/sfx_exceptions.h"

namespace qarn::audio {

EncryptedVorbisFile::EncryptedVorbisFile(std::string path) : m_path(std::move(path)) { LoadBuffer_(); }

EncryptedVorbisFile::~EncryptedVorbisFile() {
  // The task uses this object, so the members must outlive it. The flag cuts a running read short,
  // while a decode already begun is waited for.
  m_cancel = true;
  m_loading.waitForFinished();
}

std::pair<const char*, const char*> EncryptedVorbisFile::Read() const {
  if (!m_state.IsReady()) {
    return {nullptr, nullptr};
  }
  return {m_data.constData(), m_data.constData() + m_data.size()};
}

float EncryptedVorbisFile::Duration() const { return m_state.IsReady() ? m_duration : 0.0f; }

unsigned int EncryptedVorbisFile::ChannelCount() const {
  return m_state.IsReady() ? static_cast<unsigned>(m_format.channelCount()) : 0;
}

double EncryptedVorbisFile::SampleRate() const { return m_state.IsReady() ? m_format.sampleRate() : 0.0; }

int EncryptedVorbisFile::BitsPerSample() const { return m_state.IsReady() ? BitsPerSampleOf(m_format) : 0; }

int EncryptedVorbisFile::Open_() const {
  // Non-blocking, so a FIFO in the effect's place cannot hold the task.
  kit::OpenedFile file(m_path, kit::kMaxEffectFileSize);
  // A file that cannot be opened gets the effect's own exception and text. Other refusals are
  // thrown by ThrowIfRefused.
  if (file.refusal() == kit::OpenedFile::Refusal::CannotOpen) {
    throw SfxException("SFX File Failed to Open: " + m_path);
  }
  file.ThrowIfRefused();
  return file.release();
}

std::vector<uint8_t> EncryptedVorbisFile::Decrypt_(int fd) const {
  // The file has no length field: the opened file's own size bounds the read.
  const std::string stored = kit::ReadOpenFile(fd, m_path, kit::kMaxEffectFileSize, &m_cancel);
  std::vector<uint8_t> bytes(stored.begin(), stored.end());
  for (auto& byte : bytes) {
    // Exclusive-or is its own inverse, so the same step scrambles and unscrambles: a stored 0xE8
    // becomes 0x4F, the "O" that begins an Ogg stream.
    byte ^= kEffectFileKey;
  }
  return bytes;
}

std::vector<uint8_t> EncryptedVorbisFile::Decode_(const std::vector<uint8_t>& bytes, double& sampleRate,
                                                  unsigned& channels) {
  qarn_audio::OggVorbisDecoder decoder(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::vector<uint8_t> pcm = decoder.Decode();
  sampleRate = static_cast<double>(decoder.SampleRateHz());
  channels = decoder.ChannelCount();
  return pcm;
}

std::tuple<std::vector<uint8_t>, double, unsigned> EncryptedVorbisFile::ExtractAudioData_() const {
  // The descriptor is a plain int from here on, so both the failing and the normal path must close
  // it.
  const int fd = Open_();
  std::vector<uint8_t> ogg;
  try {
    ogg = Decrypt_(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  double rate = 0;
  unsigned channels = 0;
  std::vector<uint8_t> pcm = Decode_(ogg, rate, channels);
  return {std::move(pcm), rate, channels};
}

void EncryptedVorbisFile::LoadBuffer_() {
  m_loading = QtConcurrent::run(QThreadPool::globalInstance(), [this] { Load_(); });
}

void EncryptedVorbisFile::Load_() {
  // Nothing may leave a pool task: a failure is kept as the file's state.
  try {
    std::scoped_lock lock(m_mutex);
    auto [pcm, rate, channels] = ExtractAudioData_();
    // Also keeps the division for the duration below from having a zero divisor.
    if (channels == 0 || rate <= 0) {
      throw SfxException("SFX File has no audio: " + m_path);
    }
    m_data = QByteArray(reinterpret_cast<const char*>(pcm.data()), static_cast<qsizetype>(pcm.size()));
    m_format.setSampleRate(static_cast<int>(rate));
    m_format.setChannelCount(static_cast<int>(channels));
    m_format.setSampleFormat(QAudioFormat::Int16);
    // Two bytes per 16-bit sample: 176400 bytes of stereo at 44100 Hz are 176400 / (2 * 44100 * 2)
    // = 1 second.
    m_duration = static_cast<float>(static_cast<double>(m_data.size()) / (channels * rate * 2.0));
  } catch (const std::exception& error) {
    if (m_state.SetFailed(error.what())) {
      kit::WriteErrorLine(std::string("Sound effect file failed: ") + error.what());
    }
    return;
  } catch (...) {
    m_state.SetFailed("Unknown error while loading " + m_path);
    return;
  }
  // Set before the signal, so a slot that runs at once can already read the data.
  m_state.SetReady();
  emit isReady();
}

}  // namespace qarn::audio
