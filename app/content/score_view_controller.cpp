#include "app/content/score_view_controller.h"

#include <QVariant>

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "kit/files.h"
#include "kit/path.h"
#include "player_core/interface.h"
#include "security/key_file.h"
#include "security/two_fish_cipher_stream.h"

namespace qarn::qt {
namespace {

constexpr std::size_t kSkippedBytes = 16;

bool IsScoreName(const std::string& name) {
  constexpr std::string_view kSuffix = ".score";
  return name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The show's key, or none for a show without a key file (its score is stored plain).
std::vector<std::uint8_t> ShowKey(const std::string& showFolder) {
  const std::string keyPath = qarn_sec::KeyPathForShow(showFolder);
  std::error_code error;
  if (!std::filesystem::exists(keyPath, error)) {
    return {};
  }
  return qarn_sec::GetContentKeyRecord(keyPath)->GetKey();
}

}  // namespace

ScoreViewController::ScoreViewController(QObject* item, std::shared_ptr<Interface> player, std::string showFolder,
                                         QQmlEngine* engine)
    : QmlController(item, engine),
      m_player(std::move(player)),
      m_showFolder(std::move(showFolder)),
      m_provider(ScoreImageProvider::ForEngine(engine)) {
  if (item != nullptr) {
    connect(item, SIGNAL(pageChanged(int)), this, SLOT(currentPageChanged_(int)));
  }
}

ScoreViewController::~ScoreViewController() {
  if (m_provider != nullptr && m_set != 0) {
    m_provider->withdraw(m_set);
  }
}

void ScoreViewController::warn_(const std::string& text) {
  std::cerr << text << std::endl;
  m_warnings.push_back(text);
}

void ScoreViewController::loadScore() {
  m_warnings.clear();
  std::string scorePath;
  try {
    for (const std::string& name : kit::listdir(m_showFolder)) {
      const std::string path = kit::path::Join(m_showFolder, name);
      std::error_code error;
      if (IsScoreName(name) && std::filesystem::is_regular_file(path, error)) {
        scorePath = path;
        break;
      }
    }
  } catch (const std::exception& e) {
    warn_(std::string("The score cannot be read: ") + e.what());
    return;
  }
  if (scorePath.empty()) {
    std::cout << "No .score file found." << std::endl;
    publish_({});
    return;
  }

  content::ScoreArchive archive;
  try {
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(scorePath, error);
    if (!error && fileSize > kMaxScoreFileBytes) {
      throw std::runtime_error("the file is larger than a score may be");
    }
    std::vector<std::uint8_t> key = ShowKey(m_showFolder);
    qarn_sec::TwoFishCipherStream stream(scorePath, key, std::span<const std::uint8_t>());
    std::fill(key.begin(), key.end(), 0);
    if (!stream.IsOpen()) {
      throw std::runtime_error(stream.Error());
    }
    if (stream.Size() < kSkippedBytes) {
      throw std::runtime_error("the file is too short");
    }
    stream.ignore(kSkippedBytes);
    std::vector<std::uint8_t> bytes = stream.ReadRemaining();
    archive = content::ReadScoreArchive(bytes);
  } catch (const std::exception& e) {
    // A damaged score costs the score view only, never the show.
    warn_(std::string("The score cannot be read: ") + e.what());
    return;
  }
  for (const std::string& warning : archive.warnings) {
    warn_(warning);
  }
  if (!archive.opened) {
    // The view keeps what it had.
    return;
  }
  publish_(std::move(archive));
}

void ScoreViewController::publish_(content::ScoreArchive archive) {
  auto pages = std::make_shared<const ScorePages>(std::move(archive.pages));
  std::uint64_t set = 0;
  if (m_provider != nullptr) {
    set = m_provider->publish(pages);
  }
  QStringList urls;
  urls.reserve(static_cast<qsizetype>(pages->size()));
  for (size_t i = 0; i < pages->size(); ++i) {
    urls.push_back(ScoreImageProvider::PageUrl(set, static_cast<int>(i)));
  }
  const std::uint64_t previous = m_set;
  m_set = set;
  m_pages = std::move(pages);
  m_imageList = urls;
  if (QObject* item = qmlObject()) {
    item->setProperty("imageListModel", QVariant::fromValue(m_imageList));
  }
  if (m_provider != nullptr && previous != 0) {
    m_provider->withdraw(previous);
  }
}

void ScoreViewController::setPage(int pageNumber) {
  if (QObject* item = qmlObject()) {
    item->setProperty("currentIndex", pageNumber - 1);
  }
}

void ScoreViewController::currentPageChanged_(int pageNumber) {
  if (!m_player || pageNumber < 0) {
    return;
  }
  try {
    const auto [songNumber, tick] = m_player->LookupPage(static_cast<unsigned>(pageNumber));
    if (songNumber == m_player->GetCurrentSongNumber()) {
      m_player->Seek(tick);
    } else {
      m_player->LoadSongAtTime(songNumber, tick);
    }
  } catch (const std::exception&) {
    // A page the show's page map does not hold, or a player that refuses: nothing moves.
  }
}

}  // namespace qarn::qt
