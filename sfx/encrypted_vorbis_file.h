#pragma once
// An installed effect file (".sfx"): a scrambled Ogg Vorbis stream, read,
// unscrambled and decoded to 16-bit PCM on Qt's global pool as soon as the object
// is made. isReady() comes from the loading thread once the data is complete; a
// file that cannot be read or decoded ends failed, with one line on standard error.
// Only a regular file of at most kit::kMaxEffectFileSize bytes is read (a device
// such as /dev/zero in its place is refused), and destroying the object stops a
// read that is still running.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <QAudioFormat>
#include <QByteArray>
#include <QFuture>
#include <QObject>

#include "sfx/sfx_file_interface.h"
#include "sfx/sfx_file_state.h"

namespace qarn::audio {

class EncryptedVorbisFile : public QObject, public SfxFileInterface {
  Q_OBJECT

 public:
  explicit EncryptedVorbisFile(std::string path);
  // Waits for the loading task, so the file may be destroyed at any time.
  ~EncryptedVorbisFile() override;

  std::pair<const char*, const char*> Read() const override;
  float Duration() const override;
  unsigned int ChannelCount() const override;
  double SampleRate() const override;
  std::string Path() const override { return m_path; }
  int BitsPerSample() const override;
  bool IsReady() const override { return m_state.IsReady(); }
  bool IsFailed() const override { return m_state.IsFailed(); }
  std::string ErrorText() const override { return m_state.ErrorText(); }
  bool WaitUntilSettled(std::chrono::milliseconds timeout) const override { return m_state.WaitUntilSettled(timeout); }

 signals:
  void isReady();

 private:
  // The opened file's descriptor, which the caller closes.
  int Open_() const;
  std::vector<uint8_t> Decrypt_(int fd) const;
  static std::vector<uint8_t> Decode_(const std::vector<uint8_t>& bytes, double& sampleRate, unsigned& channels);
  std::tuple<std::vector<uint8_t>, double, unsigned> ExtractAudioData_() const;
  void LoadBuffer_();
  void Load_();

  float m_duration = 0.0f;
  std::string m_path;
  QByteArray m_data;
  QAudioFormat m_format;
  std::mutex m_mutex;
  std::atomic<bool> m_cancel{false};
  SfxFileState m_state;
  QFuture<void> m_loading;
};

}  // namespace qarn::audio
