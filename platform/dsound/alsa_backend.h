#pragma once
// The ALSA PCM backend: a thread writes one 10 ms period at a time from the sound
// buffer to the PCM, so the device's own clock paces the play cursor. ALSA's
// headers stay in the source file.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dsound/backend.h"
#include "platform/dsound/wave_format.h"

namespace qarn::dsound {

class AlsaBackend : public Backend {
 public:
  // Opens the PCM device for playback in `format`; nullptr (with the reason in
  // `error`) when it cannot be opened or configured.
  static std::unique_ptr<AlsaBackend> Open(const std::string& device, const WaveFormat& format, std::string& error);
  // The PCM devices that can play, as ALSA's device hints list them: {id, name}.
  static std::vector<std::pair<std::string, std::string>> ListDevices();
  ~AlsaBackend() override;

  void Attach(SoundBuffer& buffer) override;
  void PlayingChanged() override;
  void Shutdown() override;
  std::string Name() const override { return "alsa:" + m_device; }

 private:
  struct Pcm;
  AlsaBackend(std::string device, const WaveFormat& format, std::unique_ptr<Pcm> pcm);
  void Run_();

  const std::string m_device;
  const WaveFormat m_format;
  std::unique_ptr<Pcm> m_pcm;
  SoundBuffer* m_buffer = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_exit = false;
  uint64_t m_changes = 0;
  std::vector<uint8_t> m_scratch;
  std::thread m_thread;
};

}  // namespace qarn::dsound
