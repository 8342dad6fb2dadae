// The main controller's part in editing: the edit panel's controller over the loaded
// show, the selection between the timeline and the lists, attacca,
// select-all and the local save of the change log.
#include <QFileInfo>
#include <QPointer>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/content/change_log_files.h"
#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/player_factory.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/show_manager.h"
#include "app/timeline/edit_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/timeline_controller.h"
#include "app/timeline/timeline_edit_controller.h"
#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/codes.h"
#include "core/events.h"
#include "core/log_file_name.h"
#include "core/qarn_event.h"
#include "core/versions.h"
#include "kit/files.h"
#include "kit/path.h"
#include "player_core/interface.h"

namespace qarn::qt {

bool LatestLogVersion(const std::string& folder, int& major, int& minor) {
  std::optional<cmn::FileVersion> best;
  for (const std::string& name : kit::listdir(folder)) {
    // Any entry counts, a folder or a link too: it holds the name, so a save under it
    // would fail.
    const auto version = CL::VersionOfLogFileName(name);
    if (version && (!best || *version > *best)) {
      best = version;
    }
  }
  major = best ? best->GetMajor() : 0;
  minor = best ? best->GetMinor() : 0;
  return best.has_value();
}

bool MusicalMainController::latestLocalVersion(int& major, int& minor) const {
  return LatestLogVersion(m_showFolder, major, minor);
}

bool MusicalMainController::hasUnsavedChanges() const {
  return m_editController != nullptr && m_editModel != nullptr && m_editModel->needsSave;
}

void MusicalMainController::createEditController_() {
  QObject* window = qmlObject();
  QObject* panel = window != nullptr ? window->property("editPanelControl").value<QObject*>() : nullptr;
  if (panel == nullptr || !m_editModel || !m_showManager) {
    return;
  }
  if (m_timeline) {
    connect(m_timeline.get(), &TimelineController::EditSelectedSignal, this,
            &MusicalMainController::onQarnEditSelectedExternally);
  }
  try {
    m_editController = std::make_unique<EditController>(engine(), m_showManager, m_editModel, m_player, panel,
                                                        m_timeline.get(), m_admin, true, m_factory->oscEnabled);
  } catch (const std::exception& e) {
    m_editController.reset();
    setStatus(QStringLiteral("The edit panel cannot be filled: ") + QString::fromStdString(e.what()));
    return;
  }
  EditController* edit = m_editController.get();
  connect(edit, &EditController::EditButtonSignal, this, &MusicalMainController::onEditButton);
  connect(edit, &EditController::EventItemChangedSignal, this, &MusicalMainController::onEventItemChanged);
  connect(edit, &EditController::MarkerItemChangedSignal, this, &MusicalMainController::onMarkerItemChanged);
  connect(edit, &QmlController::information, this, &MusicalMainController::onInformation);
  connect(edit, &QmlController::error, this, &MusicalMainController::onError);
}

void MusicalMainController::releaseEditController_() {
  if (m_editController) {
    disconnect(this, nullptr, m_editController.get(), nullptr);
    m_editController.reset();
  }
}

void MusicalMainController::editSongLoaded_(const QString& songNumber) {
  if (!m_editController) {
    return;
  }
  try {
    m_editController->onSongLoaded(songNumber.toStdString());
  } catch (const std::exception& e) {
    setStatus(QStringLiteral("The edit lists of song ") + songNumber + QStringLiteral(" cannot be shown: ") +
              QString::fromStdString(e.what()));
  }
}

void MusicalMainController::connectEditSignals_() {
  const auto unique = Qt::UniqueConnection;
  QObject* window = qmlObject();
  QObject* panel = window != nullptr ? window->property("editPanelControl").value<QObject*>() : nullptr;
  if (QObject* bar = panel != nullptr ? panel->property("editBarControl").value<QObject*>() : nullptr) {
    connect(bar, SIGNAL(saveButton()), this, SLOT(onSaveButton()), unique);
    connect(bar, SIGNAL(shareButton()), this, SLOT(onSaveAndUploadButton()), unique);
  }
  if (m_menu) {
    connect(m_menu.get(), &ResponsiveMenuController::saveRequested, this, &MusicalMainController::onSaveButton, unique);
    connect(m_menu.get(), &ResponsiveMenuController::selectAllRequested, this,
            &MusicalMainController::onSelectAllRequested_, unique);
  }
  EditController* edit = m_editController.get();
  if (edit == nullptr) {
    return;
  }
  connect(this, &MusicalMainController::SignalAttaccaUpdate, edit, &EditController::TriggerAttaccaUpdate, unique);
  connect(edit, &EditController::AttaccaStateChanged, this, &MusicalMainController::onAttaccaStageChanged, unique);
  if (m_menu) {
    ResponsiveMenuController* menu = m_menu.get();
    connect(edit, &EditController::UpdateUndoRedoState, menu, &ResponsiveMenuController::UpdateUndoRedoState, unique);
    connect(menu, &ResponsiveMenuController::UndoRequested, edit, &EditController::UndoRequested, unique);
    connect(menu, &ResponsiveMenuController::RedoRequested, edit, &EditController::RedoRequested, unique);
    connect(menu, &ResponsiveMenuController::DeleteRequested, edit, &EditController::DeleteRequested, unique);
  }
}

// --- selection between the timeline and the lists ----------------------------------------

void MusicalMainController::onEventItemChanged(EventInfoItem item) {
  if (m_timeline) {
    m_timeline->selectEvent(item);
  }
  if (m_editController) {
    m_editController->clearMarkerSelection();
  }
}

void MusicalMainController::onMarkerItemChanged(MarkerInfoItem item) {
  if (m_timeline) {
    m_timeline->selectMarker(item);
  }
  if (m_editController) {
    m_editController->clearEventSelection();
  }
}

void MusicalMainController::onQarnEditSelectedExternally(const cmn::QarnEvent* event) {
  if (event == nullptr || !m_editController) {
    return;
  }
  if (event->code() == codes::MARKER) {
    m_editController->clearEventSelection();
    m_editController->onQarnMarkerSelectedExternally(*event);
  } else {
    m_editController->clearMarkerSelection();
    m_editController->onQarnEditSelectedExternally(*event);
  }
}

void MusicalMainController::onAttaccaStageChanged(std::string songNum, uint8_t state) {
  if (m_player) {
    m_player->SetAttacca(songNum, state);
  }
  if (m_editController) {
    m_editController->markChangeLogModified(true);
  }
}

void MusicalMainController::onSelectAllRequested_() {
  QObject* window = qmlObject();
  if (!m_player || window == nullptr) {
    return;
  }
  const std::string song = m_player->GetCurrentSongNumber();
  uint32_t start = m_player->GetSongAudioStartTick(song);
  uint32_t end = m_player->GetSongAudioEndTick(song);
  // A song played from MIDI alone has no audio range (both ends 0): the whole song is
  // then its playable start to its end.
  if (end <= start) {
    start = m_player->GetSongStartTickIndex(song);
    end = m_player->GetSongLength(song);
  }
  QMetaObject::invokeMethod(window, "setSelectionStart", Q_ARG(QVariant, QVariant(static_cast<int>(start))));
  QMetaObject::invokeMethod(window, "setSelectionEnd", Q_ARG(QVariant, QVariant(static_cast<int>(end))));
}

// --- local save ----------------------------------------------------------------------------

namespace {

// "1.1", "1.1 and 1.2", "1.1, 1.2 and 1.3".
std::string VersionList(const std::vector<cmn::FileVersion>& versions) {
  std::string text;
  for (size_t i = 0; i < versions.size(); ++i) {
    if (i > 0) {
      text += i + 1 == versions.size() ? " and " : ", ";
    }
    text += versions[i].GetAsString();
  }
  return text;
}

// The versions of `versions` whose files are not among the `unreadable`: a log that
// cannot be read holds no edits anyone can name.
template <class Unreadable>
std::vector<cmn::FileVersion> ReadableVersions(const std::string& folder, std::vector<cmn::FileVersion> versions,
                                               const std::vector<Unreadable>& unreadable) {
  std::erase_if(versions, [&](const cmn::FileVersion& version) {
    const std::string name = content::LocalLogFileNameForVersion(folder, version.GetAsString());
    return std::any_of(unreadable.begin(), unreadable.end(),
                       [&](const Unreadable& log) { return log.fileName == name; });
  });
  return versions;
}

}  // namespace

void MusicalMainController::onSaveButton() {
  if (!m_player || !m_editController) {
    return;
  }
  saveOnNewestLog_([this] { saveLocally_(); });
}

// A newer log the save numbered past without reading it is named as the start names a
// log it skips.
std::string MusicalMainController::savedVersionNote_(const std::string& madeFrom, const std::string& saved) {
  std::string note;
  std::vector<cmn::FileVersion> lacked;
  try {
    lacked = ReadableVersions(
        m_showFolder, content::LocalVersionsBetween(m_showFolder, cmn::FileVersion(madeFrom), cmn::FileVersion(saved)),
        m_unreadableNewerLogs);
  } catch (const std::exception&) {
  }
  if (!lacked.empty()) {
    note += "\n\nVersion " + saved + " is made from version " + madeFrom + ": it lacks the edits saved as version" +
            (lacked.size() > 1 ? "s " : " ") + VersionList(lacked) + ".";
  }
  for (const UnreadableLog& log : m_unreadableNewerLogs) {
    const std::string line = "The change log " + log.fileName + " cannot be read, so these edits were saved after " +
                             "it as version " + saved + "; the file is left as it is. " + log.reason;
    std::cout << line << std::endl;
    setStatus(QString::fromStdString(line));
    note += "\n\n" + line;
  }
  return note;
}

MusicalMainController::NewerLogs MusicalMainController::newerLocalLogs_() const {
  NewerLogs found;
  const cmn::FileVersion inUse = loadedLogVersion_();
  std::string keyPath;
  {
    ActiveChangeLogShared access;
    keyPath = access.Get().GetKeyPath();
  }
  const std::vector<cmn::FileVersion> newer = content::LocalVersionsBetween(m_showFolder, inUse);
  for (auto version = newer.rbegin(); version != newer.rend() && !found.newest; ++version) {
    const std::string name = content::LocalLogFileNameForVersion(m_showFolder, version->GetAsString());
    if (name.empty()) {
      continue;  // gone since the folder was listed
    }
    try {
      CL::ChangeLog(kit::path::Join(m_showFolder, name), keyPath);
      found.newest = *version;
      found.newestFileName = name;
    } catch (const std::exception& e) {
      // Damaged, half-written by a copy that was killed or is still writing it, or of a
      // newer format: nothing in it can be loaded, and it is left as it is.
      found.unreadable.push_back({name, e.what()});
    }
  }
  return found;
}

void MusicalMainController::saveOnNewestLog_(std::function<void()> save) {
  closeNewerLogPrompt_();
  NewerLogs newer;
  std::string loaded;
  try {
    loaded = loadedLogVersion_().GetAsString();
    newer = newerLocalLogs_();
  } catch (const std::exception&) {
    // A folder that cannot be listed, a version without a number: the save says what fails.
    newer = {};
  }
  // The save numbers past the logs it cannot read, and says so once it knows its version.
  save = [this, save = std::move(save), unreadable = newer.unreadable] {
    m_unreadableNewerLogs = unreadable;
    save();
    m_unreadableNewerLogs.clear();
  };
  if (!newer.newest) {
    save();
    return;
  }
  const std::string version = newer.newest->GetAsString();
  const std::vector<cmn::FileVersion> lacked = ReadableVersions(
      m_showFolder, content::LocalVersionsBetween(m_showFolder, cmn::FileVersion(loaded)), newer.unreadable);
  std::string unreadableNote;
  for (const UnreadableLog& log : newer.unreadable) {
    unreadableNote +=
        "\n\nThe change log " + log.fileName + " cannot be read; the file is left as it is. " + log.reason;
  }
  m_newerLogPrompt = std::make_unique<InputDialogController>(
      "The show folder holds version " + version + " of the change log, saved after version " + loaded +
          " that these edits are made on (another copy of the program may have saved it). A save now makes a version "
          "without the edits saved as version" +
          (lacked.size() > 1 ? "s " : " ") + VersionList(lacked) + "." + unreadableNote +
          "\n\nSave Anyway saves the edits made here as they are. Load Newest opens version " + version +
          " in their place, and asks first when that discards them. Cancel saves nothing and keeps them.",
      "Newer Change Log", DialogType::Warning, qmlObject(), engine(), nullptr, false);
  QObject* window = m_newerLogPrompt->window();
  if (window == nullptr) {
    // No window, no answer: nothing is saved over the newer log.
    m_newerLogPrompt.reset();
    saveNotMade_();
    return;
  }
  // Return saves; Escape and the window's close button are Cancel: no key drops the edits.
  m_newerLogPrompt->askWithButtons(QStringLiteral("Save Anyway"), QStringLiteral("Cancel"),
                                   QStringLiteral("Load Newest"), this, SLOT(saveAnywayAnswered_()),
                                   SLOT(saveCancelledAnswered_()), SLOT(loadNewestAnswered_()));
  m_newerLogPrompt->setDialogProperty(QStringLiteral("escapeCancels"), true);
  if (auto* shown = qobject_cast<QWindow*>(window)) {
    // An answer hides the window before it is sent: only a window still asking once
    // the answers are in was closed without one.
    const QPointer<QWindow> asking(shown);
    connect(shown, &QWindow::visibleChanged, this, [this, asking](bool visible) {
      if (visible) {
        return;
      }
      QMetaObject::invokeMethod(
          this,
          [this, asking] {
            if (asking && m_newerLogPrompt && m_newerLogPrompt->window() == asking.data()) {
              saveCancelledAnswered_();
            }
          },
          Qt::QueuedConnection);
    });
  }
  m_saveAnyway = std::move(save);
}

void MusicalMainController::loadNewestAnswered_() {
  closeNewerLogPrompt_();
  // No save is made, so a close that waited for one does not go on. The edits made here
  // go only once the user says so.
  saveNotMade_();
  confirmDiscard_([this] {
    try {
      const std::string loaded = loadNewestLocalLog_(true);
      if (!loaded.empty()) {
        setStatus(QStringLiteral("The newest change log of the show folder, version %1, is loaded.")
                      .arg(QString::fromStdString(loaded)),
                  true);
      }
    } catch (const std::exception& e) {
      onError(e.what(), "Switching Logs Failed");
    }
  });
}

void MusicalMainController::saveAnywayAnswered_() {
  std::function<void()> save = std::move(m_saveAnyway);
  closeNewerLogPrompt_();
  if (save) {
    save();
  }
}

void MusicalMainController::saveCancelledAnswered_() {
  closeNewerLogPrompt_();
  saveNotMade_();
}

void MusicalMainController::saveNotMade_() {
  if (m_editController != nullptr && m_editController->editBar() != nullptr) {
    m_editController->editBar()->updateUndoRedoState();
  }
  emit SaveFailed();
}

void MusicalMainController::closeNewerLogPrompt_() {
  m_saveAnyway = nullptr;
  // Deferred: this may run inside the prompt window's own answer signal.
  if (m_newerLogPrompt && m_newerLogPrompt->window() != nullptr) {
    QObject* window = m_newerLogPrompt->window();
    disconnect(window, nullptr, this, nullptr);
    window->setProperty("visible", false);
    window->deleteLater();
  }
  m_newerLogPrompt.reset();
}

void MusicalMainController::saveLocally_() {
  if (!m_player || !m_editController) {
    return;
  }
  const std::string before = m_player->GetLogVersion();
  std::string madeFrom = before;
  try {
    madeFrom = loadedLogVersion_().GetAsString();
  } catch (const std::exception&) {
  }
  std::string asked;
  std::string got;
  try {
    int major = 0;
    int minor = 0;
    latestLocalVersion(major, minor);
    // Never below the version being edited: with its file gone from the folder, the
    // folder alone would number the save 0.1, below the logs it came from.
    cmn::QARNVersion loaded;
    loaded.SetWithString(before);
    if (std::pair<int, int>(loaded.GetMajor(), loaded.GetMinor()) > std::pair(major, minor)) {
      major = loaded.GetMajor();
      minor = loaded.GetMinor();
    }
    const std::string loadedFile = m_player->GetChangelogFilename();
    const bool loadedFileGone = !std::filesystem::is_regular_file(loadedFile);
    // One byte per number: 2.255 has no next minor version, and wrapping would write
    // over version 2.0.
    if (major > 255 || minor >= 255) {
      throw std::runtime_error("No further version number is available for this log.");
    }
    asked = std::to_string(major) + "." + std::to_string(minor + 1);
    got = m_player->SaveChangelog(major, minor + 1);
    dropLoadedLogStatus_();
    m_showManager->getInterface()->LoadNewChangeLog();
    if (loadedFileGone) {
      setStatus(QStringLiteral("The loaded change log file %1 (version %2) is no longer in the show folder; the "
                               "edits were saved after it as version %3.")
                    .arg(QString::fromStdString(std::filesystem::path(loadedFile).filename().string()),
                         QString::fromStdString(before), QString::fromStdString(got)),
                true);
    }
  } catch (const std::exception& e) {
    // The edits stay in memory with both flags, and Save can be pressed again.
    try {
      m_player->SetLogVersion(before);
    } catch (const std::exception&) {
    }
    onError(e.what(), "Save Failed");
    if (TimelineEditController* bar = m_editController->editBar()) {
      bar->updateUndoRedoState();
    }
    emit SaveFailed();
    return;
  }
  m_editController->markChangeLogSaved();
  emit SaveCompleted();
  std::string message =
      "These changes are only saved locally and are NOT distributed to your cast. We always recommend sharing "
      "changes when possible.";
  // Another save (another copy of the program on the same show) took the number first:
  // the user learns which version holds these edits.
  if (got != asked) {
    message += "\n\nAnother save took version " + asked + " in the same moment; these edits were saved as version " +
               got + ".";
  }
  message += savedVersionNote_(madeFrom, got);
  onInformation(message, "Save Complete");
}

}  // namespace qarn::qt
