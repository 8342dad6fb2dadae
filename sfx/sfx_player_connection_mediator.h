#pragma once
// Joins the effect player controller and the cross-thread proxies, and carries the
// program's "the show's effects were edited" notice to the controller. One per
// process, never destroyed.

#include <future>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "sfx/sfx_dto.h"

namespace qarn::audio {

class SfxPlayerControllerImpl;
class SfxPlayerProxy;
class SfxRepository;

class SfxPlayerConnectionMediator : public QObject {
  Q_OBJECT

 public:
  static SfxPlayerConnectionMediator* instance();

 signals:
  void createSfxPlayer(qulonglong id, qarn::audio::sfx::SfxDto sfx, std::shared_ptr<std::promise<void>> playerCreated);
  void soundEffectsChanged();
  void onSfxIsReady(QString effectId);
  void activeSfxRepositoryRequested(std::promise<qarn::audio::SfxRepository*>* promise);
  void preloadCustomAudio(QString file);
  void soundEffectError(QString priority, QString message, QString what);
  void fadeRequested(qulonglong id, double volume, uint duration);
  void playingSfx(qulonglong playerId, QString eventId);
  void setPosition(qulonglong id, double position);

 public slots:
  bool registerSfxPlayerController(qarn::audio::SfxPlayerControllerImpl& controller);
  // Without a controller the creation promise fails with "No sound effect player
  // controller registered", which the proxy's constructor raises on its own thread.
  bool registerSfxPlayerProxy(qarn::audio::SfxPlayerProxy* proxy, qulonglong id, qarn::audio::sfx::SfxDto sfx,
                              std::shared_ptr<std::promise<void>> playerCreated);
  void onSoundEffectsChanged();
  void onActiveSfxRepositoryRequested(std::promise<qarn::audio::SfxRepository*>* promise);
  void onFadeRequested(qulonglong id, double volume, uint duration);
  void onPlayingSfx(qulonglong playerId, const QString& eventId);
  void onSetPosition(qulonglong id, double position);

 private:
  explicit SfxPlayerConnectionMediator(QObject* parent = nullptr);

  QPointer<SfxPlayerControllerImpl> m_controller;
};

}  // namespace qarn::audio
