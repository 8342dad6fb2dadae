#pragma once
// Serves one effect's decoded 16-bit PCM to an audio sink in pull mode: repeats it
// as the record asks, runs every block through the effect's filters (reverb, then
// pan) and reports progress. Reads, position moves and rewinds are serialised by
// one lock, so a position request from another thread never lets a read run past
// the data; progressChanged is emitted after the lock is released.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QIODevice>

#include "sfx/sfx_audio_filter_interface.h"
#include "sfx/sfx_dto.h"
#include "sfx/sfx_file_interface.h"

namespace qarn::audio {

class SfxAudioStream : public QIODevice {
  Q_OBJECT

 public:
  // With a null source the stream opens the record's effect file itself and owns it.
  SfxAudioStream(std::shared_ptr<sfx::SfxDto> record, const SfxFileInterface* source, QObject* parent = nullptr);
  ~SfxAudioStream() override;

  // Only ReadOnly alone is accepted. Takes the source's PCM as it is now, so open
  // once the source is ready.
  bool open(OpenMode mode) override;
  void close() override;
  qint64 bytesAvailable() const override;
  // Every byte of every pass has been read (never for an endless stream).
  bool Finished() const;
  bool canReadLine() const override { return false; }

  // Rewinds to the start and restores the repeat count.
  void resetStream();
  // Share of the whole playback played so far; 0 for an endless stream.
  double progress() const;
  // Seconds of the whole playback: one pass times (repeats + 1), infinite when endless.
  double duration() const;
  // The source in use (the one given, or the one the stream opened).
  const SfxFileInterface* source() const { return m_source; }

 public slots:
  // Moves to a fraction of one pass, clamped to [0, 1], rounded down to whole frames.
  void setPosition(double position);

 signals:
  void progressChanged(double progress);

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }
  // Under the lock.
  void advanceStream(uint64_t bytes);

 private:
  qint64 FilterData_(char* data, qint64 maxSize, qint64 offset);
  double ProgressLocked_() const;

  int32_t m_repeatsLeft = 0;
  int32_t m_repeats = 0;
  const char* m_position = nullptr;
  const char* m_start = nullptr;
  const char* m_end = nullptr;
  std::vector<std::unique_ptr<SfxAudioFilterInterface>> m_filters;
  std::shared_ptr<sfx::SfxDto> m_record;
  std::unique_ptr<SfxFileInterface> m_ownedSource;
  const SfxFileInterface* m_source = nullptr;
  mutable std::recursive_mutex m_lock;
  int32_t m_frameSize = 4;
  uint32_t m_channels = 2;
  // Grows to the largest block seen, so steady reads do not allocate.
  std::vector<int16_t> m_scratch;
};

}  // namespace qarn::audio
