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

std::unique_ptr<SoundBuffer> OpenSoundBuffer(const WaveFormat& format, uint32_t bytes);
std::unique_ptr<SoundBuffer> OpenSoundBuffer(const WaveFormat& format, uint32_t bytes, const BackendChoice& choice);

}  // namespace qarn::dsound
