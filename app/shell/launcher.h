#pragma once
// The start-up flow once the QML engine exists: makes sure the product's folder exists,
// reads the current-show record and opens the main window with the product's switches
// and its menu; it also decides when the program ends (the main window's close request).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/show_downloader_controller.h"
#include "app/shell/player_factory.h"
#include "core/versions.h"

class QQmlApplicationEngine;
class QQuickCloseEvent;

namespace qarn::qt {

class DataFolderLock;
class DialogController;
class InputDialogController;
class MusicalMainController;
class RecoveryCopyKeeper;
class ResponsiveMenuController;

class Launcher : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kMainWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/MusicalMain.qml";

  // `download` replaces the show download of the start-up (tests); empty: the real one.
  Launcher(QQmlApplicationEngine* engine, std::unique_ptr<PlayerFactory> factory, QObject* parent = nullptr,
           ShowDownloaderController::DownloadFunction download = {});
  ~Launcher() override;

  // The main window, null before launch or when it could not be created.
  QObject* mainWindow() const;
  ResponsiveMenuController* menu() const;
  MusicalMainController* mainController() const { return m_mainController.get(); }
  // The "Loading Edits Failed" message, when the show's change log needs a newer program.
  DialogController* errorDialog() const { return m_errorDialog.get(); }
  // What start-up found wrong (no show, no MIDI device), one finding per line; empty
  // when all is well. Shown in the main window's status line.
  QString startupStatus() const { return m_startupStatus; }
  // The start-up download's window while it runs; null otherwise.
  ShowDownloaderController* showDownloader() const { return m_showDownloader.get(); }
  QString updateNotice() const { return m_updateNotice; }

 signals:
  void saveRequested();

 public slots:
  // Creates the main controller once; later calls (a download that finished and a
  // downloader that closed) do nothing.
  void LaunchCvMainController();
  void onShowDownloadComplete();
  void CancelDownload();
  // Ends the program once every settings file's pending saves are made (closeWhenSettingsSaved_).
  void CloseApp();
  void ClosingSaveQuery();
  void CloseAfterSave();
  void NegateClose();
  void deleteSavePromptDialog();
  // A termination signal (the terminal closed, a kill, the session ending): the close
  // request, with unsaved edits first written to a recovery copy. A second signal while
  // the prompt it brought is open ends the program (code 0), keeping the copy; while no
  // copy of the edits could be made, it tries again and the program stays open when that
  // fails too, saying so: only an answer (or SIGKILL) gives the edits up. A signal while
  // the close waits for the settings' saves ends the program without them (said
  // on standard error).
  void TerminationSignal();

 public:
  // The "Unsaved Changes" prompt shown last, while it is open.
  InputDialogController* savePrompt() const { return m_savePrompt.get(); }
  bool closingPending() const { return m_closing; }
  // The close's "Settings Not Saved" question, while it is open.
  InputDialogController* settingsPrompt() const { return m_settingsPrompt.get(); }
  // This run's recovery copy of unsaved edits; empty when there is none.
  std::string recoveryCopy() const;
  // The start's "Unsaved Edits Kept" notice, while it is open.
  InputDialogController* recoveryNotice() const { return m_recoveryNotice.get(); }

 private slots:
  // "Close Without Saving": the edits are dropped, their recovery copy too.
  void CloseWithoutSaving_();
  // Any answer to the close prompt.
  void ClosePromptAnswered_();
  // The start's notice: "Restore", "Discard", and "Not Now" (or Escape, or the window
  // closed).
  void RestoreRecoveryCopy_();
  void DiscardRecoveryCopy_();
  void CloseRecoveryNotice_();
  // The settings question's answers: "Wait" (or its window closed), and "Close Without
  // Them".
  void WaitForSettings_();
  void CloseWithoutSettings_();

 private:
  void addStatus(const QString& line);
  // Replaces the prompt by a new one with these answers and returns its window (null
  // when it could not be made), saying `message`.
  QObject* showUnsavedChangesPrompt_(const QString& acceptText, const QString& cancelText, const std::string& message);
  // The question about unsaved edits of a close request or a signal, saying `message`.
  void askAboutUnsavedEdits_(const std::string& message);
  // Start-up: the files the show server has newer, and their download before the
  // main window when there are any.
  bool startShowDownload_(ShowDownloaderController::DownloadFunction download);
  void releaseShowDownloader_();

  // Looks again whether the other copy has ended, while one has the data folder.
  void watchOtherCopy_();
  // The current show's folder name, which names its recovery copies; empty without one.
  std::string showFolderName_() const;
  // Whether this run holds the data folder's lock: then no other copy of the program
  // writes there.
  bool holdsDataFolderLock_() const;
  // Writes the unsaved edits to this run's recovery copy now; a failure is told (by the
  // keeper, on the status line) and kept in m_recoveryProblem.
  void keepRecoveryCopy_();
  // The user answered for the edits, or saved them: this run's recovery copy goes.
  void dropRecoveryCopy_();
  // The edits changed: kept in the recovery copy a moment later while unsaved, and the
  // copy removed once they are not.
  void unsavedEditsChanged_(bool unsaved);
  // At start: the newest recovery copy of the show that an earlier run left, with the
  // offer to restore it. Whether a copy was passed over because the copy of the program
  // that writes it may still run.
  bool offerRecoveryCopy_();
  void closeRecoveryNotice_();
  // The close waits for the settings' pending saves, saying so on the status line, and
  // ends the program once they are made; when they are not made within a moment (another
  // copy holds their lock, a full disk), the "Settings Not Saved" question says why and
  // offers to wait on or to close without them.
  void closeWhenSettingsSaved_();
  void askAboutSettingsNotSaved_(const std::string& why);

  std::unique_ptr<DataFolderLock> m_folderLock;
  // Keeps the recovery copy current while edits are unsaved; made with the main controller.
  std::unique_ptr<RecoveryCopyKeeper> m_recoveryKeeper;
  // The copies that another copy of the program writes, as last told on standard output.
  std::vector<std::string> m_copiesWrittenElsewhere;
  QTimer* m_otherCopyWatch = nullptr;
  std::unique_ptr<InputDialogController> m_savePrompt;
  bool m_closing = false;
  // The open close prompt has had its answer.
  bool m_closePromptAnswered = false;
  // The open prompt came from a termination signal.
  bool m_signalled = false;
  // Why the unsaved edits as they stand are in no recovery copy (the last attempt
  // failed); empty otherwise.
  std::string m_recoveryProblem;
  std::unique_ptr<InputDialogController> m_recoveryNotice;
  std::string m_offeredRecoveryCopy;
  // The show folder's newest version when the notice was made: a save since then
  // changes what Restore means, so the notice is made again first.
  std::optional<cmn::QARNVersion> m_offeredLatest;
  std::unique_ptr<DialogController> m_errorDialog;
  // The close's wait for the settings' saves, while it runs.
  QTimer* m_settingsWait = nullptr;
  std::chrono::steady_clock::time_point m_settingsWaitSince;
  std::unique_ptr<InputDialogController> m_settingsPrompt;
  // "Wait" was chosen: the close waits on without asking again.
  bool m_settingsWaitChosen = false;
  // The close was asked for by a signal, with no question answered since: no one may be
  // there to answer the settings' question.
  bool m_closeUnattended = false;
  // "Closing once the settings are saved." was said for this wait.
  bool m_settingsWaitSaid = false;
  QString m_updateNotice;
  QString m_startupStatus;
  std::string m_dataLocation;
  std::unique_ptr<MusicalMainController> m_mainController;
  std::unique_ptr<ShowDownloaderController> m_showDownloader;
  std::unique_ptr<PlayerFactory> m_playerFactory;
  QQmlApplicationEngine* m_engine = nullptr;
};

// The status line for the process's MIDI backend: empty when the ALSA sequencer offers
// an output device, else a sentence saying that no MIDI device is present.
QString MidiStatusLine();

}  // namespace qarn::qt
