#pragma once
// Opens the looping sound buffer on the backend chosen by QARN_AUDIO_BACKEND:
//   alsa[:device]  ALSA PCM, device "default" when none is named (the default choice)
//   null           paced by the monotonic clock, frames discarded
//   wav:PATH       paced like null, what would be heard written to the WAV file PATH
// When the ALSA device cannot be opened, the null backend plays instead and one line
// says so. An unknown value is treated like an unset one, with a warning.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dsound/sound_buffer.h"
#include "platform/dsound/wave_format.h"

namespace qarn::dsound {

struct BackendChoice {
  enum class Kind { Alsa, Null, Wav } kind = Kind::Alsa;
  std::string argument;  // the ALSA device or the WAV path
};

// Parses the variable's value (nullptr when unset); `warning` receives a complaint
// about a value it did not understand.
BackendChoice ParseBackendChoice(const char* value, std::string& warning);

// The choice QARN_AUDIO_BACKEND names; a value it does not understand is said in one line.
BackendChoice EnvironmentChoice();

std::unique_ptr<SoundBuffer> OpenSoundBuffer(const WaveFormat& format, uint32_t bytes);
std::unique_ptr<SoundBuffer> OpenSoundBuffer(const WaveFormat& format, uint32_t bytes, const BackendChoice& choice);
// The backend alone, for a buffer that moves to another device.
std::unique_ptr<Backend> OpenBackend(const WaveFormat& format, const BackendChoice& choice);

// A device an output can play on: the id that settings store, and its name.
struct Endpoint {
  std::string id;
  std::string name;
  bool operator==(const Endpoint&) const = default;
};

// The id of the chosen backend's own device: the ALSA device, "null" or "wav:PATH".
std::string DefaultEndpointId(const BackendChoice& choice);

// The devices of the chosen backend, the default first: for ALSA the chosen device,
// then every other PCM device that plays; for null and WAV their one device.
std::vector<Endpoint> ListEndpoints(const BackendChoice& choice);

// The endpoint with that id; the first (the default) when the id is empty or names
// none of them. `endpoints` must not be empty.
const Endpoint& ChooseEndpoint(const std::vector<Endpoint>& endpoints, const std::string& id);

// `choice` moved to the endpoint: the ALSA device it names (null and WAV have one).
BackendChoice OnEndpoint(BackendChoice choice, const std::string& endpointId);

}  // namespace qarn::dsound
