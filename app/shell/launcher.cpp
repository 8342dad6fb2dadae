#include "app/shell/launcher.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

#include "app/content/startup_download.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/unanswered_question.h"
#include "app/shell/unsaved_edits_recovery.h"
#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/log_file_name.h"
#include "core/notify/gui_dispatcher.h"
#include "data_folder/data_folder_lock.h"
#include "data_folder/install_settle.h"
#include "kit/path.h"
#include "platform/mme/midi_backends.h"
#include "security/key_file.h"

namespace qarn::qt {

namespace {

// How long the close waits for the settings' pending saves before it asks: a save takes
// a moment unless another copy holds its lock or the disk refuses it.
constexpr std::chrono::milliseconds kSettingsCloseWait{3000};
// A close's saves usually end at once: the wait is said only once it is felt.
constexpr std::chrono::milliseconds kSettingsSayWait{300};

// The close prompt's message; `noCopyReason`, when not empty, is why no recovery copy of
// the edits could be made, which the user must know before leaving them to a signal.
std::string UnsavedChangesMessage(const std::string& noCopyReason) {
  std::string message = "You have unsaved changes.  If you quit now, they will be lost forever.";
  if (!noCopyReason.empty()) {
    message += "\n\nNo recovery copy of them could be made: " + noCopyReason;
  }
  return message;
}

// The prompt of a signal once the edits are in a recovery copy: nothing is lost unless
// the user says so, and a run ended without an answer keeps them.
std::string KeptChangesMessage(const std::string& recoveryCopy) {
  return "You have unsaved changes.  They are kept in the recovery copy " + recoveryCopy +
         ".\n\nSave and Close saves them as a new version of the log. Close Without Saving deletes them and the "
         "copy. If the program is ended without an answer, the copy stays and the next start offers to restore it.";
}

}  // namespace

QString MidiStatusLine() {
  mme::MidiBackend& backend = mme::GetMidiBackend();
  if (mme::GetVirtualMidiBackend() != nullptr) {
    return QStringLiteral("No MIDI device is present: MIDI plays to the virtual device.");
  }
  if (backend.OutputDeviceCount() == 0) {
    return QStringLiteral("No MIDI device is present on the ALSA sequencer.");
  }
  return {};
}

Launcher::Launcher(QQmlApplicationEngine* engine, std::unique_ptr<PlayerFactory> factory, QObject* parent,
                   ShowDownloaderController::DownloadFunction download)
    : QObject(parent), m_playerFactory(std::move(factory)), m_engine(engine) {
  // The product's folder holds the settings, the current-show record and the show.
  m_dataLocation = m_playerFactory->dataDirectory();
  // Before anything of the show is read: which copy edits it.
  m_folderLock = std::make_unique<DataFolderLock>(m_dataLocation);
  // Told once; the program goes on as the only copy.
  addStatus(QString::fromStdString(m_folderLock->Problem()));
  // A recovery copy or a settings file cut off as it was written is put back before
  // anything here is read (the show folder's files, as the show is read).
  const core::KilledWritesSettled settled = core::SettleKilledWritesIn(m_dataLocation, true);
  for (const std::string& line : settled.putBack) {
    addStatus(QString::fromStdString(line));
  }
  for (const std::string& line : settled.log) {
    std::cout << line << std::endl;
  }
  // An install that was stopped midway is finished or undone before the record and the
  // show are read, as the next install would; not while another copy or an install
  // holds the folder. What was settled is told on the status line.
  for (const std::string& line : showbuild::SettleInterruptedInstallsAtStart(m_dataLocation, *m_folderLock)) {
    addStatus(QString::fromStdString(line));
  }

  // A missing or damaged record does not stop the program: the window opens and says so.
  try {
    const CurrentShowRecord record = CurrentShowRecord::Load(m_dataLocation);
    const std::string showFolder = record.ShowFolder(m_dataLocation);
    // The error form: a folder that cannot even be looked at is reported, not thrown.
    std::error_code error;
    if (!std::filesystem::is_directory(showFolder, error)) {
      if (error && error != std::errc::no_such_file_or_directory) {
        addStatus(QStringLiteral("The show folder %1 cannot be opened: %2.")
                      .arg(QString::fromStdString(showFolder), QString::fromStdString(error.message())));
      } else {
        addStatus(QStringLiteral("The show folder %1 does not exist.").arg(QString::fromStdString(showFolder)));
      }
    } else {
      // What the key's mode leaves open (a stick whose file system keeps no modes) is
      // told in the window too; a key that is refused is told as the show is read.
      try {
        addStatus(QString::fromStdString(qarn_sec::CheckKeyFile(qarn_sec::KeyPathForShow(showFolder))));
      } catch (const std::exception&) {
      }
    }
  } catch (const std::out_of_range& e) {
    addStatus(QString::fromStdString(e.what()));
  }
  addStatus(MidiStatusLine());

  if (startShowDownload_(std::move(download))) {
    return;
  }
  LaunchCvMainController();
}

bool Launcher::startShowDownload_(ShowDownloaderController::DownloadFunction download) {
  DownloadPlan plan;
  ShowCredentials credentials;
  try {
    const CurrentShowRecord record = CurrentShowRecord::Load(m_dataLocation);
    if (!record.serverBaseUrl.empty()) {
      try {
        credentials = ShowCredentials::Load(m_dataLocation);
      } catch (const std::exception& e) {
        // A refused credentials file is told once; the files on disk are used.
        addStatus(QString::fromStdString(e.what()));
        return false;
      }
    }
    std::string failure;
    plan = content::RequestStartupPlan(record.serverBaseUrl, credentials.serverCredential, credentials.editorCode,
                                       record.ShowFolder(m_dataLocation), &failure);
    // A server that failed (or never answered) is told in the window too, not only on
    // standard error.
    addStatus(QString::fromStdString(failure));
  } catch (const std::out_of_range&) {
    return false;  // no current show: told above
  }
  if (plan.entries.empty()) {
    return false;
  }
  m_showDownloader =
      std::make_unique<ShowDownloaderController>(m_engine, nullptr, core::ProductType::Velora, std::move(download));
  ShowDownloaderController* downloader = m_showDownloader.get();
  // Queued, all three: the main window opens from the event loop, never inside the
  // downloader's own signal, and only once (LaunchCvMainController launches once).
  connect(downloader, &ShowDownloaderController::downloadComplete, this, &Launcher::LaunchCvMainController,
          Qt::QueuedConnection);
  connect(downloader, &ShowDownloaderController::Closing, this, &Launcher::LaunchCvMainController,
          Qt::QueuedConnection);
  connect(downloader, &ShowDownloaderController::Cancelled, this, &Launcher::LaunchCvMainController,
          Qt::QueuedConnection);
  m_updateNotice = content::UpdateNoticeForPlan(plan);
  downloader->startDownload({}, {}, m_dataLocation, credentials.serverCredential, std::move(plan));
  return true;
}

void Launcher::releaseShowDownloader_() {
  if (!m_showDownloader) {
    return;
  }
  // Deferred: this may run while the downloader's window is still handling its close;
  // its destructor cancels and joins a download that still runs.
  disconnect(m_showDownloader.get(), nullptr, this, nullptr);
  // Only a download that completed updated anything: after Cancel or a failure the
  // files on disk are as they were, and the notice would say otherwise.
  if (m_showDownloader->showRecord().Empty()) {
    m_updateNotice.clear();
  }
  if (QObject* window = m_showDownloader->qmlObject()) {
    window->setProperty("visible", false);
  }
  m_showDownloader.release()->deleteLater();
}

Launcher::~Launcher() {
  if (m_otherCopyWatch != nullptr) {
    m_otherCopyWatch->stop();
  }
  // A run that ends with its edits unsaved (no one answered, or an error ended it) leaves
  // them in the copy for the next start, written while the log is still there.
  if (m_recoveryKeeper) {
    m_recoveryKeeper->Flush();
    m_recoveryKeeper.reset();
  }
  // Joins a download that still runs, before anything it reports to goes.
  m_showDownloader.reset();
  // The main controller stops and shuts down the player before the factory goes.
  m_mainController.reset();
  m_playerFactory.reset();
  m_errorDialog.reset();
  if (m_savePrompt && m_savePrompt->window() != nullptr) {
    delete m_savePrompt->window();
  }
  m_savePrompt.reset();
  if (m_recoveryNotice && m_recoveryNotice->window() != nullptr) {
    delete m_recoveryNotice->window();
  }
  m_recoveryNotice.reset();
}

QObject* Launcher::mainWindow() const { return m_mainController ? m_mainController->qmlObject() : nullptr; }

ResponsiveMenuController* Launcher::menu() const { return m_mainController ? m_mainController->menu() : nullptr; }

void Launcher::addStatus(const QString& line) {
  if (line.isEmpty()) {
    return;
  }
  std::cout << line.toStdString() << std::endl;
  if (!m_startupStatus.isEmpty()) {
    m_startupStatus += "\n";
  }
  m_startupStatus += line;
}

void Launcher::LaunchCvMainController() {
  // Launch once: a completed download and a closed downloader both end up here.
  releaseShowDownloader_();
  if (m_mainController || m_errorDialog) {
    return;
  }
  try {
    m_mainController = std::make_unique<MusicalMainController>(m_engine, m_playerFactory.get(), m_startupStatus);
  } catch (const CL::ChangeLogVersionError& e) {
    // On every path, not only the direct one: the program stays up with the message.
    m_errorDialog = std::make_unique<DialogController>(
        std::string("Loading show edits failed with the following error: ") + e.what() +
            ". \n\nBecause the error is related to log versioning, you may be able to fix this issue by downloading "
            "the latest version of the application from the QARN website.",
        "Loading Edits Failed", DialogType::Error, nullptr, m_engine);
    // The message is the only window: its OK ends the program, which would otherwise
    // run on with no window at all.
    if (QObject* window = m_errorDialog->qmlObject()) {
      connect(window, SIGNAL(accepted()), this, SLOT(CloseApp()));
    }
    return;
  }
  connect(m_mainController.get(), &MusicalMainController::Closing, this, &Launcher::ClosingSaveQuery,
          Qt::UniqueConnection);
  connect(m_mainController.get(), &MusicalMainController::SaveCompleted, this, &Launcher::CloseAfterSave,
          Qt::UniqueConnection);
  // A save or share that failed ends a pending close: a later save must not quit.
  connect(m_mainController.get(), &MusicalMainController::SaveFailed, this, &Launcher::NegateClose,
          Qt::UniqueConnection);
  const std::string show = showFolderName_();
  m_recoveryKeeper = std::make_unique<RecoveryCopyKeeper>(m_dataLocation, show.empty() ? std::string("show") : show);
  connect(m_mainController.get(), &MusicalMainController::UnsavedEditsChanged, this, &Launcher::unsavedEditsChanged_,
          Qt::UniqueConnection);
  watchOtherCopy_();
  if (!m_updateNotice.isEmpty()) {
    m_mainController->showDialog(m_updateNotice.toStdString(), "Files Were Updated",
                                 static_cast<int>(DialogType::Info));
  }
  offerRecoveryCopy_();
}

void Launcher::watchOtherCopy_() {
  if (!m_folderLock || !m_folderLock->HeldElsewhere()) {
    return;
  }
  m_mainController->setOpenInAnotherCopy(true);
  // The other copy's end shows only as its lock going: looked at once a second.
  m_otherCopyWatch = new QTimer(this);
  m_otherCopyWatch->setInterval(1000);
  connect(m_otherCopyWatch, &QTimer::timeout, this, [this, handedOver = false]() mutable {
    if (!handedOver && m_folderLock->HeldElsewhere()) {
      return;
    }
    if (!m_mainController) {
      m_otherCopyWatch->stop();
      return;
    }
    // The recovery copy the other copy left (put back whole just now, if it was killed
    // as it wrote it) is this copy's to offer now, not at its next start: the other copy
    // let go of the lock only after its last write, or as it ended.
    if (!handedOver) {
      handedOver = true;
      m_mainController->setOpenInAnotherCopy(false);
    } else {
      const std::string show = showFolderName_();
      const bool locked = holdsDataFolderLock_();
      if (std::any_of(m_copiesWrittenElsewhere.begin(), m_copiesWrittenElsewhere.end(),
                      [&](const std::string& path) { return WrittenByARunningCopy(path, show, locked); })) {
        return;
      }
    }
    if (!offerRecoveryCopy_()) {
      m_otherCopyWatch->stop();
    }
  });
  m_otherCopyWatch->start();
}

void Launcher::onShowDownloadComplete() { LaunchCvMainController(); }

void Launcher::CancelDownload() { releaseShowDownloader_(); }

void Launcher::CloseApp() {
  // Every settings file is saved before the window goes, so that the wait for them is
  // said and a save that cannot be made is asked about.
  if (m_mainController && (m_settingsWait == nullptr || !m_settingsWait->isActive()))
    m_mainController->saveSettingsForClose();
  if (m_mainController && !m_mainController->pendingSettingsSaves().empty()) {
    closeWhenSettingsSaved_();
    return;
  }
  QCoreApplication::exit(0);
}

void Launcher::closeWhenSettingsSaved_() {
  if (m_settingsWait != nullptr && m_settingsWait->isActive()) {
    // Asked to close again while waiting: the question again, past the moment.
    m_settingsWaitChosen = false;
    return;
  }
  m_settingsWaitSince = std::chrono::steady_clock::now();
  m_settingsWaitChosen = false;
  m_settingsWaitSaid = false;
  if (m_settingsWait != nullptr) {
    m_settingsWait->start();
    return;
  }
  m_settingsWait = new QTimer(this);
  m_settingsWait->setInterval(50);
  connect(m_settingsWait, &QTimer::timeout, this, [this] {
    const std::string why = m_mainController ? m_mainController->pendingSettingsSaves() : std::string();
    if (why.empty()) {
      m_settingsWait->stop();
      if (m_settingsPrompt && m_settingsPrompt->window() != nullptr)
        m_settingsPrompt->window()->deleteLater();
      m_settingsPrompt.reset();
      QCoreApplication::exit(0);
      return;
    }
    const auto waited = std::chrono::steady_clock::now() - m_settingsWaitSince;
    if (!m_settingsWaitSaid && waited >= kSettingsSayWait) {
      m_settingsWaitSaid = true;
      const std::string saving = "Closing once the settings are saved.";
      std::cout << saving << std::endl;
      notify::guiDispatcher.SendStatusNotice(saving);
    }
    if (!m_settingsWaitChosen && !m_settingsPrompt && waited >= kSettingsCloseWait) {
      // A close a signal asked for may have no one to answer (a session ending, a
      // plain kill): it waits as long as the question would, then ends without them.
      if (m_closeUnattended)
        CloseWithoutSettings_();
      else
        askAboutSettingsNotSaved_(why);
    }
  });
  m_settingsWait->start();
}

void Launcher::askAboutSettingsNotSaved_(const std::string& why) {
  m_settingsPrompt = std::make_unique<InputDialogController>(
      "The settings changed in this run are not saved yet:\n" + why +
          "\n\nWait keeps the program open until they are saved, then closes it. Close Without Them closes now, and "
          "those changes are lost.",
      "Settings Not Saved", DialogType::Warning, nullptr, m_engine, nullptr, false);
  QObject* window = m_settingsPrompt->window();
  if (window == nullptr) {
    // Without a way to ask, the close waits on: nothing is given up unasked.
    m_settingsWaitChosen = true;
    return;
  }
  m_settingsPrompt->askWithButtons(QStringLiteral("Wait"), QStringLiteral("Close Without Them"), QString(), this,
                                   SLOT(WaitForSettings_()), SLOT(CloseWithoutSettings_()), SLOT(WaitForSettings_()));
  // Closed by its window's close button: as Wait, nothing is given up.
  WhenClosedWithoutAnswer(
      qobject_cast<QWindow*>(window), this,
      [this](const QWindow* asking) { return m_settingsPrompt && m_settingsPrompt->window() == asking; },
      [this] { WaitForSettings_(); });
}

void Launcher::WaitForSettings_() {
  m_settingsWaitChosen = true;
  if (m_settingsPrompt && m_settingsPrompt->window() != nullptr)
    m_settingsPrompt->window()->deleteLater();
  m_settingsPrompt.reset();
}

void Launcher::CloseWithoutSettings_() {
  const std::string why = m_mainController ? m_mainController->pendingSettingsSaves() : std::string();
  std::cerr << "Closed without saving the settings changed in this run: " << why << std::endl;
  if (m_mainController)
    m_mainController->closeWithoutSettings();
  if (m_settingsWait != nullptr)
    m_settingsWait->stop();
  if (m_settingsPrompt && m_settingsPrompt->window() != nullptr)
    m_settingsPrompt->window()->deleteLater();
  m_settingsPrompt.reset();
  QCoreApplication::exit(0);
}

void Launcher::ClosingSaveQuery() { askAboutUnsavedEdits_(UnsavedChangesMessage({})); }

void Launcher::askAboutUnsavedEdits_(const std::string& message) {
  if (m_mainController && m_mainController->hasUnsavedChanges()) {
    m_closing = true;
    QObject* prompt =
        showUnsavedChangesPrompt_(QStringLiteral("Save and Close"), QStringLiteral("Close Without Saving"), message);
    if (prompt != nullptr) {
      connect(prompt, SIGNAL(accepted()), m_mainController.get(), SLOT(onSaveButton()));
      connect(prompt, SIGNAL(cancelled()), this, SLOT(CloseWithoutSaving_()));
      connect(prompt, SIGNAL(negated()), this, SLOT(NegateClose()));
      m_closePromptAnswered = false;
      for (const char* answer : {SIGNAL(accepted()), SIGNAL(cancelled()), SIGNAL(negated())})
        connect(prompt, answer, this, SLOT(ClosePromptAnswered_()));
      // Closed by its window's close button, it answers nothing: as Cancel, the close is
      // off, or a later ordinary save would end the program.
      WhenClosedWithoutAnswer(
          qobject_cast<QWindow*>(prompt), this,
          [this](const QWindow* asking) {
            return m_savePrompt && m_savePrompt->window() == asking && !m_closePromptAnswered;
          },
          [this] { NegateClose(); });
      return;
    }
    // Without a prompt there is no way to ask: the edits are kept and the program runs on.
    m_closing = false;
    return;
  }
  CloseApp();
}

QObject* Launcher::showUnsavedChangesPrompt_(const QString& acceptText, const QString& cancelText,
                                             const std::string& message) {
  // The window is not the controller's: the previous prompt's window goes with it.
  if (m_savePrompt && m_savePrompt->window() != nullptr) {
    m_savePrompt->window()->deleteLater();
  }
  m_savePrompt = std::make_unique<InputDialogController>(message, "Unsaved Changes", DialogType::Warning, nullptr,
                                                         m_engine, nullptr, false);
  m_savePrompt->setConfirmationPreamble(QStringLiteral("Unsaved Changes Detected:"));
  QObject* window = m_savePrompt->window();
  if (window == nullptr) {
    return nullptr;
  }
  m_savePrompt->askWithButtons(acceptText, cancelText, QStringLiteral("Cancel"), this, SLOT(deleteSavePromptDialog()),
                               SLOT(deleteSavePromptDialog()), SLOT(deleteSavePromptDialog()));
  return window;
}

void Launcher::deleteSavePromptDialog() {
  if (QObject* window = sender()) {
    window->deleteLater();
  }
}

void Launcher::CloseAfterSave() {
  // The edits are saved: a recovery copy of them has done its work.
  dropRecoveryCopy_();
  if (m_closing) {
    CloseApp();
  }
}

// The user answered, so the prompt is no longer one that no one answers; the recovery
// copy stays while the edits are unsaved.
void Launcher::NegateClose() {
  m_closing = false;
  m_signalled = false;
}

void Launcher::ClosePromptAnswered_() { m_closePromptAnswered = true; }

void Launcher::CloseWithoutSaving_() {
  dropRecoveryCopy_();
  CloseApp();
}

void Launcher::TerminationSignal() {
  if (m_settingsWait != nullptr && m_settingsWait->isActive()) {
    // Asked again while the close waits for the settings: no one may be there to answer.
    CloseWithoutSettings_();
    return;
  }
  if (m_signalled && m_closing) {
    // Asked again while the prompt is open: no one is there to answer it. The edits
    // must be somewhere before the program ends: the folder may be back by now.
    if (!m_recoveryProblem.empty()) {
      keepRecoveryCopy_();
    }
    if (m_recoveryProblem.empty()) {
      std::cerr << "Ended without saving: the unsaved edits are kept in " << recoveryCopy()
                << "; the next start offers to restore them." << std::endl;
      m_closeUnattended = true;
      CloseApp();
      return;
    }
    // Ending now would lose them without a word; a user who means it still can (SIGKILL).
    std::cerr << "The program stays open: the unsaved edits could not be kept in a recovery copy (" << m_recoveryProblem
              << "). Answer the \"Unsaved Changes\" prompt, or end the program with SIGKILL to "
              << "lose them." << std::endl;
    if (m_savePrompt) {
      m_savePrompt->setDialogProperty(QStringLiteral("text"),
                                      QString::fromStdString(UnsavedChangesMessage(m_recoveryProblem)));
    }
    return;
  }
  const bool unsaved = m_mainController && m_mainController->hasUnsavedChanges();
  if (unsaved) {
    // At once, before the prompt: the session may end before anyone can answer.
    keepRecoveryCopy_();
  }
  // Without edits to ask about, the program closes with no one asked.
  m_closeUnattended = !unsaved;
  askAboutUnsavedEdits_(unsaved && m_recoveryProblem.empty() ? KeptChangesMessage(recoveryCopy())
                                                             : UnsavedChangesMessage(m_recoveryProblem));
  m_signalled = unsaved && m_closing;
}

std::string Launcher::showFolderName_() const {
  try {
    return CurrentShowRecord::Load(m_dataLocation).showFolderName;
  } catch (const std::out_of_range&) {
    return {};
  }
}

bool Launcher::holdsDataFolderLock_() const {
  // Taken, not failed: a lock that could not be had at all answers nothing of others.
  return m_folderLock && m_folderLock->Problem().empty() && !m_folderLock->HeldElsewhere();
}

std::string Launcher::recoveryCopy() const { return m_recoveryKeeper ? m_recoveryKeeper->Path() : std::string(); }

void Launcher::keepRecoveryCopy_() {
  if (!m_recoveryKeeper) {
    m_recoveryProblem = "the show did not open";
    return;
  }
  try {
    m_recoveryKeeper->KeepNow();
  } catch (const std::exception& e) {
    // An earlier copy stays: it holds the edits made up to then. The keeper has said so,
    // and tries again by itself.
    m_recoveryProblem = e.what();
    return;
  }
  m_recoveryProblem.clear();
}

void Launcher::dropRecoveryCopy_() {
  m_recoveryProblem.clear();
  if (m_recoveryKeeper) {
    m_recoveryKeeper->Drop();
  }
}

void Launcher::unsavedEditsChanged_(bool unsaved) {
  if (!m_recoveryKeeper) {
    return;
  }
  if (unsaved) {
    m_recoveryKeeper->EditsChanged();
  } else {
    dropRecoveryCopy_();
  }
}

bool Launcher::offerRecoveryCopy_() {
  closeRecoveryNotice_();
  // Another copy of the program on this data folder may be the one still asking about it.
  if (!m_mainController || (m_folderLock && m_folderLock->HeldElsewhere())) {
    return false;
  }
  const std::string show = showFolderName_();
  if (show.empty()) {
    return false;
  }
  std::string keyPath;
  std::string showFolder;
  try {
    showFolder = CurrentShowRecord::Load(m_dataLocation).ShowFolder(m_dataLocation);
    ActiveChangeLogShared access;
    keyPath = access.Get().GetKeyPath();
  } catch (const std::exception&) {
    return false;  // no show, no log: nothing to restore into
  }
  std::vector<std::string> notes;
  std::vector<std::string> elsewhere;
  const std::optional<KeptRecoveryCopy> copy =
      FindRecoveryCopy(m_dataLocation, show, keyPath, holdsDataFolderLock_(), notes, recoveryCopy(), &elsewhere);
  // Said once for each copy, as long as its writer's process runs. Only where the data
  // folder cannot be locked: that process may be another copy of the program, or not.
  for (const std::string& path : elsewhere) {
    if (std::find(m_copiesWrittenElsewhere.begin(), m_copiesWrittenElsewhere.end(), path) ==
        m_copiesWrittenElsewhere.end()) {
      std::cout << "The recovery copy " << path
                << " may hold the unsaved edits of another copy of the program that still runs (the data folder "
                   "cannot be locked, and a process with its writer's id runs); it is not offered while that process "
                   "runs."
                << std::endl;
    }
  }
  m_copiesWrittenElsewhere = elsewhere;
  std::string told;
  for (const std::string& note : notes) {
    std::cout << note << std::endl;
    told += (told.empty() ? "" : "\n\n") + note;
  }
  if (!told.empty()) {
    // Said in the window too, after what the start already shows there.
    m_mainController->showDialogAfterOthers(told, "Recovery Copy Unreadable", static_cast<int>(DialogType::Warning));
  }
  if (!copy) {
    return !elsewhere.empty();
  }
  std::optional<cmn::QARNVersion> latest;
  int major = 0;
  int minor = 0;
  if (LatestLogVersion(showFolder, major, minor)) {
    latest = cmn::QARNVersion(static_cast<uint16_t>(major), static_cast<uint16_t>(minor));
  }
  const std::string text = RecoveryNoticeText(*copy, latest);
  std::cout << text.substr(0, text.find('\n')) << std::endl;
  m_recoveryNotice = std::make_unique<InputDialogController>(text, "Unsaved Edits Kept", DialogType::Info, nullptr,
                                                             m_engine, nullptr, false);
  QObject* window = m_recoveryNotice->window();
  if (window == nullptr) {
    m_recoveryNotice.reset();
    return false;
  }
  m_recoveryNotice->askWithButtons(QStringLiteral("Restore"), QStringLiteral("Not Now"), QStringLiteral("Discard"),
                                   this, SLOT(RestoreRecoveryCopy_()), SLOT(CloseRecoveryNotice_()),
                                   SLOT(DiscardRecoveryCopy_()));
  // Escape is Not Now: only the Discard button deletes the copy.
  m_recoveryNotice->setDialogProperty(QStringLiteral("escapeCancels"), true);
  m_offeredRecoveryCopy = copy->path;
  m_offeredLatest = latest;
  return false;
}

void Launcher::RestoreRecoveryCopy_() {
  const std::string path = m_offeredRecoveryCopy;
  const std::optional<cmn::QARNVersion> offeredLatest = m_offeredLatest;
  closeRecoveryNotice_();
  if (!m_mainController || path.empty()) {
    return;
  }
  // A version saved while the notice was open: asked again, with what Restore now means.
  std::string showFolder;
  try {
    showFolder = CurrentShowRecord::Load(m_dataLocation).ShowFolder(m_dataLocation);
  } catch (const std::out_of_range&) {
    return;
  }
  int major = 0;
  int minor = 0;
  std::optional<cmn::QARNVersion> latest;
  if (LatestLogVersion(showFolder, major, minor)) {
    latest = cmn::QARNVersion(static_cast<uint16_t>(major), static_cast<uint16_t>(minor));
  }
  if (latest != offeredLatest) {
    offerRecoveryCopy_();
    return;
  }
  m_mainController->restoreRecoveryCopy(path);
}

void Launcher::DiscardRecoveryCopy_() {
  const std::string path = m_offeredRecoveryCopy;
  closeRecoveryNotice_();
  if (path.empty()) {
    return;
  }
  std::error_code error;
  if (!std::filesystem::remove(path, error) && error) {
    std::cerr << "The recovery copy " << path << " could not be deleted: " << error.message() << std::endl;
  }
}

void Launcher::CloseRecoveryNotice_() { closeRecoveryNotice_(); }

void Launcher::closeRecoveryNotice_() {
  // Deferred: this runs inside the notice window's own answer signal.
  if (m_recoveryNotice && m_recoveryNotice->window() != nullptr) {
    QObject* window = m_recoveryNotice->window();
    disconnect(window, nullptr, this, nullptr);
    window->setProperty("visible", false);
    window->deleteLater();
  }
  m_recoveryNotice.reset();
  m_offeredRecoveryCopy.clear();
  m_offeredLatest.reset();
}

}  // namespace qarn::qt
