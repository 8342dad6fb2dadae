#pragma once
// A user's own audio file, decoded by Qt Multimedia in the thread that owns the
// object (that thread's event loop must run). The data is always stored as
// interleaved signed 16-bit samples, whatever the decoder hands out, because the
// stream and its filters read 16-bit samples. Only local files are accepted: a
// plain path, or a "file:" URL.

#include <QAudioDecoder>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

#include "sfx/sfx_file_interface.h"
#include "sfx/sfx_file_state.h"

namespace qarn::audio {

class UserAudioFile : public QObject, public SfxFileInterface {
  Q_OBJECT

 public:
  explicit UserAudioFile(std::string path);
  ~UserAudioFile() override;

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

  // The format of the stored data (signed 16-bit once a buffer has arrived).
  QAudioFormat Format() const { return m_format; }
  // A sound's length in seconds: the decoder's (`reportedMs`, -1 when it gives none),
  // else that of `bytes` of data in `format`; 0 when nothing was decoded.
  static float DurationSeconds(qint64 reportedMs, qint64 bytes, const QAudioFormat& format);

 signals:
  void isReady();
  // Emitted once when decoding fails, with priority "warning" and the error text.
  void failed(QString priority, QString message);

 private slots:
  void onBufferReady_();
  void onError_(QAudioDecoder::Error error);
  void onFinished_();

 private:
  void Fail_(const QString& message);

  float m_duration = 0.0f;
  std::string m_path;
  QByteArray m_data;
  QAudioFormat m_format;
  QAudioDecoder m_decoder;
  SfxFileState m_state;
};

}  // namespace qarn::audio
