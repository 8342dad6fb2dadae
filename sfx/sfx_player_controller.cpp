/*
 * Forwards the controller interface to a controller it points to but does not own, as plain calls
 * on the caller's thread. The constructor chooses the binding and no method here changes it, so a
 * facade made too early stays unbound and has to be replaced by a new one. Each method tests the
 * pointer before using it.
 */
#include "sfx/sfx_player_controller.h"

#include "sfx/sfx_player_controller_impl.h"

namespace qarn::audio {

// The repository is passed on as a reference to the caller's own unique_ptr, so instance is able
// to move it out; do not count on the pointer still being set afterwards.
SfxPlayerController::SfxPlayerController(std::unique_ptr<SfxRepository>& repository)
    : m_controller(SfxPlayerControllerImpl::instance(repository)) {}

// Binds only to a controller that exists: making one here would ignore the
// repository that the program's start-up hands over later.
SfxPlayerController::SfxPlayerController() : m_controller(SfxPlayerControllerImpl::existing()) {}

void SfxPlayerController::play(const CustomAudioParameters& parameters) {
  if (m_controller)
    m_controller->play(parameters);
}
std::uint64_t SfxPlayerController::play(const std::string& key) { return m_controller ? m_controller->play(key) : 0; }
bool SfxPlayerController::play(std::uint64_t id) { return m_controller ? m_controller->play(id) : false; }
// A string literal given to stop ends up here, because C++ prefers converting a pointer to bool
// over building a std::string. Pass a real std::string to stop by key, and a std::uint64_t to stop
// by id, since a plain int converts equally well to bool.
void SfxPlayerController::stop(bool urgent) {
  if (m_controller)
    m_controller->stop(urgent);
}
void SfxPlayerController::stop(const CustomAudioParameters& parameters) {
  if (m_controller)
    m_controller->stop(parameters);
}
void SfxPlayerController::stop(const std::string& key) {
  if (m_controller)
    m_controller->stop(key);
}
void SfxPlayerController::stop(std::uint64_t id) {
  if (m_controller)
    m_controller->stop(id);
}
void SfxPlayerController::stop() {
  if (m_controller)
    m_controller->stop();
}
float SfxPlayerController::GetDuration(std::uint64_t id) { return m_controller ? m_controller->GetDuration(id) : 0; }
void SfxPlayerController::SetOutputDevice(std::uint64_t id, const wchar_t* device) {
  if (m_controller)
    m_controller->SetOutputDevice(id, device);
}
void SfxPlayerController::SetVolume(std::uint64_t id, float volume) {
  if (m_controller)
    m_controller->SetVolume(id, volume);
}
float SfxPlayerController::Volume(std::uint64_t id) { return m_controller ? m_controller->Volume(id) : 0; }
void SfxPlayerController::SetReverb(std::uint64_t id, float reverb) {
  if (m_controller)
    m_controller->SetReverb(id, reverb);
}
void SfxPlayerController::SetPan(std::uint64_t id, float pan) {
  if (m_controller)
    m_controller->SetPan(id, pan);
}
void SfxPlayerController::SetSfxPath(std::uint64_t id, const std::string& path) {
  if (m_controller)
    m_controller->SetSfxPath(id, path);
}
// An unbound facade answers false, so a loop that polls Done would never end on one; test IsBound
// first. WaitUntilDone returns at once in the same case.
bool SfxPlayerController::Done(std::uint64_t id) { return m_controller ? m_controller->Done(id) : false; }
void SfxPlayerController::WaitUntilDone(std::uint64_t id) {
  if (m_controller)
    m_controller->WaitUntilDone(id);
}
bool SfxPlayerController::PlaysSameSfx(std::uint64_t id, const sfx::SfxDto& record) {
  return m_controller ? m_controller->PlaysSameSfx(id, record) : false;
}
// Test the optional before using the pointer in it, since an unbound facade gives nullopt.
std::optional<const sfx::SfxDto*> SfxPlayerController::SfxData(std::uint64_t id) {
  return m_controller ? m_controller->SfxData(id) : std::nullopt;
}
std::optional<SfxPlayerInterface*> SfxPlayerController::GetPlayer(const std::string& key) {
  return m_controller ? m_controller->GetPlayer(key) : std::nullopt;
}
std::optional<SfxPlayerInterface*> SfxPlayerController::GetPlayer(std::uint64_t id) {
  return m_controller ? m_controller->GetPlayer(id) : std::nullopt;
}
void SfxPlayerController::PreloadFile(const std::string& path) {
  if (m_controller)
    m_controller->PreloadFile(path);
}
// Addressed by key, unlike the volume and pan calls, which take an id. The duration is a float
// passed on without conversion, whereas SfxPlayer::FadeTo takes whole milliseconds.
void SfxPlayerController::FadeTo(std::string key, float volume, float duration) {
  if (m_controller)
    m_controller->FadeTo(std::move(key), volume, duration);
}
// The model may be null, so check it before use.
std::shared_ptr<qarn::sfx::ActiveAudioListModel> SfxPlayerController::getActiveAudioList() {
  return m_controller ? m_controller->getActiveAudioList() : nullptr;
}
// No range check is made here; the position reaches the controller as given.
void SfxPlayerController::SetPosition(std::uint64_t id, double position) {
  if (m_controller)
    m_controller->SetPosition(id, position);
}

}  // namespace qarn::audio
