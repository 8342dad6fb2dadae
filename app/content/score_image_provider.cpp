/*
 * Keeps numbered sets of PNG pages and decodes a page when QML asks for its URL. publish stores a
 * set under a new number, PageUrl builds an address from that number and a page index,
 * requestImage takes the two apart again, and withdraw drops the set. The map and the counter are
 * shared between threads and are touched only under the mutex. Decoding and scaling run after the
 * lock is released, so a slow page does not hold up publish or withdraw.
 */
#include "app/content/score_image_provider.h"

#include <QQmlEngine>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

namespace qarn::qt {
namespace {

// A grey page (what scanned and engraved scores are) shrunk by averaging the source
// pixels under each target pixel: staff lines stay as grey lines, and it costs one pass
// over the page, far less than the general smooth scaling (which works in 32 bits).
QImage ShrinkGrey(const QImage& source, const QSize& size) {
  const int sw = source.width();
  const int sh = source.height();
  const int w = size.width();
  const int h = size.height();
  QImage out(w, h, QImage::Format_Grayscale8);
  // Holds, for each source column, the sum over the source rows under the current target row; the
  // horizontal pass then only adds up these sums.
  std::vector<std::uint32_t> columns(static_cast<size_t>(sw));
  for (int y = 0; y < h; ++y) {
    // Neighbouring target rows share a boundary, so no source row is skipped or counted twice: 10
    // rows shrunk to 4 split into 0-2, 2-5, 5-7 and 7-10, the end excluded. The product is taken
    // in 64 bits to avoid overflow.
    const int y0 = static_cast<int>(static_cast<std::int64_t>(y) * sh / h);
    // At least one row is taken, so the divisor below cannot be zero.
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * sh / h));
    std::fill(columns.begin(), columns.end(), 0u);
    for (int sy = y0; sy < y1; ++sy) {
      const uchar* line = source.constScanLine(sy);
      for (int sx = 0; sx < sw; ++sx) {
        columns[static_cast<size_t>(sx)] += line[sx];
      }
    }
    uchar* target = out.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const int x0 = static_cast<int>(static_cast<std::int64_t>(x) * sw / w);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<std::int64_t>(x + 1) * sw / w));
      std::uint32_t sum = 0;
      for (int sx = x0; sx < x1; ++sx) {
        sum += columns[static_cast<size_t>(sx)];
      }
      const std::uint32_t count = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
      // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 3, not 2.
      target[x] = static_cast<uchar>((sum + count / 2) / count);
    }
  }
  return out;
}

}  // namespace

ScoreImageProvider::ScoreImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading) {}

ScoreImageProvider* ScoreImageProvider::ForEngine(QQmlEngine* engine) {
  if (engine == nullptr) {
    return nullptr;
  }
  const QString id = QString::fromLatin1(kProviderId);
  if (auto* existing = dynamic_cast<ScoreImageProvider*>(engine->imageProvider(id))) {
    return existing;
  }
  auto* provider = new ScoreImageProvider;
  engine->addImageProvider(id, provider);  // the engine owns it from here
  return provider;
}

std::uint64_t ScoreImageProvider::publish(std::shared_ptr<const ScorePages> pages) {
  std::scoped_lock lock(m_mutex);
  // Numbers start at 1 and are not reused, so 0 can mean "no set" and a URL of a withdrawn set
  // finds nothing, rather than a newer set's page.
  const std::uint64_t set = m_nextSet++;
  m_sets.emplace(set, std::move(pages));
  return set;
}

void ScoreImageProvider::withdraw(std::uint64_t set) {
  std::shared_ptr<const ScorePages> last;
  {
    std::scoped_lock lock(m_mutex);
    const auto it = m_sets.find(set);
    if (it == m_sets.end()) {
      return;
    }
    last = std::move(it->second);
    m_sets.erase(it);
  }
  // The pages are freed here, outside the lock, unless a loader thread still decodes one.
}

QString ScoreImageProvider::PageUrl(std::uint64_t set, int index) {
  return QStringLiteral("image://%1/%2/%3").arg(QString::fromLatin1(kProviderId)).arg(set).arg(index);
}

QImage ScoreImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const QStringList parts = id.split(QLatin1Char('/'));
  bool setOk = false;
  bool indexOk = false;
  const std::uint64_t set = parts.size() == 2 ? parts[0].toULongLong(&setOk) : 0;
  const int index = parts.size() == 2 ? parts[1].toInt(&indexOk) : -1;
  std::shared_ptr<const ScorePages> pages;
  if (setOk && indexOk) {
    std::scoped_lock lock(m_mutex);
    const auto it = m_sets.find(set);
    if (it != m_sets.end()) {
      // The copied pointer keeps the pages alive if withdraw removes the set while this one is
      // being decoded.
      pages = it->second;
    }
  }
  QImage image;
  if (pages && index >= 0 && static_cast<size_t>(index) < pages->size()) {
    const content::ScorePage& page = (*pages)[static_cast<size_t>(index)];
    if (!image.loadFromData(page.png.data(), static_cast<int>(page.png.size()), "PNG")) {
      std::cerr << "The score page " << page.name << " is not a PNG image that can be shown." << std::endl;
    }
  }
  // Down to the size the view shows the page at; never up.
  if (!image.isNull() && requestedSize.width() > 0 && requestedSize.height() > 0 &&
      (image.width() > requestedSize.width() || image.height() > requestedSize.height())) {
    // A 2000x4000 page asked for at 1000x1000 becomes 500x1000. A very thin page could round to a
    // side of 0, so each side is kept at 1 or more.
    const QSize size = image.size().scaled(requestedSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // `size` already has the page's proportions, so the general scaling is told to meet it
    // exactly.
    image = image.format() == QImage::Format_Grayscale8 ? ShrinkGrey(image, size)
                                                        : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (size != nullptr) {
    *size = image.size();
  }
  return image;
}

}  // namespace qarn::qt
