#pragma once
// Holds the running show: its one player interface, the song list, the show folder and
// the change-log editor every edit goes through (playback pauses first). Shows the
// notices the player produced while it repaired the change log. GUI thread only.

#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/numeric_string_compare.h"

class Interface;
class QQmlEngine;
class QQuickView;

namespace CL {
class Editor;
}
namespace cmn {
class QarnEvent;
}

namespace qarn {

class ShowManager {
 public:
  using SongMap = std::map<std::string, std::string, kit::NumericStringCompare>;

  // Reads the songs and the change log of `player` and shows its notices; without an
  // engine the notices go to standard output only.
  explicit ShowManager(std::shared_ptr<Interface> player, QQmlEngine* engine = nullptr);
  ~ShowManager();
  ShowManager(const ShowManager&) = delete;
  ShowManager& operator=(const ShowManager&) = delete;

  std::shared_ptr<Interface> getInterface() const { return m_interface; }
  std::string getCurrentSongNumber();
  std::string getBarString(unsigned tick);
  // Pauses playback before handing out the editor, so no edit changes a playing log.
  CL::Editor* pauseAndGetEditor();
  CL::Editor* getEditor() const { return m_editor; }
  std::vector<std::unique_ptr<cmn::QarnEvent>> getChangeLogPanelEvents();
  std::string getLogVersion();
  int getSongLength(const std::string& songNumber);
  int getSongStartTickIndex(const std::string& songNumber);
  void selectSongLogForEditing(const std::string& songNumber);
  // The current song's markers, each with the bar text of its tick.
  std::vector<std::pair<cmn::QarnEvent*, std::string>> getMarkers();
  // Shuts the player down and lets it go. When that throws, the failure is written to
  // standard error and the interface is kept, but a second shutdown does not retry:
  // Interface::Shutdown does its work once.
  void shutdown();
  // Makes another change-log file of the show folder the active one. Throws
  // std::logic_error "No show is loaded." after a shutdown let the interface go.
  void switchChangeLog(const std::string& fileName);

  const SongMap& songNames() const { return m_songNames; }
  const std::vector<std::pair<std::string, std::string>>& songList() const { return m_songList; }
  const std::filesystem::path& showDirectory() const { return m_showDirectory; }
  // The notice texts shown so far, oldest first.
  const std::vector<QString>& noticesShown() const { return m_noticeTexts; }
  // The notice windows still open.
  size_t openNotices() const { return m_notices.size(); }

  static QString repairNoticeText(const std::string& description);

 private:
  void load(std::shared_ptr<Interface> player);
  void showNotice(const QString& text);
  void showTempoScaleNotice();
  void showModifiedClickNotice();
  void showRepairNotice();

  std::shared_ptr<Interface> m_interface;
  SongMap m_songNames;
  std::vector<std::pair<std::string, std::string>> m_songList;
  std::filesystem::path m_showDirectory;
  CL::Editor* m_editor = nullptr;
  QQmlEngine* m_engine = nullptr;
  // The notice windows still open; the rest close with the show that raised them.
  std::vector<std::unique_ptr<QQuickView>> m_notices;
  std::vector<QString> m_noticeTexts;
};

}  // namespace qarn
