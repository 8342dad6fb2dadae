/*
 * Takes one player at construction, caches its songs, folder and editor, and forwards most other
 * questions straight to it. Switching the change log renews the editor and raises notices again,
 * while the songs and folder stay as first read. The forwarding calls use the held player
 * directly, so they belong before shutdown, which lets it go.
 */
#include "app/shell/show_manager.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "core/editor.h"
#include "player_core/interface.h"

namespace qarn {

namespace {
const char* const kNoticeUrl = "qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/MessageBox.qml";
}

ShowManager::ShowManager(std::shared_ptr<Interface> player, QQmlEngine* engine) : m_engine(engine) {
  load(std::move(player));
}

ShowManager::~ShowManager() = default;

void ShowManager::load(std::shared_ptr<Interface> player) {
  // Both checks run before any member changes, so a refused player leaves the state as it was.
  if (m_interface) {
    throw std::runtime_error("You must delete the previous player before instantiating a new one!");
  }
  if (!player) {
    throw std::invalid_argument("The show manager needs a player.");
  }
  m_interface = std::move(player);
  m_songNames = m_interface->GetSongNamesBySongNumber();
  m_songList.clear();
  // The list repeats the map in its comparator's order, for callers that need positions instead of
  // keys.
  for (const auto& [number, name] : m_songNames) {
    m_songList.emplace_back(number, name);
  }
  m_showDirectory = m_interface->GetShowDirectory();
  m_editor = m_interface->GetChangeLogEditor();
  showTempoScaleNotice();
  showModifiedClickNotice();
  showRepairNotice();
}

std::string ShowManager::getCurrentSongNumber() { return m_interface->GetCurrentSongNumber(); }

std::string ShowManager::getBarString(unsigned tick) { return m_interface->GetBarString(tick); }

CL::Editor* ShowManager::pauseAndGetEditor() {
  m_interface->Pause(false);
  return m_editor;
}

std::vector<std::unique_ptr<cmn::QarnEvent>> ShowManager::getChangeLogPanelEvents() {
  return m_interface->GetChangeLogPanelEvents();
}

std::string ShowManager::getLogVersion() { return m_interface->GetLogVersion(); }

int ShowManager::getSongLength(const std::string& songNumber) {
  return static_cast<int>(m_interface->GetSongLength(songNumber));
}

int ShowManager::getSongStartTickIndex(const std::string& songNumber) {
  return static_cast<int>(m_interface->GetSongStartTickIndex(songNumber));
}

void ShowManager::selectSongLogForEditing(const std::string& songNumber) {
  // The editor is null after a completed shutdown, so a late selection is ignored.
  if (m_editor != nullptr) {
    m_editor->SelectSongLogForEditing(songNumber);
  }
}

std::vector<std::pair<cmn::QarnEvent*, std::string>> ShowManager::getMarkers() {
  std::vector<std::pair<cmn::QarnEvent*, std::string>> markers;
  for (cmn::QarnEvent* marker : m_interface->GetMarkers()) {
    // The text is made from the marker's start tick at the time of the call; the event pointers
    // are passed on as the player gave them.
    markers.emplace_back(marker, m_interface->GetBarString(marker->start()));
  }
  return markers;
}

void ShowManager::shutdown() {
  if (!m_interface) {
    return;
  }
  try {
    // The order matters: a throw here skips both lines below, so the interface and the editor
    // pointer obtained from it are kept or dropped together.
    m_interface->Shutdown();
    m_interface.reset();
    m_editor = nullptr;
  } catch (const std::exception& e) {
    // Closing must go on. Nothing retries: Interface::Shutdown does its work once, so
    // a second call returns at once. The interface stays held and goes with its last
    // holder, whose destructor releases the player.
    std::cerr << "Shutting the player down failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "Shutting the player down failed." << std::endl;
  }
}

void ShowManager::switchChangeLog(const std::string& fileName) {
  // After a shutdown there is no player to switch, and the call must not reach it.
  if (!m_interface) {
    throw std::logic_error("No show is loaded.");
  }
  m_interface->SetChangelogFilename(fileName);
  m_interface->Pause(false);
  // Fetched again after the file name changes, so that later edits do not go through a pointer
  // obtained for the previous log.
  m_editor = m_interface->GetChangeLogEditor();
  showModifiedClickNotice();
  showTempoScaleNotice();
  showRepairNotice();
}

QString ShowManager::repairNoticeText(const std::string& description) {
  return QStringLiteral(
             "We have detected and automatically fixed some unusual change log edits. Please review the following "
             "changes to ensure that they work as you expect.\n\n") +
         QString::fromStdString(description);
}

void ShowManager::showTempoScaleNotice() {
  const std::string text = m_interface->GetTempoScaleWarnings();
  if (!text.empty()) {
    showNotice(QString::fromStdString(text));
  }
}

void ShowManager::showModifiedClickNotice() {
  const std::string text = m_interface->GetModifiedClickEditLog();
  if (!text.empty()) {
    showNotice(QString::fromStdString(text));
  }
}

void ShowManager::showRepairNotice() {
  // The count decides, not the text: the notice has a fixed introduction and would never be empty.
  if (m_interface->GetInvertedLoopEventCount() > 0) {
    showNotice(repairNoticeText(m_interface->GetInvertedLoopEventDescription()));
  }
}

void ShowManager::showNotice(const QString& text) {
  // Recorded and printed before the engine is looked at, so the text is kept even when no window
  // can be made.
  m_noticeTexts.push_back(text);
  std::cout << text.toStdString() << std::endl;
  if (m_engine == nullptr) {
    return;
  }
  // Made without a parent window, so the unique_ptr is its only owner.
  auto view = std::make_unique<QQuickView>(m_engine, nullptr);
  view->setResizeMode(QQuickView::SizeRootObjectToView);
  view->setSource(QUrl(QString::fromLatin1(kNoticeUrl)));
  // Null when the QML did not load; the window then stays hidden, and the text is already on
  // standard output.
  if (QQuickItem* root = view->rootObject()) {
    root->setProperty("text", text);
    view->resize(500, 500);
    view->show();
  }
  // A notice the user closed is let go at once: every change-log switch can raise more.
  QQuickView* raw = view.get();
  // Connected after show(), so the first showing does not arrive here. The captured address stays
  // valid when the unique_ptr moves into the list, since only the pointer moves.
  QObject::connect(raw, &QWindow::visibleChanged, raw, [this, raw](bool visible) {
    if (visible) {
      return;
    }
    auto it = std::find_if(m_notices.begin(), m_notices.end(), [raw](const auto& kept) { return kept.get() == raw; });
    if (it != m_notices.end()) {
      // The view is still emitting this signal, so it must outlive the handler. Releasing it first
      // keeps erase from deleting it on the spot, and deleteLater destroys it once control is back
      // in the event loop.
      it->release()->deleteLater();
      m_notices.erase(it);
    }
  });
  m_notices.push_back(std::move(view));
}

}  // namespace qarn
