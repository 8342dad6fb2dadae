/*
 * Connects the effect player controller with the proxies through Qt signals and slots. The
 * controller has to register first: its pointer is kept, and each proxy registered later is
 * connected straight to it before createSfxPlayer asks for the player behind that proxy's id. The
 * remaining slots emit a matching signal with the arguments they were given. The connections have
 * Qt's default type, so a signal emitted on a thread other than the receiver's is queued to the
 * receiver's event loop.
 */
#include "sfx/sfx_player_connection_mediator.h"

#include <stdexcept>

#include "sfx/sfx_player_controller_impl.h"
#include "sfx/sfx_player_proxy.h"

namespace qarn::audio {

SfxPlayerConnectionMediator::SfxPlayerConnectionMediator(QObject* parent) : QObject(parent) {}

// The static local is initialised once even if several threads arrive together. Unless it is
// moved, the object belongs to the thread that makes the first call, and slots queued to it run
// there.
SfxPlayerConnectionMediator* SfxPlayerConnectionMediator::instance() {
  // Never destroyed: proxies and the controller may reach it until the process ends.
  static auto* mediator = new SfxPlayerConnectionMediator();
  return mediator;
}

// Call this once for a controller: connect does not look for an existing link, so registering the
// same one again would deliver each signal twice.
bool SfxPlayerConnectionMediator::registerSfxPlayerController(SfxPlayerControllerImpl& controller) {
  m_controller = &controller;
  SfxPlayerControllerImpl* c = &controller;
  connect(this, &SfxPlayerConnectionMediator::createSfxPlayer, c, &SfxPlayerControllerImpl::createSfxPlayer);
  connect(this, &SfxPlayerConnectionMediator::soundEffectsChanged, c, &SfxPlayerControllerImpl::onSoundEffectsChanged);
  connect(this, &SfxPlayerConnectionMediator::activeSfxRepositoryRequested, c,
          &SfxPlayerControllerImpl::onActiveRepositoryRequested);
  // onSfxIsReady is a signal here, not a slot, so this link passes the controller's notice
  // directly to whoever is connected to the mediator.
  connect(c, &SfxPlayerControllerImpl::sfxIsReady, this, &SfxPlayerConnectionMediator::onSfxIsReady);
  connect(this, &SfxPlayerConnectionMediator::preloadCustomAudio, c, &SfxPlayerControllerImpl::onPreloadCustomAudio);
  connect(c, &SfxPlayerControllerImpl::soundEffectError, this, &SfxPlayerConnectionMediator::soundEffectError);
  connect(c, &SfxPlayerControllerImpl::playingSfx, this, &SfxPlayerConnectionMediator::onPlayingSfx);
  connect(this, &SfxPlayerConnectionMediator::setPosition, c,
          qOverload<qulonglong, double>(&SfxPlayerControllerImpl::SetPosition));
  return true;
}

bool SfxPlayerConnectionMediator::registerSfxPlayerProxy(SfxPlayerProxy* proxy, qulonglong id, sfx::SfxDto sfx,
                                                         std::shared_ptr<std::promise<void>> playerCreated) {
  // The QPointer turns null when the controller is destroyed, so a proxy that registers after that
  // is refused just as if none had ever registered.
  SfxPlayerControllerImpl* c = m_controller.data();
  if (c == nullptr) {
    // Raising here would reach the event loop; the waiting proxy gets the error.
    if (playerCreated) {
      playerCreated->set_exception(
          std::make_exception_ptr(std::runtime_error("No sound effect player controller registered")));
    }
    return false;
  }
  // All these links are made before createSfxPlayer is emitted, so that a proxy released by the
  // creation promise finds its calls already connected.
  connect(proxy, &SfxPlayerProxy::playSfx, c, &SfxPlayerControllerImpl::onPlaySfx);
  connect(proxy, &SfxPlayerProxy::stopSfx, c, &SfxPlayerControllerImpl::onStopSfx);
  connect(proxy, &SfxPlayerProxy::getDuration, c, &SfxPlayerControllerImpl::onGetDuration);
  connect(proxy, &SfxPlayerProxy::setOutputDevice, c, &SfxPlayerControllerImpl::onSetOutputDevice);
  connect(proxy, &SfxPlayerProxy::setVolume, c, &SfxPlayerControllerImpl::onSetVolume);
  connect(proxy, &SfxPlayerProxy::volume, c, &SfxPlayerControllerImpl::onVolume);
  connect(proxy, &SfxPlayerProxy::setReverb, c, &SfxPlayerControllerImpl::onSetReverb);
  connect(proxy, &SfxPlayerProxy::setPan, c, &SfxPlayerControllerImpl::onSetPan);
  connect(proxy, &SfxPlayerProxy::setSfxPath, c, &SfxPlayerControllerImpl::onSetSfxPath);
  connect(proxy, &SfxPlayerProxy::done, c, &SfxPlayerControllerImpl::onDone);
  connect(proxy, &SfxPlayerProxy::waitUntilDone, c, &SfxPlayerControllerImpl::onWaitUntilDone);
  connect(proxy, &SfxPlayerProxy::playsSameSfx, c, &SfxPlayerControllerImpl::onPlaysSameSfx);
  connect(proxy, &SfxPlayerProxy::sfxData, c, &SfxPlayerControllerImpl::onSfxData);
  connect(proxy, &SfxPlayerProxy::replaceSfxData, c, &SfxPlayerControllerImpl::onReplaceSfxData);
  connect(proxy, &SfxPlayerProxy::fadeRequested, c, &SfxPlayerControllerImpl::onFadeRequested);
  connect(proxy, &SfxPlayerProxy::released, c, &SfxPlayerControllerImpl::onProxyReleased);
  // A queued signal copies its arguments. The shared_ptr lets those copies refer to the one
  // promise the proxy waits on, which a plain std::promise, being move-only, could not do.
  emit createSfxPlayer(id, sfx, std::move(playerCreated));
  return true;
}

void SfxPlayerConnectionMediator::onSoundEffectsChanged() { emit soundEffectsChanged(); }

// Only the pointer travels, and delivery may be queued, so the caller must keep the promise alive
// until it has been answered.
void SfxPlayerConnectionMediator::onActiveSfxRepositoryRequested(std::promise<SfxRepository*>* promise) {
  emit activeSfxRepositoryRequested(promise);
}

void SfxPlayerConnectionMediator::onFadeRequested(qulonglong id, double volume, uint duration) {
  emit fadeRequested(id, volume, duration);
}

// Reached from the controller's own playingSfx signal through the link made at registration.
void SfxPlayerConnectionMediator::onPlayingSfx(qulonglong playerId, const QString& eventId) {
  emit playingSfx(playerId, eventId);
}

// Reaches the controller through the setPosition link; a position sent before a controller has
// registered is not kept for it.
void SfxPlayerConnectionMediator::onSetPosition(qulonglong id, double position) { emit setPosition(id, position); }

}  // namespace qarn::audio
