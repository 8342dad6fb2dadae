#pragma once
// Hands the score's page images to QML, decoded only when a page is shown.
//
// The pages stay in memory as the PNG bytes of the archive; an Image item asks for
// "image://qarnscore/<set>/<index>" and gets that page decoded on the image loader's
// thread, scaled down to the size it asks for (the size the view shows it at). Nothing
// decoded is kept here: the items that show a page hold the only decoded copies (at
// most four: two sides, each with the page shown and the one being swapped in), so
// memory stays near the archive's size however long the score is.
// Data URLs of every page, the other way of feeding a list of images to QML, would
// hold the Base64 text of each page besides its bytes, and Qt's cache every decoded
// page that was ever shown.
//
// One provider per QML engine, owned by the engine; each score view controller
// publishes its pages as a set of its own and withdraws them when it goes, so a page
// of a previous show is never served. Thread-safe.

#include <QQuickImageProvider>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/content/score/score_archive.h"

class QQmlEngine;

namespace qarn::qt {

using ScorePages = std::vector<content::ScorePage>;

class ScoreImageProvider : public QQuickImageProvider {
 public:
  static constexpr const char* kProviderId = "qarnscore";

  ScoreImageProvider();

  // The engine's provider, added to it on first use. GUI thread.
  static ScoreImageProvider* ForEngine(QQmlEngine* engine);

  // Makes the pages available; returns the set's number for PageUrl.
  std::uint64_t publish(std::shared_ptr<const ScorePages> pages);
  void withdraw(std::uint64_t set);
  static QString PageUrl(std::uint64_t set, int index);

  // An empty image for an unknown set or index, or a page that does not decode.
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  std::mutex m_mutex;
  std::uint64_t m_nextSet = 1;
  std::map<std::uint64_t, std::shared_ptr<const ScorePages>> m_sets;
};

}  // namespace qarn::qt
