#pragma once
// The facade through which the program reaches the effect player controller. The
// program's start-up makes one with the change-log repository, which creates the
// controller; every other facade binds to the controller that exists, and a facade
// made before it is bound to nothing (its calls do nothing and answer 0, false or
// empty). Destroying a facade leaves the controller running.

#include <memory>

#include "sfx/sfx_player_controller_interface.h"
#include "sfx/sfx_repository.h"

namespace qarn::audio {

class SfxPlayerController : public SfxPlayerControllerInterface {
 public:
  explicit SfxPlayerController(std::unique_ptr<SfxRepository>& repository);
  SfxPlayerController();
  // Binds to a given controller (tests and tools).
  explicit SfxPlayerController(SfxPlayerControllerInterface* controller) : m_controller(controller) {}
  ~SfxPlayerController() override = default;

  bool IsBound() const { return m_controller != nullptr; }

  void play(const CustomAudioParameters& parameters) override;
  std::uint64_t play(const std::string& key) override;
  bool play(std::uint64_t id) override;
  void stop(bool urgent) override;
  void stop(const CustomAudioParameters& parameters) override;
  void stop(const std::string& key) override;
  void stop(std::uint64_t id) override;
  void stop() override;
  float GetDuration(std::uint64_t id) override;
  void SetOutputDevice(std::uint64_t id, const wchar_t* device) override;
  void SetVolume(std::uint64_t id, float volume) override;
  float Volume(std::uint64_t id) override;
  void SetReverb(std::uint64_t id, float reverb) override;
  void SetPan(std::uint64_t id, float pan) override;
  void SetSfxPath(std::uint64_t id, const std::string& path) override;
  bool Done(std::uint64_t id) override;
  void WaitUntilDone(std::uint64_t id) override;
  bool PlaysSameSfx(std::uint64_t id, const sfx::SfxDto& record) override;
  std::optional<const sfx::SfxDto*> SfxData(std::uint64_t id) override;
  std::optional<SfxPlayerInterface*> GetPlayer(const std::string& key) override;
  std::optional<SfxPlayerInterface*> GetPlayer(std::uint64_t id) override;
  void PreloadFile(const std::string& path) override;
  void FadeTo(std::string key, float volume, float duration) override;
  std::shared_ptr<qarn::sfx::ActiveAudioListModel> getActiveAudioList() override;
  void SetPosition(std::uint64_t id, double position) override;

 private:
  SfxPlayerControllerInterface* m_controller = nullptr;
};

}  // namespace qarn::audio
