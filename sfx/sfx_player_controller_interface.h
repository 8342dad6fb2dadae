/*
 * Lets callers start, adjust and stop effects without depending on the class that owns the
 * players. Starting by key yields a player id, which the calls for volume, device, position and
 * waiting then take. They address a player, which can have several playbacks running at once.
 */
#pragma once
// What the effect player controller offers, by player id or by key (an event id,
// a display name, or a player id in decimal).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sfx/custom_audio_parameters.h"
#include "sfx/sfx_dto.h"
#include "sfx/sfx_player_interface.h"

namespace qarn::sfx {
class ActiveAudioListModel;
}

namespace qarn::audio {

class SfxPlayerControllerInterface {
 public:
  SfxPlayerControllerInterface() = default;
  SfxPlayerControllerInterface(const SfxPlayerControllerInterface&) = default;
  SfxPlayerControllerInterface& operator=(const SfxPlayerControllerInterface&) = default;
  virtual ~SfxPlayerControllerInterface() = default;

  virtual void play(const CustomAudioParameters& parameters) = 0;
  // The id of the player started last; 0 when nothing played.
  virtual std::uint64_t play(const std::string& key) = 0;
  virtual bool play(std::uint64_t id) = 0;
  // A string literal lands here, since pointer to bool beats the conversion to std::string:
  // stop("door") means stop(true). Pass a std::string to stop by key.
  virtual void stop(bool urgent) = 0;
  virtual void stop(const CustomAudioParameters& parameters) = 0;
  virtual void stop(const std::string& key) = 0;
  virtual void stop(std::uint64_t id) = 0;
  virtual void stop() = 0;
  virtual float GetDuration(std::uint64_t id) = 0;
  virtual void SetOutputDevice(std::uint64_t id, const wchar_t* device) = 0;
  virtual void SetVolume(std::uint64_t id, float volume) = 0;
  virtual float Volume(std::uint64_t id) = 0;
  // SfxPlayerImpl copies its record as a playback starts, so a new reverb reaches later playbacks,
  // not running ones.
  virtual void SetReverb(std::uint64_t id, float reverb) = 0;
  virtual void SetPan(std::uint64_t id, float pan) = 0;
  virtual void SetSfxPath(std::uint64_t id, const std::string& path) = 0;
  // A playback still queued counts as not done, because SfxPlayerImpl counts it when it is asked
  // for.
  virtual bool Done(std::uint64_t id) = 0;
  virtual void WaitUntilDone(std::uint64_t id) = 0;
  virtual bool PlaysSameSfx(std::uint64_t id, const sfx::SfxDto& record) = 0;
  virtual std::optional<const sfx::SfxDto*> SfxData(std::uint64_t id) = 0;
  virtual std::optional<SfxPlayerInterface*> GetPlayer(const std::string& key) = 0;
  virtual std::optional<SfxPlayerInterface*> GetPlayer(std::uint64_t id) = 0;
  virtual void PreloadFile(const std::string& path) = 0;
  virtual void FadeTo(std::string key, float volume, float duration) = 0;
  virtual std::shared_ptr<qarn::sfx::ActiveAudioListModel> getActiveAudioList() = 0;
  // SfxPlayerImpl moves only running playbacks and keeps nothing for the next play.
  virtual void SetPosition(std::uint64_t id, double position) = 0;
};

}  // namespace qarn::audio
