#include "platform/dsound/paced_backend.h"

#include <cstdio>
#include <filesystem>

#include "kit/cout_buffer.h"
#include "kit/thread_names.h"
#include "platform/dsound/sound_buffer.h"

namespace qarn::dsound {

namespace {

void PutLe(std::FILE* file, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
  }
}

void WriteWavHeader(std::FILE* file, const WaveFormat& format, uint64_t dataBytes) {
  const uint32_t data = dataBytes > 0xFFFFFFF0ull ? 0xFFFFFFF0u : static_cast<uint32_t>(dataBytes);
  std::fwrite("RIFF", 1, 4, file);
  PutLe(file, 36 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, file);
  PutLe(file, 16, 4);
  PutLe(file, 1, 2);  // PCM
  PutLe(file, format.channels, 2);
  PutLe(file, format.sampleRateHz, 4);
  PutLe(file, format.sampleRateHz * format.BytesPerFrame(), 4);
  PutLe(file, format.BytesPerFrame(), 2);
  PutLe(file, format.bitsPerSample, 2);
  std::fwrite("data", 1, 4, file);
  PutLe(file, data, 4);
}

}  // namespace

PacedBackend::PacedBackend(const WaveFormat& format, Clock& clock, std::string wavPath)
    : m_format(format), m_clock(clock), m_wavPath(std::move(wavPath)) {
  m_scratch.resize(static_cast<size_t>(m_format.sampleRateHz / 100 + 1) * m_format.BytesPerFrame());
  if (!m_wavPath.empty()) {
    m_file = std::fopen((m_wavPath + ".part").c_str(), "wb");
    if (m_file == nullptr) {
      kit::CoutBuffer() << "WARNING: cannot write the audio capture " << m_wavPath << "; its audio is discarded."
                        << kit::endl;
    } else {
      WriteWavHeader(m_file, m_format, 0);
    }
  }
  m_changedAt = m_clock.Now();
  m_clock.AddWaiter(&m_mutex, &m_wake);
}

PacedBackend::~PacedBackend() {
  Shutdown();
  m_clock.RemoveWaiter(&m_wake);
}

void PacedBackend::Attach(SoundBuffer& buffer) {
  m_buffer = &buffer;
  m_thread = std::thread([this] { Run_(); });
}

void PacedBackend::PlayingChanged() {
  // The clock is read here, not when the thread wakes, so time that passes before
  // the thread runs still counts.
  const std::chrono::nanoseconds now = m_clock.Now();
  {
    std::scoped_lock lock(m_mutex);
    ++m_changes;
    m_changedAt = now;
    // Read with the time, so the thread never pairs one change's time with the state
    // of a later one still being reported.
    m_playingAtChange = m_buffer != nullptr && m_buffer->IsPlaying();
  }
  m_wake.notify_all();
}

void PacedBackend::Shutdown() {
  {
    std::scoped_lock lock(m_mutex);
    m_exit = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
  FinishWav_();
}

std::string PacedBackend::Name() const { return m_wavPath.empty() ? "null" : "wav:" + m_wavPath; }

void PacedBackend::Run_() {
  kit::threadNames.SetNameOfCurrentThread("audio_device");
  const uint32_t periodFrames = m_format.sampleRateHz / 100;
  const uint32_t frameBytes = m_format.BytesPerFrame();
  std::unique_lock lock(m_mutex);
  uint64_t seen = m_changes;
  std::chrono::nanoseconds start = m_changedAt;
  uint64_t framesPaced = 0;
  // Whether the buffer played as of the last change. The buffer flips its flag before
  // it reports the change, so reading the flag at each period would let a period that
  // fell due while paused render the music of a start still being reported.
  bool playing = m_playingAtChange;
  while (!m_exit) {
    if (seen != m_changes) {
      // Playing started or stopped: pace from now.
      seen = m_changes;
      start = m_changedAt;
      framesPaced = 0;
      playing = m_playingAtChange;
    }
    if (!playing) {
      m_wake.wait(lock, [&] { return m_exit || seen != m_changes; });
      continue;
    }
    const auto deadline =
        start + std::chrono::nanoseconds((framesPaced + periodFrames) * 1'000'000'000ull / m_format.sampleRateHz);
    m_clock.WaitUntil(lock, m_wake, deadline, [&] { return m_exit || seen != m_changes; });
    if (m_exit || seen != m_changes) {
      continue;
    }
    lock.unlock();
    const size_t frames = m_buffer->Render(m_scratch.data(), periodFrames);
    if (frames > 0 && m_file != nullptr) {
      WriteWav_(m_scratch.data(), frames * frameBytes);
    }
    lock.lock();
    framesPaced += periodFrames;
  }
}

void PacedBackend::WriteWav_(const uint8_t* data, size_t bytes) {
  if (std::fwrite(data, 1, bytes, m_file) != bytes) {
    kit::CoutBuffer() << "WARNING: writing the audio capture " << m_wavPath << " failed; it stops here." << kit::endl;
    std::fclose(m_file);
    m_file = nullptr;
    std::remove((m_wavPath + ".part").c_str());
    return;
  }
  m_dataBytes += bytes;
}

void PacedBackend::FinishWav_() {
  if (m_file == nullptr) {
    return;
  }
  std::fseek(m_file, 0, SEEK_SET);
  WriteWavHeader(m_file, m_format, m_dataBytes);
  const bool ok = std::fflush(m_file) == 0;
  std::fclose(m_file);
  m_file = nullptr;
  std::error_code error;
  if (ok) {
    std::filesystem::rename(m_wavPath + ".part", m_wavPath, error);
  }
  if (!ok || error) {
    kit::CoutBuffer() << "WARNING: the audio capture " << m_wavPath << " could not be completed." << kit::endl;
  }
}

}  // namespace qarn::dsound
