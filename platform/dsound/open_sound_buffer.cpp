#include "platform/dsound/open_sound_buffer.h"

#include <cstdlib>
#include <string_view>

#include "kit/cout_buffer.h"
#include "platform/dsound/alsa_backend.h"
#include "platform/dsound/paced_backend.h"

namespace qarn::dsound {

namespace {

MonotonicClock& ProcessClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace

BackendChoice ParseBackendChoice(const char* value, std::string& warning) {
  BackendChoice choice;
  choice.argument = "default";
  if (value == nullptr || *value == '\0') {
    return choice;
  }
  const std::string_view text(value);
  if (text == "null") {
    choice.kind = BackendChoice::Kind::Null;
    choice.argument.clear();
  } else if (text.starts_with("wav:") && text.size() > 4) {
    choice.kind = BackendChoice::Kind::Wav;
    choice.argument = std::string(text.substr(4));
  } else if (text == "alsa") {
  } else if (text.starts_with("alsa:") && text.size() > 5) {
    choice.argument = std::string(text.substr(5));
  } else {
    warning = "WARNING: QARN_AUDIO_BACKEND=" + std::string(text) +
              " is not understood (alsa[:device], null or wav:PATH); using ALSA.";
  }
  return choice;
}

std::unique_ptr<SoundBuffer> OpenSoundBuffer(const WaveFormat& format, uint32_t bytes) {
  std::string warning;
  const BackendChoice choice = ParseBackendChoice(std::getenv("QARN_AUDIO_BACKEND"), warning);
  if (!warning.empty()) {
    kit::CoutBuffer() << warning << kit::endl;
  }
  return OpenSoundBuffer(format, bytes, choice);
}

std::unique_ptr<SoundBuffer> OpenSoundBuffer(const WaveFormat& format, uint32_t bytes, const BackendChoice& choice) {
  std::unique_ptr<Backend> backend;
  switch (choice.kind) {
    case BackendChoice::Kind::Alsa: {
      std::string error;
      backend = AlsaBackend::Open(choice.argument, format, error);
      if (!backend) {
        kit::CoutBuffer() << "Audio output: ALSA device \"" << choice.argument << "\" cannot be opened (" << error
                          << "); playing on the null backend." << kit::endl;
        backend = std::make_unique<PacedBackend>(format, ProcessClock());
      }
      break;
    }
    case BackendChoice::Kind::Null:
      backend = std::make_unique<PacedBackend>(format, ProcessClock());
      break;
    case BackendChoice::Kind::Wav:
      backend = std::make_unique<PacedBackend>(format, ProcessClock(), choice.argument);
      break;
  }
  return std::make_unique<SoundBuffer>(format, bytes, std::move(backend));
}

}  // namespace qarn::dsound
