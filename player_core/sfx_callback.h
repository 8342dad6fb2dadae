#pragma once
// How an audio show control asks for sound effects to be prepared, started and
// stopped. The executable implements it; the player core's own show control never
// holds one. Called from playback threads; an exception passes to the caller.

#include <string>

#include "core/events.h"

class ActiveSongNumber;

namespace qarn {

class SfxCallback {
 public:
  SfxCallback() = default;
  SfxCallback(const SfxCallback&) = default;
  SfxCallback& operator=(const SfxCallback&) = default;
  // Pure, with a body, so that derived destructors can run it.
  virtual ~SfxCallback() = 0;

  virtual void StopAllEffects() = 0;
  virtual void StopAmbientEffects() = 0;
  virtual void StopPrimaryEffects() = 0;
  virtual void TriggerSfx(CL::SfxAmbient& effect) = 0;
  virtual void TriggerSfx(CL::Sfx& effect) = 0;
  // The song number is read from the player's ActiveSongNumber under its shared lock.
  virtual void PrepareAmbientSfx(CL::SfxAmbient& effect, ActiveSongNumber& songNumber) = 0;
  virtual void ProcessAmbientEvents(unsigned fromTick, unsigned toTick, std::string songNumber) = 0;
};

inline SfxCallback::~SfxCallback() = default;

}  // namespace qarn
