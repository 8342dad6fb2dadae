#pragma once
// The null and WAV-capture backends: a thread takes one 10 ms period of frames from
// the buffer each time the clock passes the period's end (absolute deadlines from
// the moment playing began, so the pace never drifts). The null backend discards
// them; the WAV backend writes what would be heard to a file, which it completes
// and renames into place at shut-down.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/backend.h"
#include "platform/dsound/clock.h"
#include "platform/dsound/wave_format.h"

namespace qarn::dsound {

class PacedBackend : public Backend {
 public:
  // `clock` must outlive the backend; empty `wavPath` discards the frames.
  PacedBackend(const WaveFormat& format, Clock& clock, std::string wavPath = {});
  ~PacedBackend() override;

  void Attach(SoundBuffer& buffer) override;
  void PlayingChanged() override;
  void Shutdown() override;
  std::string Name() const override;

 private:
  void Run_();
  void WriteWav_(const uint8_t* data, size_t bytes);
  void FinishWav_();

  const WaveFormat m_format;
  Clock& m_clock;
  const std::string m_wavPath;
  SoundBuffer* m_buffer = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_exit = false;
  uint64_t m_changes = 0;  // play or stop calls seen by the thread
  std::chrono::nanoseconds m_changedAt{0};
  bool m_playingAtChange = false;  // the buffer's state as the last change left it
  std::FILE* m_file = nullptr;
  uint64_t m_dataBytes = 0;
  std::vector<uint8_t> m_scratch;
  std::thread m_thread;
};

}  // namespace qarn::dsound
