#include "app/content/score_view_controller.h"

#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

void ScoreViewController::cannotRead_(const std::vector<std::string>& reasons) {
  if (reasons.empty()) {
    return;
  }
  std::string text = kCannotRead;
  for (size_t i = 0; i < reasons.size(); ++i) {
    text += (i == 0 ? "" : "; ") + reasons[i];
  }
  std::cerr << text << std::endl;
  m_warnings.push_back(std::move(text));
}

std::vector<std::uint8_t> ScoreViewController::readScoreFile_(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // Opened without waiting (a pipe in the score's place would block a plain open) and
  // checked as opened: a folder, a device or a pipe is no score, and whatever the name
  // points to later, the descriptor is the file that was checked.
  const kit::OpenedFile file(path, kMaxScoreFileBytes);
  using Refusal = kit::OpenedFile::Refusal;
  switch (file.refusal()) {
    case Refusal::None:
      break;
    case Refusal::CannotOpen:
      throw std::runtime_error(name + " cannot be opened: " + std::strerror(file.error()));
    case Refusal::CannotStat:
      throw std::runtime_error(name + " cannot be read: " + std::strerror(file.error()));
    case Refusal::Folder:
      throw std::runtime_error(name + " is a folder, not a file");
    case Refusal::NotRegular:
      throw std::runtime_error(name + " is not a regular file");
    case Refusal::TooLarge:
      throw std::runtime_error("the file is larger than a score may be");
  }
  const int fd = file.fd();
  // The decipher stream reads the checked file through its descriptor.
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  std::error_code error;
  const std::string source = std::filesystem::exists(opened, error) ? opened : path;
  std::vector<std::uint8_t> key = ShowKey(m_showFolder);
  std::vector<std::uint8_t> bytes;
  try {
    qarn_sec::TwoFishCipherStream stream(source, key, std::span<const std::uint8_t>());
    std::fill(key.begin(), key.end(), 0);
    if (!stream.IsOpen()) {
      throw std::runtime_error(stream.Error());
    }
    if (stream.Size() < kSkippedBytes) {
      throw std::runtime_error("the file is too short");
    }
    stream.ignore(kSkippedBytes);
    bytes = stream.ReadRemaining();
  } catch (const std::exception& e) {
    std::fill(key.begin(), key.end(), 0);
    // Errors name the file as the user knows it.
    std::string text = e.what();
    for (size_t at = text.find(opened); at != std::string::npos; at = text.find(opened, at + path.size())) {
      text.replace(at, opened.size(), path);
    }
    throw std::runtime_error(text);
  }
  return bytes;
}

void ScoreViewController::forgetOtherPages_() {
  // The view keeps what this controller gave it; pages another controller (an earlier
  // show's) left there are no longer served, so they go.
  if (m_set == 0) {
    if (QObject* item = qmlObject()) {
      item->setProperty("imageListModel", QVariant());
    }
  }
}

void ScoreViewController::loadScore() {
  m_warnings.clear();
  // The first regular "*.score" in byte order; without one, the first "*.score" of any
  // other kind, which is then told as unreadable.
  std::string scorePath;
  std::string otherPath;
  try {
    for (const std::string& name : kit::listdir(m_showFolder)) {
      if (!IsScoreName(name)) {
        continue;
      }
      const std::string path = kit::path::Join(m_showFolder, name);
      std::error_code error;
      if (std::filesystem::is_regular_file(path, error)) {
        scorePath = path;
        break;
      }
      if (otherPath.empty()) {
        otherPath = path;
      }
    }
  } catch (const std::exception& e) {
    cannotRead_({e.what()});
    return;
  }
  if (scorePath.empty()) {
    scorePath = otherPath;
  }
  if (scorePath.empty()) {
    std::cout << "No .score file found." << std::endl;
    publish_({});
    return;
  }

  content::ScoreArchive archive;
  try {
    const std::vector<std::uint8_t> bytes = readScoreFile_(scorePath);
    archive = content::ReadScoreArchive(bytes);
  } catch (const std::exception& e) {
    // A damaged score costs the score view only, never the show.
    cannotRead_({e.what()});
    forgetOtherPages_();
    return;
  }
  if (!archive.opened) {
    cannotRead_(archive.warnings);
    forgetOtherPages_();
    return;
  }
  // Every way the pages fall short is one line: what the archive reader met, the pages
  // that would show blank, and an archive without pages.
  std::vector<std::string> reasons = std::move(archive.warnings);
  for (const content::ScorePage& page : archive.pages) {
    if (const std::string damage = content::PngDamage(page.png); !damage.empty()) {
      reasons.push_back("the page " + page.name + " is damaged: " + damage);
    }
  }
  if (archive.pages.empty() && reasons.empty()) {
    reasons.emplace_back("it holds no pages");
  }
  cannotRead_(reasons);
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
