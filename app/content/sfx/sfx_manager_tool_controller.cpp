#include "app/content/sfx/sfx_manager_tool_controller.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QWindow>
#include <QStringList>

#include <iostream>

#include "app/content/sfx/standalone_sfx_tool_controller.h"
#include "core/active_change_log.h"
#include "core/notify/callback_dispatcher.h"
#include "player_core/interface.h"
#include "sfx/sfx_manifest.h"
#include "sfx/sfx_player_controller.h"
#include "sfx/sfx_player_controller_impl.h"

namespace qarn::qt {
namespace {

constexpr const char* kManagerError = "Error populating SFX Vector in SFX Manager Tool Controller: ";

QObject* PlayerObject(audio::SfxPlayerController& facade, const std::string& key) {
  const std::optional<audio::SfxPlayerInterface*> player = facade.GetPlayer(key);
  return player && *player != nullptr ? dynamic_cast<QObject*>(*player) : nullptr;
}

}  // namespace

SfxManagerToolController::SfxManagerToolController(QQmlEngine* engine, const QUrl& url,
                                                   std::shared_ptr<Interface> interface, QObject* parent,
                                                   bool ownsWindow, audio::SfxPlayerControllerImpl* effects)
    : QmlController(engine, url, parent, ownsWindow), m_interface(std::move(interface)), m_effects(effects) {
  // The program's start makes the process's controller before any window; without one
  // (tests, tools) previews do nothing rather than make a never-destroyed controller here.
  if (m_effects == nullptr) {
    m_effects = audio::SfxPlayerControllerImpl::existing();
  }
  // Until the first setInterface the editor is not connected (nothing to edit yet).
  makeEditor_(false);
  if (QObject* window = qmlObject()) {
    connect(window, SIGNAL(playSfx(QString)), this, SLOT(onPlaySfx(QString)));
    connect(window, SIGNAL(stopSfx(QString)), this, SLOT(onStopSfx(QString)));
    connect(window, SIGNAL(soundEffectSelected(QVariant)), this, SLOT(onSoundEffectSelected(QVariant)));
    connect(window, SIGNAL(addSoundEffectInstanceClicked(QString)), this,
            SLOT(onAddSoundEffectInstanceClicked(QString)));
    connect(window, SIGNAL(deleteSoundEffectInstanceClicked(QString)), this,
            SLOT(onDeleteSoundEffectInstanceClicked(QString)));
    connect(window, SIGNAL(editSoundEffectInstanceClicked(QString)), this,
            SLOT(onEditSoundEffectInstanceClicked(QString)));
    window->setProperty("visible", false);
  }
  if (m_effects != nullptr) {
    connect(m_effects, &audio::SfxPlayerControllerImpl::sfxIsReady, this, &SfxManagerToolController::onSfxIsReady);
  }
  try {
    loadManifest();
  } catch (const NoEffectManifest&) {
    // A machine without effects: nothing to report, the window says there are none.
    setEffectsNotice_(kNoEffectsInstalled);
  } catch (const std::exception& e) {
    m_manifestError = std::string(kManagerError) + e.what() + ".";
    std::cerr << m_manifestError << std::endl;
    setEffectsNotice_(kEffectsUnreadable);
  }
  // Every change of the change log is announced on the bus as an edit that needs (or no
  // longer needs) saving: undo, redo, every edit tool, another log switched to, a save.
  // The call may come from any thread; the refresh runs on this object's.
  notify::callbackDispatcher.AddCallback(this, notify::names::editModelChangeLogNeedsSave, [this](const bool&) {
    QMetaObject::invokeMethod(this, [this] { followChangeLog_(); }, Qt::QueuedConnection);
  });
}

SfxManagerToolController::~SfxManagerToolController() {
  notify::callbackDispatcher.RemoveCallbacksForTarget(this);
  // The editor's window goes before the model the manager's window shows.
  m_editor.reset();
  if (QObject* window = qmlObject()) {
    window->setProperty("soundEffectInstancesModel", QVariant());
    window->setProperty("availableSoundEffectsModel", QVariant());
  }
}

void SfxManagerToolController::makeEditor_(bool connectEditor) {
  m_editor.reset();
  m_editor = std::make_unique<StandaloneSFXToolController>(engine(), m_interface);
  // The instance window belongs to the manager's, as the manager's to the main window:
  // the window manager keeps it over the manager, and Ctrl+Q in it finds the main window.
  auto* editorWindow = qobject_cast<QWindow*>(m_editor->qmlObject());
  if (auto* managerWindow = qobject_cast<QWindow*>(qmlObject()); editorWindow != nullptr && managerWindow != nullptr) {
    editorWindow->setTransientParent(managerWindow);
  }
  if (!connectEditor) {
    return;
  }
  connect(m_editor.get(), &StandaloneSFXToolController::soundEffectsChanged, this,
          &SfxManagerToolController::onSfxListUpdate);
  connect(this, &SfxManagerToolController::deleteInstanceRequest, m_editor.get(),
          &StandaloneSFXToolController::onDeleteInstanceRequest);
  connect(this, &SfxManagerToolController::editInstanceRequest, m_editor.get(),
          &StandaloneSFXToolController::onEditInstanceRequest);
  connect(m_editor.get(), &QmlController::error, this, &QmlController::error);
}

void SfxManagerToolController::setEffectsNotice_(const char* text) {
  if (QObject* window = qmlObject()) {
    window->setProperty("effectsNotice", QString::fromLatin1(text));
  }
}

void SfxManagerToolController::followChangeLog_() {
  QObject* window = qmlObject();
  if (window != nullptr && window->property("visible").toBool()) {
    refreshInstances();
  }
}

void SfxManagerToolController::show() {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  window->setProperty("visible", true);
  refreshInstances();
  if (auto* quickWindow = qobject_cast<QQuickWindow*>(window)) {
    quickWindow->requestActivate();
    quickWindow->raise();
  }
}

void SfxManagerToolController::setInterface(std::shared_ptr<Interface> interface) {
  m_interface = std::move(interface);
  makeEditor_(true);
  emit m_editor->soundEffectsChanged();
}

void SfxManagerToolController::releaseInterface() {
  m_editor.reset();
  m_interface.reset();
}

void SfxManagerToolController::loadManifest() {
  m_effectList.clear();
  setEffectsNotice_("");
  const std::vector<EffectEntry> effects = ReadEffectsByName();
  m_effectList.append(QString::fromLatin1(kAllInstances), QString());
  for (const auto& [name, id] : effects) {
    m_effectList.append(name, id);
  }
  if (QObject* window = qmlObject()) {
    window->setProperty("availableSoundEffectsModel", QVariant::fromValue(static_cast<QObject*>(&m_effectList)));
  }
}

void SfxManagerToolController::refreshInstances() {
  if (QObject* window = qmlObject()) {
    QMetaObject::invokeMethod(window, "instancesRefreshing");
  }
  // The model lets go of its rows before their records do.
  m_instanceModel.clear();
  m_records.clear();
  try {
    sfx::SfxManifest manifest;
    if (m_interface && HasActiveChangeLog()) {
      std::vector<CL::Sfx> instances;
      {
        ActiveChangeLogShared access;
        for (const auto& effect : access.Get().GetSoundEffects()) {
          if (effect) {
            instances.push_back(*effect);
          }
        }
      }
      for (const CL::Sfx& instance : instances) {
        const CL::SfxProperties& p = instance.sfx_properties();
        if (!manifest.HasEffectId(p.effectId())) {
          continue;
        }
        auto record = std::make_shared<audio::sfx::SfxDto>(
            audio::sfx::SfxDto::builder()
                .name(p.name())
                .effectId(p.effectId())
                .effectPath(manifest.path(p.effectId()).value_or(""))
                .type(manifest.type(p.effectId()).value_or(audio::SfxType::PRIMARY))
                .volume(p.volume())
                .fadeIn(p.fadeIn())
                .fadeOut(p.fadeOut())
                .repeats(p.repeats())
                .eventId(instance.EventId())
                .pan(p.pan())
                .reverb(p.reverb())
                .build());
        m_records.push_back(record);
        if (!m_selectedEffect || m_selectedEffect->second.toStdString() == p.effectId()) {
          m_instanceModel.addInstance(record, manifest.displayName(p.effectId()).value_or(""));
        }
      }
    }
  } catch (const std::exception& e) {
    // A broken manifest lists nothing; the program goes on.
    m_instanceModel.clear();
    m_records.clear();
    std::cerr << kManagerError << e.what() << "." << std::endl;
  }
  if (QObject* window = qmlObject()) {
    window->setProperty("soundEffectInstancesModel", QVariant::fromValue(static_cast<QObject*>(&m_instanceModel)));
    // The window keeps its selection and previews only for instances that still exist.
    QStringList existing;
    for (const auto& record : m_records) {
      existing.push_back(QString::fromStdString(record->eventId()));
    }
    QStringList listed;
    for (int row = 0; row < m_instanceModel.rowCount(); ++row) {
      listed.push_back(
          m_instanceModel.data(m_instanceModel.index(row), audio::SfxInstanceListModel::EventIdRole).toString());
    }
    QMetaObject::invokeMethod(window, "instancesRefreshed", Q_ARG(QVariant, existing), Q_ARG(QVariant, listed));
  }
}

void SfxManagerToolController::onPlaySfx(const QString& eventId) {
  QObject* window = qmlObject();
  // A preview that did not start, or ended before its end could be heard here, is over:
  // the window must not wait for a finish that never comes (its buttons wait while a
  // preview plays). A second finish of one preview changes nothing there.
  const auto ended = [&] {
    m_previews.erase(eventId);
    if (window != nullptr) {
      QMetaObject::invokeMethod(window, "sfxFinished", Q_ARG(QString, eventId));
    }
  };
  audio::SfxPlayerController facade(m_effects);
  const std::string key = eventId.toStdString();
  // Ends arrive queued from the playback threads, so an end told while this runs is
  // heard once it returns, against the playback recorded below.
  const auto listen = [&](audio::SfxPlayerImpl* player) {
    connect(player, &audio::SfxPlayerImpl::sfxFinished, this, &SfxManagerToolController::onPreviewEnded,
            Qt::UniqueConnection);
  };
  auto* player = qobject_cast<audio::SfxPlayerImpl*>(PlayerObject(facade, key));
  const bool heard = player != nullptr;
  if (heard) {
    listen(player);
  }
  std::uint64_t played = 0;
  try {
    played = facade.play(key);
  } catch (const std::exception& e) {
    // A preview that cannot play (no output device, a file that cannot be read) says
    // why and leaves the window as it is.
    std::cerr << "Preview of " << key << " failed: " << e.what() << std::endl;
    ended();
    return;
  }
  if (!heard) {
    // The players were made by this first play.
    player = qobject_cast<audio::SfxPlayerImpl*>(PlayerObject(facade, key));
  }
  if (played == 0 || player == nullptr || window == nullptr) {
    ended();
    return;
  }
  // This preview is the player's newest playback; only its end ends it here.
  const std::uint64_t playback = player->LastPlayback();
  m_previews[eventId] = Preview{player, playback};
  if (!heard) {
    listen(player);
    // Its end may have been told before anyone here listened.
    if (player->EndTold(playback)) {
      ended();
    }
  }
}

void SfxManagerToolController::onStopSfx(const QString& eventId) {
  audio::SfxPlayerController facade(m_effects);
  facade.stop(eventId.toStdString());
}

void SfxManagerToolController::onPreviewEnded(const QString& eventId, quint64 playback) {
  // An end names its playback: that of a preview stopped and played again at once
  // arrives after the new one started, and the new one plays on.
  const auto found = m_previews.find(eventId);
  if (found == m_previews.end() || found->second.player != sender() || found->second.playback != playback) {
    return;
  }
  m_previews.erase(found);
  if (QObject* window = qmlObject()) {
    QMetaObject::invokeMethod(window, "sfxFinished", Q_ARG(QString, eventId));
  }
}

void SfxManagerToolController::onSoundEffectSelected(const QVariant& row) {
  const QModelIndex index = m_effectList.index(row.toInt());
  const QString name = m_effectList.data(index, SfxListModel::DisplayNameRole).toString();
  const QString id = m_effectList.data(index, SfxListModel::SfxIdRole).toString();
  if (name == QLatin1String(kAllInstances)) {
    m_selectedEffect.reset();
  } else {
    m_selectedEffect = EffectEntry{name, id};
  }
  refreshInstances();
}

void SfxManagerToolController::onAddSoundEffectInstanceClicked(const QString& effectId) {
  if (m_editor && m_interface) {
    m_editor->openTool(effectId);
  }
}

void SfxManagerToolController::onEditSoundEffectInstanceClicked(const QString& eventId) {
  emit editInstanceRequest(eventId);
}

void SfxManagerToolController::onDeleteSoundEffectInstanceClicked(const QString& eventId) {
  emit deleteInstanceRequest(eventId);
}

void SfxManagerToolController::onSfxListUpdate() {
  emit soundEffectsUpdated();
  refreshInstances();
}

void SfxManagerToolController::onSfxIsReady(const QString& effectPath) {
  for (int row = 0; row < m_instanceModel.rowCount(); ++row) {
    const QModelIndex index = m_instanceModel.index(row);
    if (m_instanceModel.data(index, audio::SfxInstanceListModel::EffectPathRole).toString() == effectPath) {
      m_instanceModel.setData(index, true, audio::SfxInstanceListModel::IsReadyRole);
    }
  }
}

}  // namespace qarn::qt
