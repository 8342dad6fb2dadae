/*
 * Plays a SoundBuffer through ALSA on a thread of its own. Open configures the PCM, Attach starts
 * Run_, and the thread then alternates between rendering a period and a blocking write, or sleeps
 * while the buffer is stopped. PlayingChanged and Shutdown signal it through m_changes and m_exit
 * under m_mutex and leave the PCM calls to the thread.
 */
#include "platform/dsound/alsa_backend.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

#include "kit/cout_buffer.h"
#include "kit/thread_names.h"
#include "platform/dsound/sound_buffer.h"

namespace qarn::dsound {

// Owns the handle, so the early returns in Open close the device through this destructor.
struct AlsaBackend::Pcm {
  snd_pcm_t* handle = nullptr;
  ~Pcm() {
    if (handle != nullptr) {
      snd_pcm_close(handle);
    }
  }
};

namespace {
// Small enough that a stop is heard at once, large enough for a loaded machine.
constexpr unsigned kLatencyMicroseconds = 40000;
}  // namespace

std::unique_ptr<AlsaBackend> AlsaBackend::Open(const std::string& device, const WaveFormat& format,
                                               std::string& error) {
  auto pcm = std::make_unique<Pcm>();
  int result = snd_pcm_open(&pcm->handle, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (result < 0) {
    pcm->handle = nullptr;
    error = snd_strerror(result);
    return nullptr;
  }
  if (format.bitsPerSample != 16) {
    error = "only 16-bit samples are played";
    return nullptr;
  }
  result = snd_pcm_set_params(pcm->handle, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                              format.sampleRateHz, 1, kLatencyMicroseconds);
  if (result < 0) {
    error = snd_strerror(result);
    return nullptr;
  }
  return std::unique_ptr<AlsaBackend>(new AlsaBackend(device, format, std::move(pcm)));
}

std::vector<std::pair<std::string, std::string>> AlsaBackend::ListDevices() {
  std::vector<std::pair<std::string, std::string>> devices;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) {
    return devices;
  }
  // ALSA allocates each hint string, so it is freed here; a missing one comes back null and
  // becomes empty text.
  auto take = [](void* hint, const char* field) {
    char* value = snd_device_name_get_hint(hint, field);
    std::string text = value != nullptr ? value : "";
    free(value);
    return text;
  };
  for (void** hint = hints; *hint != nullptr; ++hint) {
    const std::string id = take(*hint, "NAME");
    const std::string direction = take(*hint, "IOID");
    // ALSA gives no IOID for a device that works in both directions, so an empty direction counts
    // as playable.
    if (id.empty() || (!direction.empty() && direction != "Output")) {
      continue;
    }
    // The description's first line names the device; the rest says what it does.
    std::string name = take(*hint, "DESC");
    name = name.substr(0, name.find('\n'));
    devices.emplace_back(id, name.empty() ? id : name);
  }
  snd_device_name_free_hint(hints);
  return devices;
}

AlsaBackend::AlsaBackend(std::string device, const WaveFormat& format, std::unique_ptr<Pcm> pcm)
    : m_device(std::move(device)), m_format(format), m_pcm(std::move(pcm)) {
  // One 10 ms period, the same length Run_ asks Render for: 48000 Hz gives 480 frames, at 4 bytes
  // a frame 1920 bytes. Change both together, or Render would write past the end.
  m_scratch.resize(static_cast<size_t>(m_format.sampleRateHz / 100) * m_format.BytesPerFrame());
}

AlsaBackend::~AlsaBackend() { Shutdown(); }

void AlsaBackend::Attach(SoundBuffer& buffer) {
  m_buffer = &buffer;
  m_thread = std::thread([this] { Run_(); });
}

void AlsaBackend::PlayingChanged() {
  {
    std::scoped_lock lock(m_mutex);
    ++m_changes;
  }
  m_wake.notify_all();
}

void AlsaBackend::Shutdown() {
  {
    std::scoped_lock lock(m_mutex);
    m_exit = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void AlsaBackend::Run_() {
  kit::threadNames.SetNameOfCurrentThread("audio_device");
  const snd_pcm_uframes_t periodFrames = m_format.sampleRateHz / 100;
  bool running = false;
  std::unique_lock lock(m_mutex);
  while (!m_exit) {
    if (!m_buffer->IsPlaying()) {
      if (running) {
        // Stop means stop: what the device still holds is dropped.
        snd_pcm_drop(m_pcm->handle);
        running = false;
      }
      // The buffer sets its flag before it calls PlayingChanged, and that call needs m_mutex, held
      // here since IsPlaying(). A start in between raises m_changes only once the wait releases
      // the lock, so it is not missed.
      const uint64_t seen = m_changes;
      m_wake.wait(lock, [&] { return m_exit || seen != m_changes; });
      continue;
    }
    // Rendering and writing run unlocked, so PlayingChanged and Shutdown need not wait out a
    // blocking write.
    lock.unlock();
    if (!running) {
      // snd_pcm_drop leaves the PCM stopped, and it takes writes again only after a prepare.
      snd_pcm_prepare(m_pcm->handle);
      running = true;
    }
    const size_t frames = m_buffer->Render(m_scratch.data(), periodFrames);
    if (frames > 0) {
      snd_pcm_sframes_t written = snd_pcm_writei(m_pcm->handle, m_scratch.data(), frames);
      if (written < 0) {
        written = snd_pcm_recover(m_pcm->handle, static_cast<int>(written), 1);
      }
    }
    lock.lock();
  }
  if (running) {
    snd_pcm_drain(m_pcm->handle);
  }
}

}  // namespace qarn::dsound
