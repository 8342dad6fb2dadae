#pragma once
// The controller of the main window: it holds the running show's player, turns the
// engine's notifications into window updates on the GUI thread, loads the current show
// through the product's factory and carries out the window's and the menu's transport
// and navigation requests. Lives on the GUI thread; the launcher creates and deletes it.

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "app/osc/osc_settings.h"
#include "app/shell/qml_controller.h"
#include "core/events.h"

class Interface;
class QQmlEngine;

namespace notify {
class EventObserver;
}

namespace qarn {
class AppSettings;
class PlayerFactory;
class QarnPlayerOscCallback;
class ShowManager;
namespace osc {
class OscServer;
}
namespace audio {
class DeviceControlInterface;
}
}  // namespace qarn

namespace qarn::qt {

class AudioManagerController;
class DialogController;
class EditModel;
class OscManagerController;
class OutputPathsManagerController;
class ResponsiveMenuController;
class TimelineController;

// One OSC cue that reached a player that was not playing, sent when playback starts
// again on the same song.
struct QueuedOscCue {
  CL::Osc cue;
  uint32_t delayMs = 0;
  std::string songNumber;
};

class MusicalMainController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/MusicalMain.qml";

  // Notification ids of the engine's items, as registered with the observer.
  enum EngineEvent : int {
    kPlaybackStarted = 0,
    kPlaybackStopped,
    kPlaybackPaused,
    kPlaybackFading,
    kStatusFlowControl,
    kKey,
    kTempo,
    kMeter,
    kTransposition,
    kTempoScale,
    kBarBeat,
    kPageNum,
    kPlayhead,
    kSongTitle,
    kSongLoaded,
    kLearnedMidiCommand,
    kMidiCommandCanceled,
    kMidiNotification,
    kVampOn,
    kVampOff,
    kStatusVolume,
    kStatusNotice,
  };

  // Opens the main window and loads the current show. A change-log version error
  // propagates (the launcher shows it); any other failure to load leaves the window
  // open without a player and says why in its status line, after `startupStatus`.
  MusicalMainController(QQmlEngine* engine, PlayerFactory* factory, const QString& startupStatus = {});
  ~MusicalMainController() override;

  void showDialog(const std::string& message, const std::string& title, int type);
  bool hasUnsavedChanges() const;
  QString settingsDirectory() const;
  QString generalSettingsPath() const;
  QString oscSettingsPath() const;
  void connectWindowSignals();
  // Replaces the running show by the current one. Exceptions propagate.
  void loadShow();
  // With the product's OSC on: the command server on the settings' port, or the
  // "OSC Server Error" dialog when it cannot listen there.
  void setUpOsc();
  void connectOscCallbackSignals();
  void loadAlbumArt();
  void refreshEditPermission();

  // Any thread: hands one engine notification to the GUI thread; never blocks.
  void postEngineEvent(int id, int value, const char* text);
  // GUI thread: applies one engine notification to the window.
  void dispatchEngineEvent(int id, int value, const QString& text);

  const std::shared_ptr<Interface>& player() const { return m_player; }
  const std::shared_ptr<ShowManager>& showManager() const { return m_showManager; }
  ResponsiveMenuController* menu() const { return m_menu.get(); }
  QmlController* mixerController() const { return m_mixerController.get(); }
  DialogController* messageDialog() const { return m_messageDialog.get(); }
  const std::list<QueuedOscCue>& oscQueue() const { return m_oscQueue; }
  const std::shared_ptr<QarnPlayerOscCallback>& playerOscCallback() const { return m_playerOscCallback; }
  osc::OscServer* oscServer() const { return m_oscServer.get(); }
  const std::shared_ptr<EditModel>& editModel() const { return m_editModel; }
  TimelineController* timeline() const { return m_timeline.get(); }
  bool admin() const { return m_admin; }
  QString statusText() const { return m_statusText; }

  // --- Devices and OSC windows (musical_main_controller_devices.cpp) ---
  OscManagerController* oscManager() const { return m_oscManager.get(); }
  AudioManagerController* audioManager() const { return m_audioManager.get(); }
  const std::shared_ptr<OutputPathsManagerController>& outputPaths() const { return m_outputPaths; }
  const osc::OscSettings& oscSettings() const { return m_oscSettings; }
  // The lister of this machine's outputs the device windows use; the system's when null.
  void setDeviceLister(std::shared_ptr<const audio::DeviceControlInterface> lister);

 signals:
  void PlayStarted();
  void SignalAttaccaUpdate();
  void Stopped();
  void Paused();
  void Fading();
  void FadeComplete(bool gotoNextSong);
  void JumpToBarResult(bool success);
  void AdminPermissionSet(bool admin);
  void Closing();
  void SaveCompleted();
  void MidiLearned(int commandId, int midiStatus, int channel, int note);
  void MidiUnlearned(int commandId);
  void ChangeLogLoaded();

 public slots:
  void Play_();
  void Stop_();
  void ContinuePlay_();
  void PauseToggleSlot_();
  void PauseToggle_(bool fadeCompleted = false);
  void Fade_(int fadeTimeMs);
  void FadeTo_(int fadeTimeMs, double targetVolumerPercent);
  void FadeToStop_(int fadeTimeMs);
  void FadeComplete_(bool gotoNextSong);
  void ContinueFlow_();
  void NextSong_();
  void PrevSong_();
  void JumpToBar_(const QString& barNum);
  void JumpToBarStartRequested();
  void SeekNextMarkerRequested_();
  void SeekPrevMarkerRequested_();
  void SeekNextBarRequested_();
  void SeekPrevBarRequested_();
  void onEnqueueOscCommand(const CL::Osc& osc, uint32_t delay);
  void onClearOscQueue();
  void playQueuedOscCues();
  void SetAdminPermission(bool admin);
  void onError(const std::string& message, const std::string& title);
  void onInformation(const std::string& message, const std::string& title);
  void highlightMidiNotice();
  void highlightOscNotice();
  void highlightOscOutgoingNotice();
  void setHighlightContinueButton(bool highlight);
  void ZoomInRequested_();
  void ZoomOutRequested_();
  // Devices and OSC windows.
  void ShowOscManager_();
  void ShowAudioManager_();
  void ShowOutputPaths_();
  void onAudioSettingsUpdated();
  void onOscSettingsUpdated_(qarn::osc::OscSettings newSettings, const CL::NetworkPathVectorT& newNetworks);
  void onAddOutputhPath(const CL::OutputPath& path);
  void onRemoveOutputhPath(const CL::OutputPath& path);

 public:
  // The completion handed to the player's fades (called on a player thread): it posts
  // to the GUI thread, where it emits FadeComplete (and stops for fade-to-stop) only
  // while this controller still exists.
  std::function<void()> fadeCompletion(bool gotoNextSong, bool stopAfter);

 private:
  void setStatus(const QString& text);
  // The shared edit model and the timeline over the window's "timelineControl". A show
  // whose first song the timeline cannot read still plays; the status line says why.
  void createTimeline_();
  // Rebuilds the timeline for a loaded song; a failure leaves that song's timeline
  // empty and is told in the status line, never ending the run.
  void timelineSongLoaded_(const QString& songNumber);
  void invokeOnBanner(const char* method);
  // Devices and OSC windows: released before a show load and at teardown; the
  // output-path window made at every show load; the menu and window signals.
  void releaseDeviceWindows_();
  void createOutputPaths_();
  void connectDeviceSignals_();
  void changeLogEdited_();

  std::atomic<bool> m_windowReady{false};
  PlayerFactory* m_factory = nullptr;
  std::unique_ptr<DialogController> m_messageDialog;
  std::shared_ptr<Interface> m_player;
  std::shared_ptr<ShowManager> m_showManager;
  std::unique_ptr<osc::OscServer> m_oscServer;
  std::unique_ptr<QmlController> m_mixerController;
  std::shared_ptr<EditModel> m_editModel;
  std::unique_ptr<TimelineController> m_timeline;
  std::unique_ptr<ResponsiveMenuController> m_menu;
  std::string m_showFolder;
  std::string m_settingsDirectory;
  std::unique_ptr<notify::EventObserver> m_observer;
  bool m_admin = false;
  osc::OscSettings m_oscSettings;
  std::shared_ptr<QarnPlayerOscCallback> m_playerOscCallback;
  std::shared_ptr<AppSettings> m_appSettings;
  QString m_showName;
  std::list<QueuedOscCue> m_oscQueue;
  QString m_startupStatus;
  QString m_statusText;
  // Devices and OSC windows.
  std::unique_ptr<OscManagerController> m_oscManager;
  std::unique_ptr<AudioManagerController> m_audioManager;
  std::shared_ptr<OutputPathsManagerController> m_outputPaths;
  std::shared_ptr<const audio::DeviceControlInterface> m_deviceLister;
};

// The measure and beat of a bar-and-beat text: split at the last ':'; without one, the
// beat is the last two characters and the measure the first four.
std::pair<QString, QString> SplitBarBeat(const QString& text);
// The flow-control banner's colour for a flow-control text.
QString FlowControlColor(const QString& text);

}  // namespace qarn::qt
