#pragma once
// The controller of the main window: it holds the running show's player, turns the
// engine's notifications into window updates on the GUI thread, loads the current show
// through the product's factory and carries out the window's and the menu's transport
// and navigation requests. Lives on the GUI thread; the launcher creates and deletes it.

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/osc/osc_settings.h"
#include "app/shell/qml_controller.h"
#include "app/timeline/event_info_item.h"
#include "core/events.h"
#include "core/versions.h"

class Interface;
class QQmlEngine;
class QQuickItem;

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

namespace cmn {
class FileVersion;
class QarnEvent;
}  // namespace cmn

namespace qarn::qt {

class AboutWindowController;
class AudioManagerController;
class DialogController;
class EditController;
class EditModel;
class InputDialogController;
class MidiManagerController;

class SfxManagerToolController;

class EditTarget;
class EditToolController;

class ChangelogManagerController;
class DiscardConfirmation;

class OscManagerController;
class OutputPathsManagerController;
class ResponsiveMenuController;
class ScoreViewController;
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

  // One message window at a time. An error still on screen is not replaced by a later
  // message of another type: that one waits until the error is closed.
  void showDialog(const std::string& message, const std::string& title, int type);
  // As showDialog, but no message on screen is replaced: this one waits until those
  // before it are closed.
  void showDialogAfterOthers(const std::string& message, const std::string& title, int type);
  bool hasUnsavedChanges() const;
  // Why the settings' changes are not all saved yet, for the close, a line for each file
  // (the general settings, the learned MIDI commands, the time code, the mix): empty once
  // they are (their savers make them off the window's thread).
  std::string pendingSettingsSaves() const;
  // The close's saves of the show's settings files, started off the window's thread
  // before it goes (Interface::SaveSettingsLater).
  void saveSettingsForClose();
  // The close goes on without the pending saves: those made as the show goes wait no
  // longer for another copy's lock.
  void closeWithoutSettings();
  // Another copy of the program has the show open: editing is off here, as for a change
  // log that needs a newer program, until that copy ends; the window says so once.
  void setOpenInAnotherCopy(bool open);
  bool openInAnotherCopy() const { return m_openInAnotherCopy; }
  // The question a save or share asks when the show folder holds a newer change log
  // than the one being edited, while it is open; null otherwise.
  InputDialogController* newerLogPrompt() const { return m_newerLogPrompt.get(); }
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

  // --- sound effects -------------------------------------------------------------------
  SfxManagerToolController* effectManager() const { return m_sfxManager.get(); }

  // --- Event edit tools (musical_main_controller_tools.cpp) ---------------------------
  // The open tool of an event code ('B' cut ... 'S' OSC cue); null when none is open.
  EditToolController* editTool(unsigned char code) const;

 public slots:
  // A new event at the edit bar's position (ticks of the current song).
  void onCaesuraButton(int tick);
  void onMarkerButton(int tick);
  void onOscButton(int tick);
  void onCutButton(int startTick, int endTick);
  void onSkipButton(int startTick, int endTick);
  void onVampButton(int startTick, int endTick);
  void onTransposeButton(int startTick, int endTick);
  void onTempoButton(int startTick, int endTick);
  void onRepeatButton(int startTick, int endTick);
  void onClickButton(int startTick, int endTick);
  // An existing event of the active change log.
  void onCaesuraEdit(cmn::QarnEvent* qarnEvent);
  void onMarkerEdit(cmn::QarnEvent* qarnEvent);
  void onOscEdit(cmn::QarnEvent* qarnEvent);
  void onCutEdit(cmn::QarnEvent* qarnEvent);
  void onSkipEdit(cmn::QarnEvent* qarnEvent);
  void onVampEdit(cmn::QarnEvent* qarnEvent);
  void onTransposeEdit(cmn::QarnEvent* qarnEvent);
  void onTempoEdit(cmn::QarnEvent* qarnEvent);
  void onRepeatEdit(cmn::QarnEvent* qarnEvent);
  void onClickEdit(cmn::QarnEvent* qarnEvent);
  // The effect cue tools; a manifest they cannot read is told in a dialog ("Error
  // Creating SFX: ...") and the run goes on.
  void onPrimarySFXButton(int tick);
  void onAmbientSFXButton(int startTick, int endTick);
  void onPrimarySfxEdit(cmn::QarnEvent* qarnEvent);
  void onAmbientSfxEdit(cmn::QarnEvent* qarnEvent);
  void onPrimarySFXToolClosing();
  void onAmbientSFXToolClosing();
  // Opens the tool of the event's kind; nothing for a null event or an unknown code.
  void onEditButton(cmn::QarnEvent* qarnEvent);
  // onEditButton with the edit model's selected event.
  void onEditDoubleClicked();
  // Each releases its tool, later: the tool is still inside its closing signal.
  void onCaesuraToolClosing();
  void onMarkerToolClosing();
  void onOscToolClosing();
  void onCutToolClosing();
  void onSkipToolClosing();
  void onVampToolClosing();
  void onTransposeToolClosing();
  void onTempoToolClosing();
  void onRepeatToolClosing();
  void onClickToolClosing();
  // A tool changed an event: the edit controller's refresh with no explicit codes; the
  // tool's event (when given) stays chosen in the lists.
  void onEditValueUpdated(const EditToolController* tool = nullptr);

 private:
  // The edit controller the tools hand their events to; null while there is none.
  EditTarget* editTarget_();
  // The show's output paths for the effect cue tools' output box; null before a show.
  std::shared_ptr<QAbstractItemModel> outputPathModel_() const;
  // Connects the window's event buttons and the timeline's double-click (unique).
  void connectToolSignals_();
  // Takes the tool into the slot of its code, replacing (deleting) the one there, and
  // routes its errors to the message dialog.
  void installTool_(EditToolController* tool);
  // Empties the slot of a code; the tool goes once the event loop runs, and the keyboard
  // goes back to the main window.
  void releaseTool_(unsigned char code);
  // Activates the main window and gives the focus back to the control that had it when
  // the tool opened (the button that opened it, say), or to its keyboard item when that
  // control is gone or greyed, so that its shortcuts answer the next key at once rather
  // than after a click on it.
  void restoreKeyboard_();
  // Deletes every tool now (show reload and destruction: their edit controller goes).
  void releaseTools_();
  // Runs an opener; a failure releases the half-opened tool and is told in a dialog.
  void guardOpen_(unsigned char code, const std::function<void()>& open,
                  const char* failure = "The edit tool could not be opened: ");
  // Whether an opened tool's changes refresh the edit controller (every edit opener and
  // the caesura button do).
  enum class Refresh { Never, OnChange };
  // The shape every opener shares, guarded as guardOpen_: makes the tool of kind T,
  // installs it, runs the kind's own opening call `setUp(tool)`, connects the tool's
  // window, its `closing` signal to `onClosing` and, with Refresh::OnChange, its changes.
  template <typename T, typename ClosingSignal, typename SetUpCall>
  void openTool_(ClosingSignal closing, void (MusicalMainController::*onClosing)(), Refresh refresh, SetUpCall setUp,
                 const char* failure = "The edit tool could not be opened: ");
  void showClickNotice_();
  // One tool per event code; the tools have no QObject parent and are deleted here.
  std::map<unsigned char, QPointer<EditToolController>> m_tools;
  // The main window's control with the focus when the open tool opened.
  QPointer<QQuickItem> m_focusBeforeTool;

 public:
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
  // The edits of the change log changed (`unsaved`), or were saved, undone or dropped.
  void UnsavedEditsChanged(bool unsaved);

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
  // --- sound effects: the effect manager window (musical_main_controller_sfx.cpp) ---
  void showEffectManager();
  void onSoundEffectsUpdated();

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
  // A status line; `aboutLoadedLog` marks one that says something of the change log in
  // use, which goes when another log is loaded or saved.
  void setStatus(const QString& text, bool aboutLoadedLog = false);
  // Saves the learned MIDI commands that changed; a failure reaches the status line.
  void saveMidiCommands_();
  void dropLoadedLogStatus_();
  // Drops the line from the status line, when it is there.
  void dropStatus_(const QString& text);
  // The shared edit model and the timeline over the window's "timelineControl". A show
  // whose first song the timeline cannot read still plays; the status line says why.
  void createTimeline_();
  // Rebuilds the timeline for a loaded song; a failure leaves that song's timeline
  // empty and is told in the status line, never ending the run.
  void timelineSongLoaded_(const QString& songNumber);
  void invokeOnBanner(const char* method);
  // --- sound effects (musical_main_controller_sfx.cpp) ---
  void createEffectManager_();
  void releaseEffectManagerInterface_();
  void handEffectManagerInterface_();
  void connectEffectManagerSignals_();

  // --- Show content: the score, sharing and fetching change logs, the past-logs window
  // (musical_main_controller_content.cpp) ---
 public:
  ScoreViewController* scoreView() const { return m_scoreView.get(); }
  ChangelogManagerController* changelogManager() const { return m_changelogManager.get(); }
  DiscardConfirmation* discardConfirmation() const { return m_discard.get(); }
  // The newest change log of the show folder (file name only); empty when there is none.
  std::string latestLocalLogFileName() const;
  // Opens the past-logs window over the show folder and the show server.
  void showChangelogManager();
  // Saves a recovery copy of an earlier run's unsaved edits as the show's next version
  // and switches to it (after asking, when edits of this run are unsaved), then removes
  // the copy and says which version holds the edits. A failure is told and keeps it.
  void restoreRecoveryCopy(const std::string& path);

 public slots:
  void onSaveAndUploadButton();
  void GetLatestLogClicked_();
  void ChangelogLocalSelected_(int index);
  void ChangelogServerSelected_(int index);
  void ChangelogManagerClosing_();
  void showChangelogManagerSlot_();

 private:
  void createScoreView_();
  void connectContentSignals_();
  void releaseShowContent_();
  void reloadCurrentSong();
  static bool touchFile(const std::string& path);
  // Runs `action` now, or after the user agreed to drop unsaved edits.
  void confirmDiscard_(std::function<void()> action);
  // Where the edit controller's flags and version label must follow a save, share or
  // switch; see the .cpp for what it is to call.
  enum class ContentChange { Shared, Switched, ShareFailed };
  void contentFlagsChanged_(ContentChange change, const std::string& version);
  void switchToLog_(const std::string& fileName);
  // Loads the show folder's newest readable change log when it is newer than the one in
  // use and nothing is unsaved (or the unsaved edits are to be dropped); the status line
  // names the newer ones it skipped. Returns its version, empty when nothing was loaded.
  // Throws when the switch fails.
  std::string loadNewestLocalLog_(bool dropEdits = false);
  struct UnreadableLog {
    std::string fileName;
    std::string reason;
  };
  // The show folder's change logs newer than the one in use: the newest that reads
  // (none when none does) and, newest first, those above it that do not. Throws when
  // the folder cannot be listed.
  struct NewerLogs {
    std::optional<cmn::FileVersion> newest;
    std::string newestFileName;
    std::vector<UnreadableLog> unreadable;
  };
  NewerLogs newerLocalLogs_() const;
  // Runs `save` at once when the log in use is the newest of the show folder; else asks:
  // "Save Anyway" (the default) runs `save`; "Cancel", Escape and closing the window save
  // nothing; "Load Newest" loads the newest log, asking first when that drops unsaved
  // edits. A save not made ends a pending close.
  void saveOnNewestLog_(std::function<void()> save);
  void closeNewerLogPrompt_();
  // The edit bar follows the flags again, and a pending close ends.
  void saveNotMade_();
  // The version of the change log in use, as its file is named (as the folder's other
  // logs are compared); the log's own version when the name carries none.
  cmn::FileVersion loadedLogVersion_() const;
  // The paragraphs that tell which saved versions a new version lacks, having been made
  // from `madeFrom`, and which newer logs the save numbered past without reading them
  // (also put on the status line); empty when it lacks none.
  std::string savedVersionNote_(const std::string& madeFrom, const std::string& saved);
  void shareLog_();
  std::unique_ptr<InputDialogController> m_newerLogPrompt;
  std::function<void()> m_saveAnyway;
  // While a save runs: the newer logs its check found unreadable.
  std::vector<UnreadableLog> m_unreadableNewerLogs;

 private slots:
  // The answers to the newer-log question.
  void loadNewestAnswered_();
  void saveAnywayAnswered_();
  void saveCancelledAnswered_();

 private:
  std::unique_ptr<ScoreViewController> m_scoreView;
  std::unique_ptr<ChangelogManagerController> m_changelogManager;
  std::unique_ptr<DiscardConfirmation> m_discard;

  // Devices and OSC windows: released before a show load and at teardown; the
  // output-path window made at every show load; the menu and window signals.
  void releaseDeviceWindows_();
  void createOutputPaths_();
  void connectDeviceSignals_();
  void changeLogEdited_();

  std::atomic<bool> m_windowReady{false};
  PlayerFactory* m_factory = nullptr;
  std::unique_ptr<DialogController> m_messageDialog;
  int m_messageDialogType = -1;
  struct PendingDialog {
    std::string message;
    std::string title;
    int type;
  };
  std::list<PendingDialog> m_pendingDialogs;
  void openDialog_(const std::string& message, const std::string& title, int type);
  bool showsError_() const;
  void showPendingDialog_();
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
  bool m_openInAnotherCopy = false;
  osc::OscSettings m_oscSettings;
  std::shared_ptr<QarnPlayerOscCallback> m_playerOscCallback;
  std::shared_ptr<AppSettings> m_appSettings;
  // The general settings' output device and main volume to the player, when their file
  // exists (else the player keeps its own); a refusal is shown as "Error Setting Audio".
  void applyAudioSettings_();
  QString m_showName;
  std::list<QueuedOscCue> m_oscQueue;
  QString m_startupStatus;
  QString m_statusText;
  QStringList m_loadedLogStatus;

  // --- editing: the edit panel, selection between timeline and lists, local save -------
 public:
  EditController* editController() const { return m_editController.get(); }
  // The highest version among the show folder's change logs; false when none has one.
  bool latestLocalVersion(int& major, int& minor) const;

 signals:
  // A save failed: a pending close is cancelled.
  void SaveFailed();

 public slots:
  void onSaveButton();
  void onEventItemChanged(qarn::qt::EventInfoItem item);
  void onMarkerItemChanged(qarn::qt::MarkerInfoItem item);
  void onQarnEditSelectedExternally(const cmn::QarnEvent* event);
  void onAttaccaStageChanged(std::string songNum, uint8_t state);
  void onSelectAllRequested_();

 private:
  void createEditController_();
  void releaseEditController_();
  void saveLocally_();
  void editSongLoaded_(const QString& songNumber);
  void connectEditSignals_();

  std::unique_ptr<EditController> m_editController;

  // --- mixer and MIDI manager (musical_main_controller_mixer.cpp) ---
 public slots:
  // The menu's "MIDI Manager...": settings re-read, a new manager window shown.
  void ShowMidiManager_();

 public:
  MidiManagerController* midiManager() const { return m_midiManager.get(); }

 private:
  void connectMidiManagerSignals_();
  std::unique_ptr<MidiManagerController> m_midiManager;

  // --- sound effects ---
  std::unique_ptr<SfxManagerToolController> m_sfxManager;

  // Devices and OSC windows.
  std::unique_ptr<OscManagerController> m_oscManager;
  std::unique_ptr<AudioManagerController> m_audioManager;
  std::shared_ptr<OutputPathsManagerController> m_outputPaths;
  std::shared_ptr<const audio::DeviceControlInterface> m_deviceLister;

  // --- the product: the about window (musical_main_controller_product.cpp) ---
 public:
  AboutWindowController* aboutWindow() const { return m_about.get(); }
  // The product module's acknowledgements text, named after the factory's short name.
  QString acknowledgementsPath() const;

 private:
  void createAboutWindow_();
  std::unique_ptr<AboutWindowController> m_about;
};

// The highest version among the names in the folder (CL::VersionOfLogFileName); false
// when none has one.
bool LatestLogVersion(const std::string& folder, int& major, int& minor);

// The measure and beat of a bar-and-beat text: split at the last ':'; without one, the
// beat is the last two characters and the measure the first four.
std::pair<QString, QString> SplitBarBeat(const QString& text);
// The flow-control banner's colour for a flow-control text.
QString FlowControlColor(const QString& text);

}  // namespace qarn::qt
