// The main controller's show content: the score view, sharing the change log with the
// show server, fetching the latest log, and choosing a past log in the past-logs
// window. Every server call blocks the GUI thread for at most the client's time-out;
// no failure of the server, the files or the player leaves these slots.
#include <QQmlEngine>

#include <filesystem>
#include <iostream>

#include "app/content/change_log_files.h"
#include "app/content/changelog_manager_controller.h"
#include "app/content/discard_confirmation.h"
#include "app/content/score_view_controller.h"
#include "app/content/startup_download.h"
#include "app/qml/qarn_ui/dialog_type.h"
#include "app/shell/current_show_record.h"
#include "app/shell/musical_main_controller.h"
#include "app/timeline/edit_controller.h"
#include "app/timeline/timeline_edit_controller.h"
#include "app/shell/player_factory.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/show_manager.h"
#include "app/shell/unsaved_edits_recovery.h"
#include "core/active_change_log.h"
#include "core/data_vector.h"
#include "core/editor.h"
#include "networking_http/network_api_interface.h"
#include "networking_http/upload_changelog.h"
#include "player_core/interface.h"

namespace qarn::qt {
namespace {

// Why the current show has no show server to ask, and where one is set; empty when it
// has one. Throws when the record cannot be read.
std::string NoShowServer(const std::string& dataDirectory) {
  const CurrentShowRecord record = CurrentShowRecord::Load(dataDirectory);
  return content::ShowServerProblem(record.serverBaseUrl,
                                    (std::filesystem::path(dataDirectory) / CurrentShowRecord::kFileName).string());
}

// The show server of the current show: its address from the record, the account from
// the credentials file beside it. Throws when either cannot be read.
ShowServerAccess ServerAccess(const std::string& dataDirectory) {
  const CurrentShowRecord record = CurrentShowRecord::Load(dataDirectory);
  ShowServerAccess access;
  // Also the address the upload uses; a server the link policy refuses is offline.
  access.baseUrl = content::UseShowServer(record.serverBaseUrl);
  if (!access.baseUrl.empty()) {
    const ShowCredentials credentials = ShowCredentials::Load(dataDirectory);
    access.credential = credentials.serverCredential;
    access.editorCode = credentials.editorCode;
  }
  return access;
}

networking::NetworkApiInterface Client(const ShowServerAccess& access) {
  networking::NetworkApiInterface client(access.baseUrl);
  client.SetApiCredentials(access.credential, access.editorCode, core::ProductType::Velora);
  return client;
}

void ReleaseLater(std::unique_ptr<ChangelogManagerController>& manager) {
  // Deferred: this may run inside the manager's own signal or its window's close.
  if (manager) {
    manager->disconnect();
    if (QObject* window = manager->qmlObject()) {
      window->setProperty("visible", false);
    }
    manager.release()->deleteLater();
  }
}

}  // namespace

void MusicalMainController::createScoreView_() {
  m_scoreView.reset();
  QObject* window = qmlObject();
  QObject* item = window != nullptr ? window->property("scoreControl").value<QObject*>() : nullptr;
  if (item == nullptr || !m_factory->showScore) {
    return;
  }
  m_scoreView = std::make_unique<ScoreViewController>(item, m_player, m_showFolder, engine());
  // A score that cannot be read costs the score view only (it says "No Score"); the
  // status line says why.
  m_scoreView->loadScore();
  for (const std::string& warning : m_scoreView->warnings()) {
    setStatus(QString::fromStdString(warning));
  }
}

void MusicalMainController::releaseShowContent_() {
  // Never reached from the manager's own signals: it can go at once.
  m_changelogManager.reset();
  m_discard.reset();
  m_scoreView.reset();
}

void MusicalMainController::contentFlagsChanged_(ContentChange change, const std::string& version) {
  // The edit controller owns the needs-save and needs-share flags, the version label and
  // the edit bar's buttons; `version` is already the player's.
  (void)version;
  if (!m_editController) {
    return;
  }
  switch (change) {
    case ContentChange::Shared:
      m_editController->markChangeLogSavedAndShared();
      break;
    case ContentChange::Switched:
      m_editController->markChangeLogSaved();
      break;
    case ContentChange::ShareFailed:
      // Save follows the flags again.
      m_editController->editBar()->updateUndoRedoState();
      break;
  }
}

std::string MusicalMainController::latestLocalLogFileName() const {
  try {
    return content::LatestLocalLogFileName(m_showFolder);
  } catch (const std::exception& e) {
    std::cerr << "The show folder cannot be listed: " << e.what() << std::endl;
    return {};
  }
}

bool MusicalMainController::touchFile(const std::string& path) { return content::TouchFile(path); }

void MusicalMainController::reloadCurrentSong() {
  if (m_player && m_showManager) {
    m_player->LoadSong(m_showManager->getCurrentSongNumber());
  }
  emit ChangeLogLoaded();
}

void MusicalMainController::switchToLog_(const std::string& fileName) {
  if (!m_showManager) {
    throw std::logic_error("No show is loaded.");
  }
  dropLoadedLogStatus_();
  m_showManager->switchChangeLog(fileName);
  reloadCurrentSong();
  contentFlagsChanged_(ContentChange::Switched, m_player->GetLogVersion());
}

cmn::FileVersion MusicalMainController::loadedLogVersion_() const {
  const std::string name = std::filesystem::path(m_player->GetChangelogFilename()).filename().string();
  if (const auto version = CL::VersionOfLogFileName(name)) {
    return *version;
  }
  return cmn::FileVersion(m_player->GetLogVersion());
}

std::string MusicalMainController::loadNewestLocalLog_(bool dropEdits) {
  if (!m_showManager || !m_player || (hasUnsavedChanges() && !dropEdits)) {
    return {};
  }
  const NewerLogs newer = newerLocalLogs_();
  if (newer.newest) {
    switchToLog_(newer.newestFileName);
    emit SignalAttaccaUpdate();
  }
  // As the start says it of the logs it skips.
  const std::string loaded = std::filesystem::path(m_player->GetChangelogFilename()).filename().string();
  for (const UnreadableLog& log : newer.unreadable) {
    const std::string line = "The change log " + log.fileName + " cannot be read, so the older " + loaded +
                             " is loaded; the file is left as it is. " + log.reason;
    std::cout << line << std::endl;
    setStatus(QString::fromStdString(line), true);
  }
  return newer.newest ? m_player->GetLogVersion() : std::string();
}

void MusicalMainController::confirmDiscard_(std::function<void()> action) {
  if (!m_discard) {
    m_discard = std::make_unique<DiscardConfirmation>(engine(), qmlObject(), [this] { return hasUnsavedChanges(); });
  }
  m_discard->run(std::move(action));
}

void MusicalMainController::onSaveAndUploadButton() {
  if (!m_player || !m_showManager) {
    shareLog_();  // says that no show is loaded
    return;
  }
  saveOnNewestLog_([this] { shareLog_(); });
}

void MusicalMainController::shareLog_() {
  try {
    if (!m_player || !m_showManager) {
      throw std::runtime_error("No show is loaded.");
    }
    const std::string noServer = NoShowServer(m_settingsDirectory);
    if (!noServer.empty()) {
      // Nothing is saved: sharing needs the server's versions first.
      onError(noServer + " Sharing needs one; Save keeps the edits on this computer.", "Server Error on Save");
      contentFlagsChanged_(ContentChange::ShareFailed, {});
      emit SaveFailed();
      return;
    }
    const ShowServerAccess access = ServerAccess(m_settingsDirectory);
    const auto logs = Client(access).GetAvailableLogs();
    if (!logs.HasRecord()) {
      // Nothing is saved: the server did not say which versions it has.
      onError("Failed to get current log on server. Check internet connectivity?", "Server Error on Save");
      contentFlagsChanged_(ContentChange::ShareFailed, {});
      emit SaveFailed();
      return;
    }
    std::vector<std::uint8_t> serverMajors;
    for (const auto& info : logs.GetRecord()->available_logs) {
      serverMajors.push_back(info.major);
    }
    const auto next = content::NextShareVersion(serverMajors, content::LatestLocalVersion(m_showFolder));
    if (!next) {
      onError("No further version number is available for this log.", "Save Failed");
      contentFlagsChanged_(ContentChange::ShareFailed, {});
      emit SaveFailed();
      return;
    }
    const std::string before = m_player->GetLogVersion();
    std::string madeFrom = before;
    try {
      madeFrom = loadedLogVersion_().GetAsString();
    } catch (const std::exception&) {
    }
    try {
      m_player->SaveChangelog(next->GetMajor(), next->GetMinor());
      m_player->LoadNewChangeLog();
    } catch (const std::exception&) {
      // Nothing was saved: the log keeps its version, and the edits both flags.
      try {
        m_player->SetLogVersion(before);
      } catch (const std::exception&) {
      }
      throw;
    }
    const cmn::QARNVersion saved = m_showManager->pauseAndGetEditor()->GetVersion();
    const std::string path = m_player->GetChangelogFilename();
    const bool uploaded = networking::UploadChangelog(core::DataVector(access.editorCode.bytes()), path, saved.GetMajor(),
                                                      saved.GetMinor(), access.credential, m_showFolder,
                                                      core::ProductType::Velora);
    if (!uploaded) {
      // The new local file stays and the player stays on it; both flags stay set. The
      // status line names the logs it was numbered past.
      savedVersionNote_(madeFrom, saved.GetAsString());
      onError("The edits failed to upload. Upload returned an error.", "Save and Share Failed");
      contentFlagsChanged_(ContentChange::ShareFailed, {});
      emit SaveFailed();
      return;
    }
    contentFlagsChanged_(ContentChange::Shared, saved.GetAsString());
    touchFile(path);
    onInformation("Your edits are now available in Vel|ora and Cor|vane." +
                      savedVersionNote_(madeFrom, saved.GetAsString()),
                  "Share Complete");
  } catch (const std::exception& e) {
    onError(e.what(), "Save and Share Failed");
    contentFlagsChanged_(ContentChange::ShareFailed, {});
    emit SaveFailed();
  }
}

void MusicalMainController::GetLatestLogClicked_() {
  // Without a server there is nothing to fetch: said before any question about edits.
  try {
    const std::string noServer = NoShowServer(m_settingsDirectory);
    if (!noServer.empty()) {
      onError("Log failed to download. " + noServer, "Download Error");
      return;
    }
  } catch (const std::exception& e) {
    onError(std::string("Log failed to download. ") + e.what(), "Download Error");
    return;
  }
  confirmDiscard_([this] {
    try {
      if (!m_showManager) {
        throw std::runtime_error("No show is loaded.");
      }
      const ShowServerAccess access = ServerAccess(m_settingsDirectory);
      const networking::NetworkApiInterface client = Client(access);
      const auto latest = client.GetLatestLog();
      if (!latest.HasRecord()) {
        throw std::runtime_error("Get Latest Log Version Failed.");
      }
      const auto link = client.GetChangelogLinkByVersion(latest.GetRecord()->major, latest.GetRecord()->minor);
      if (!link.HasRecord()) {
        throw std::runtime_error("Latest Log Link Request Failed.");
      }
      FetchServerLog(*link.GetRecord(), m_showFolder);
      onInformation("Log version " + std::to_string(latest.GetRecord()->major) + "." +
                        std::to_string(latest.GetRecord()->minor) + " has been downloaded.",
                    "Download successful");
      switchToLog_(content::LatestLocalLogFileName(m_showFolder));
    } catch (const std::exception& e) {
      onError(std::string("Log failed to download. ") + e.what(), "Download Error");
    }
  });
}

void MusicalMainController::showChangelogManager() {
  try {
    ReleaseLater(m_changelogManager);
    m_changelogManager = std::make_unique<ChangelogManagerController>(
        engine(), m_showFolder, ServerAccess(m_settingsDirectory), m_factory->shortName.toStdString(), qmlObject());
    connect(m_changelogManager.get(), &ChangelogManagerController::ChangelogLocalSelected, this,
            &MusicalMainController::ChangelogLocalSelected_);
    connect(m_changelogManager.get(), &ChangelogManagerController::ChangelogServerSelected, this,
            &MusicalMainController::ChangelogServerSelected_);
    connect(m_changelogManager.get(), &ChangelogManagerController::Closing, this,
            &MusicalMainController::ChangelogManagerClosing_);
    if (m_player) {
      m_changelogManager->setLoadedVersion(m_player->GetLogVersion());
    }
    m_changelogManager->show();
  } catch (const std::exception& e) {
    ReleaseLater(m_changelogManager);
    onError(e.what(), "Event Log Manager Error");
  }
}

void MusicalMainController::ChangelogLocalSelected_(int index) {
  if (!m_changelogManager) {
    return;
  }
  const std::string version = m_changelogManager->localModel()->Version(index).toStdString();
  confirmDiscard_([this, version] {
    try {
      const std::string name = content::LocalLogFileNameForVersion(m_showFolder, version);
      if (name.empty()) {
        return;  // the window stays open
      }
      switchToLog_(name);
      ReleaseLater(m_changelogManager);
      emit SignalAttaccaUpdate();
    } catch (const std::exception& e) {
      onError(e.what(), "Switching Logs Failed");
    }
  });
}

void MusicalMainController::ChangelogServerSelected_(int index) {
  if (!m_changelogManager) {
    return;
  }
  const std::string version = m_changelogManager->serverModel()->Version(index).toStdString();
  confirmDiscard_([this, version] {
    if (!m_changelogManager) {
      return;
    }
    std::string name;
    try {
      name = m_changelogManager->downloadServerLog(version);
    } catch (const std::exception& e) {
      onError(std::string("Log failed to download. ") + e.what(), "Download Error");
      return;
    }
    if (name.empty()) {
      std::cerr << "Server file does not exist." << std::endl;
      return;
    }
    try {
      switchToLog_(name);
      m_changelogManager->removeOutdatedLocalLogs();
      m_changelogManager->refreshLocalLogs();
      ReleaseLater(m_changelogManager);
      emit SignalAttaccaUpdate();
    } catch (const std::exception& e) {
      onError(e.what(), "Switching Logs Failed");
    }
  });
}

void MusicalMainController::ChangelogManagerClosing_() { ReleaseLater(m_changelogManager); }

void MusicalMainController::restoreRecoveryCopy(const std::string& path) {
  confirmDiscard_([this, path] {
    try {
      if (!m_player || !m_showManager) {
        throw std::runtime_error("No show is loaded.");
      }
      // Named as the log in use: "<stem>-<major>.<minor>.logdata".
      const std::string loaded = std::filesystem::path(m_player->GetChangelogFilename()).filename().string();
      const std::string stem = loaded.substr(0, loaded.rfind('-'));
      std::string keyPath;
      {
        ActiveChangeLogShared access;
        keyPath = access.Get().GetKeyPath();
      }
      const std::string name = SaveRecoveryCopyAsNewVersion(path, m_showFolder, stem, keyPath);
      switchToLog_(name);
      emit SignalAttaccaUpdate();
      // Its edits are a saved version now.
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      onInformation("The unsaved edits of the earlier run are restored as version " + m_player->GetLogVersion() + ".",
                    "Edits Restored");
    } catch (const std::exception& e) {
      onError(std::string("The unsaved edits could not be restored: ") + e.what() + "\n\nThey are still kept in " +
                  path + ".",
              "Restoring Edits Failed");
    }
  });
}

void MusicalMainController::connectContentSignals_() {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  const auto unique = Qt::UniqueConnection;
  connect(window, SIGNAL(changelogManagerOpened()), this, SLOT(showChangelogManagerSlot_()), unique);
  if (m_menu) {
    ResponsiveMenuController* menu = m_menu.get();
    connect(menu, &ResponsiveMenuController::ViewPastLogsRequested, this,
            &MusicalMainController::showChangelogManagerSlot_, unique);
    connect(menu, &ResponsiveMenuController::getLatestChangelogClicked, this,
            &MusicalMainController::GetLatestLogClicked_, unique);
    connect(menu, &ResponsiveMenuController::shareRequested, this, &MusicalMainController::onSaveAndUploadButton,
            unique);
  }
}

void MusicalMainController::showChangelogManagerSlot_() { showChangelogManager(); }

}  // namespace qarn::qt
