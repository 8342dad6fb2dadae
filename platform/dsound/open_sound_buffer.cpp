/*
 * Turns a text setting into a backend and wraps that in a SoundBuffer, which owns it.
 * ParseBackendChoice yields a BackendChoice, OnEndpoint may swap its device for a stored id, and
 * OpenBackend builds an AlsaBackend or a PacedBackend from it. The endpoint functions work on the
 * same choice, so the first entry of ListEndpoints is the device that choice asks for.
 */
#include "platform/dsound/open_sound_buffer.h"

#include <cstdlib>
#include <string_view>

#include "kit/cout_buffer.h"
#include "platform/dsound/alsa_backend.h"
#include "platform/dsound/paced_backend.h"

namespace qarn::dsound {

namespace {

// A static, since a PacedBackend keeps only a reference to its clock.
MonotonicClock& ProcessClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace

// A prefix counts only with text after it: "alsa:hw:1" gives the device "hw:1", while "wav:" alone
// ends in the warning and keeps the ALSA default. For a value that is understood, `warning` is
// left untouched.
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

BackendChoice EnvironmentChoice() {
  std::string warning;
  BackendChoice choice = ParseBackendChoice(std::getenv("QARN_AUDIO_BACKEND"), warning);
  if (!warning.empty()) {
    kit::CoutBuffer() << warning << kit::endl;
  }
  return choice;
}

std::unique_ptr<SoundBuffer> OpenSoundBuffer(const WaveFormat& format, uint32_t bytes) {
  return OpenSoundBuffer(format, bytes, EnvironmentChoice());
}

std::unique_ptr<SoundBuffer> OpenSoundBuffer(const WaveFormat& format, uint32_t bytes, const BackendChoice& choice) {
  return std::make_unique<SoundBuffer>(format, bytes, OpenBackend(format, choice));
}

std::string DefaultEndpointId(const BackendChoice& choice) {
  switch (choice.kind) {
    case BackendChoice::Kind::Null:
      return "null";
    case BackendChoice::Kind::Wav:
      return "wav:" + choice.argument;
    case BackendChoice::Kind::Alsa:
      break;
  }
  return choice.argument;
}

std::vector<Endpoint> ListEndpoints(const BackendChoice& choice) {
  const std::string own = DefaultEndpointId(choice);
  if (choice.kind != BackendChoice::Kind::Alsa) {
    return {{own, own}};
  }
  // The chosen device leads even when ALSA's hints omit it, with its id standing in for a name. If
  // a hint does match, it only supplies the name, so the device is not listed twice.
  std::vector<Endpoint> endpoints{{own, own}};
  for (auto& [id, name] : AlsaBackend::ListDevices()) {
    if (id == choice.argument) {
      endpoints.front().name = name;
    } else {
      endpoints.push_back({id, name});
    }
  }
  return endpoints;
}

// The result refers into `endpoints`, so that vector must outlive it; passing a temporary would
// leave it dangling.
const Endpoint& ChooseEndpoint(const std::vector<Endpoint>& endpoints, const std::string& id) {
  for (const Endpoint& endpoint : endpoints) {
    if (!id.empty() && endpoint.id == id) {
      return endpoint;
    }
  }
  return endpoints.front();
}

BackendChoice OnEndpoint(BackendChoice choice, const std::string& endpointId) {
  if (choice.kind == BackendChoice::Kind::Alsa && !endpointId.empty()) {
    choice.argument = endpointId;
  }
  return choice;
}

std::unique_ptr<Backend> OpenBackend(const WaveFormat& format, const BackendChoice& choice) {
  std::unique_ptr<Backend> backend;
  switch (choice.kind) {
    case BackendChoice::Kind::Alsa: {
      std::string error;
      // Open also refuses formats that are not 16-bit, so the fallback covers those as well as a
      // missing device. The backend's Name() then reads "null".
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
  return backend;
}

}  // namespace qarn::dsound
