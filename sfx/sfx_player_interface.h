#pragma once
// The contract of one effect player.

#include <cstdint>
#include <string>

#include "sfx/sfx_dto.h"

namespace qarn::audio {

class SfxPlayerInterface {
 public:
  // Starts one more playback at a fraction of the sound (0 and values near 1 play
  // from the start); returns at once.
  virtual void Play(double start) = 0;
  // Urgent: silent and ended at once. Otherwise: faded out over the record's fade-out.
  virtual void Stop(bool isUrgent) = 0;
  virtual void Stop() = 0;
  // Later playbacks open this device; null or an absent device means the default
  // output. Throws SfxException "No audio devices found" when there is no output.
  virtual void SetOutputDevice(const wchar_t* deviceId) = 0;
  virtual void SetVolume(float volume) = 0;
  virtual float Volume() = 0;
  virtual void SetReverb(float reverb) = 0;
  virtual void SetPan(float pan) = 0;
  virtual void SetSfxPath(const std::string& path) = 0;
  virtual void ReplaceSfxData(const sfx::SfxDto& other) = 0;
  // Seconds of one pass; -1 before a source is set.
  virtual float GetDuration() = 0;
  virtual void FadeTo(float volume, uint32_t milliseconds) = 0;
  virtual ~SfxPlayerInterface() = default;
  virtual bool Done() = 0;
  virtual void WaitUntilDone() = 0;
  virtual bool PlaysSameSfx(const sfx::SfxDto& other) = 0;
  virtual const sfx::SfxDto& SfxData() const = 0;
};

}  // namespace qarn::audio
