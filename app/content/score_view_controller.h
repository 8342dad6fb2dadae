#pragma once
// The score view inside the main window ("scoreControl"): reads the show's score
// archive, hands the view one image URL per page (decoded on demand through the
// engine's ScoreImageProvider), turns the displayed page when the player reports a new
// page, and moves the player when the user turns a page. GUI thread only.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/content/score/score_archive.h"
#include "app/content/score_image_provider.h"
#include "app/shell/qml_controller.h"

class Interface;
class QQmlEngine;

namespace qarn::qt {

class ScoreViewController : public QmlController {
  Q_OBJECT

 public:
  // The largest score file read into memory; the builder makes none larger.
  static constexpr std::uint64_t kMaxScoreFileBytes = std::uint64_t{1} << 30;
  // How every way a score cannot be read begins: one line, the reasons after it.
  static constexpr const char* kCannotRead = "The score cannot be read: ";

  // `item`: the window's ScoreView; `showFolder` holds the "*.score" archive and the
  // show's key file. `player` may be null (no show): page turns then do nothing.
  ScoreViewController(QObject* item, std::shared_ptr<Interface> player, std::string showFolder, QQmlEngine* engine);
  ~ScoreViewController() override;

  // Reads the first "*.score" of the show folder (names in byte order) and gives the
  // view its pages. No score: an empty list (the view says "No Score"). A score that
  // cannot be read at all (a folder, a pipe or a device in its place, wrong key, too
  // short, not an archive) leaves the view as it was; one that is read in part (a
  // damaged member or header, a page that is no sound PNG, no pages) shows what it
  // could. Either way warnings() then holds one line, "The score cannot be read: "
  // and the reasons, also written to standard error. It never throws.
  void loadScore();
  // The player reached page n: the view shows index n - 1.
  void setPage(int pageNumber);

  const QStringList& imageList() const { return m_imageList; }
  // The warnings of the last load (at most one line), for the status line.
  const std::vector<std::string>& warnings() const { return m_warnings; }

 public slots:
  // The view turned to page `pageNumber` (1 for the first page): the player seeks there
  // in the current song or loads the page's song at the page's tick. A page the show's
  // page map does not hold, or a player failure, changes nothing.
  void currentPageChanged_(int pageNumber);

 private:
  // Records the one warning line of a load from its reasons (none: nothing).
  void cannotRead_(const std::vector<std::string>& reasons);
  // The deciphered score file, its 16-byte header skipped; throws with the reason.
  std::vector<std::uint8_t> readScoreFile_(const std::string& path);
  void publish_(content::ScoreArchive archive);
  void forgetOtherPages_();

  std::shared_ptr<Interface> m_player;
  std::string m_showFolder;
  ScoreImageProvider* m_provider = nullptr;
  std::uint64_t m_set = 0;
  std::shared_ptr<const ScorePages> m_pages;
  QStringList m_imageList;
  std::vector<std::string> m_warnings;
};

}  // namespace qarn::qt
