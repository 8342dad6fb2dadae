#pragma once
// An effect player usable from any thread: it owns a proxy whose calls the effect
// player controller serves on its own thread.

#include <memory>

#include "sfx/sfx_dto.h"
#include "sfx/sfx_player_interface.h"

namespace qarn::audio {

class SfxPlayer : public SfxPlayerInterface {
 public:
  // Returns once the controller has made the player. Throws std::runtime_error "No
  // sound effect player controller registered" when there is no controller.
  explicit SfxPlayer(const sfx::SfxDto& record);
  SfxPlayer(SfxPlayer&& other) noexcept;
  SfxPlayer& operator=(SfxPlayer&& other) noexcept;
  SfxPlayer(const SfxPlayer&) = delete;
  SfxPlayer& operator=(const SfxPlayer&) = delete;
  ~SfxPlayer() override;

  // Where playback starts is the controller's choice: `start` is not passed on.
  void Play(double start) override;
  void Stop(bool urgent) override;
  void Stop() override;
  void SetOutputDevice(const wchar_t* deviceId) override;
  void SetVolume(float volume) override;
  float Volume() override;
  void SetReverb(float reverb) override;
  void SetPan(float pan) override;
  void SetSfxPath(const std::string& path) override;
  void ReplaceSfxData(const sfx::SfxDto& other) override;
  float GetDuration() override;
  void FadeTo(float volume, uint32_t milliseconds) override;
  bool Done() override;
  void WaitUntilDone() override;
  bool PlaysSameSfx(const sfx::SfxDto& other) override;
  const sfx::SfxDto& SfxData() const override;

 private:
  SfxPlayerInterface& Proxy_() const;

  std::unique_ptr<SfxPlayerInterface> m_proxy;
};

namespace sfx {
// A new SfxPlayer for the record; the caller owns it.
SfxPlayerInterface* GetSfxPlayer(const SfxDto& record);
}  // namespace sfx

}  // namespace qarn::audio
