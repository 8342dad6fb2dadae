#include "app/content/score_image_provider.h"

#include <QQmlEngine>

#include <iostream>

namespace qarn::qt {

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
  if (!image.isNull() && requestedSize.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0) {
    image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (size != nullptr) {
    *size = image.size();
  }
  return image;
}

}  // namespace qarn::qt
