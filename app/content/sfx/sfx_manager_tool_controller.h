#pragma once
// The effect manager window (SfxManagerTool.qml): the installed effects by name and the
// show's effect instances, previewed on their output, created, edited and deleted
// through the instance editor it owns. Made once with the main window; each loaded
// show hands over its player interface. GUI thread only; the effect player
// controller's readiness reports arrive here queued from its loading threads.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "app/content/sfx/effect_list.h"
#include "app/content/sfx/sfx_instance_list_model.h"
#include "app/content/sfx/sfx_list_model.h"
#include "app/shell/qml_controller.h"
#include "sfx/sfx_dto.h"

class Interface;
class QQmlEngine;

namespace qarn::audio {
class SfxPlayerControllerImpl;
}

namespace qarn::qt {

class StandaloneSFXToolController;

class SfxManagerToolController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/SfxManagerTool.qml";
  static constexpr const char* kAllInstances = "View All Instances";

  // `effects` is the effect player controller that previews play on and that reports
  // loaded files; null means the process's (none: previews do nothing).
  SfxManagerToolController(QQmlEngine* engine, const QUrl& url, std::shared_ptr<Interface> interface,
                           QObject* parent = nullptr, bool ownsWindow = true,
                           audio::SfxPlayerControllerImpl* effects = nullptr);
  ~SfxManagerToolController() override;

  // Shows the window with a fresh instance list and brings it to the front.
  void show();
  // Takes the player interface of a newly loaded show: a new instance editor, and the
  // instances are announced as changed (list, main window and effect player reload).
  void setInterface(std::shared_ptr<Interface> interface);
  // Before the player is replaced: the editor and the interface go.
  void releaseInterface();
  // The effect list: "View All Instances", then every installed effect by name.
  void loadManifest();
  // Rebuilds the instance list. A manifest that cannot be read lists nothing and says
  // why on standard error; it never throws.
  void refreshInstances();

  // Why the installed effects could not be read when the window was made, as written
  // to standard error; empty when they could, and when none are installed (a machine
  // without effects is no error: the window says so).
  const std::string& manifestError() const { return m_manifestError; }

  static constexpr const char* kNoEffectsInstalled = "No sound effects are installed on this computer.";
  static constexpr const char* kEffectsUnreadable = "The installed sound effects cannot be read.";

  audio::SfxInstanceListModel* instanceModel() { return &m_instanceModel; }
  SfxListModel* effectList() { return &m_effectList; }
  StandaloneSFXToolController* editor() { return m_editor.get(); }

 signals:
  void deleteInstanceRequest(QString eventId);
  void editInstanceRequest(QString eventId);
  void soundEffectsUpdated();

 public slots:
  void onPlaySfx(const QString& eventId);
  void onStopSfx(const QString& eventId);
  // A playback of an effect previewed here has ended (from the player's thread, queued).
  void onPreviewEnded(const QString& eventId, quint64 playback);
  void onSoundEffectSelected(const QVariant& row);
  void onAddSoundEffectInstanceClicked(const QString& effectId);
  void onEditSoundEffectInstanceClicked(const QString& eventId);
  void onDeleteSoundEffectInstanceClicked(const QString& eventId);
  void onSfxListUpdate();
  void onSfxIsReady(const QString& effectPath);

 private:
  void makeEditor_(bool connectEditor);
  // The change log changed (an edit, undo, redo, another log): an open window lists
  // the instances afresh; a hidden one does when it is shown.
  void followChangeLog_();
  void setEffectsNotice_(const char* text);

  std::vector<std::shared_ptr<audio::sfx::SfxDto>> m_records;
  audio::SfxInstanceListModel m_instanceModel;
  SfxListModel m_effectList;
  std::optional<EffectEntry> m_selectedEffect;
  std::shared_ptr<Interface> m_interface;
  std::unique_ptr<StandaloneSFXToolController> m_editor;
  std::string m_manifestError;
  audio::SfxPlayerControllerImpl* m_effects = nullptr;
  // The previews started here that play, by event id: the player and its playback.
  struct Preview {
    QPointer<QObject> player;
    std::uint64_t playback = 0;
  };
  std::map<QString, Preview> m_previews;
};

}  // namespace qarn::qt
