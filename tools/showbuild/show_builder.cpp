#include "tools/showbuild/show_builder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "data_folder/data_folder_lock.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/keep_file.h"
#include "core/log_file_name.h"
#include "core/show_data.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/path.h"
#include "security/atomic_file.h"
#include "security/content_key_record.h"
#include "security/crypt.h"
#include "security/key_file.h"
#include "security/security_error.h"
#include "security/show_content_codec.h"
#include "security/storage.h"
#include "tools/midifile/midi_file_reader.h"
#include "data_folder/install_settle.h"
#include "tools/showbuild/json_value.h"
#include "tools/showbuild/show_summary.h"
#include "tools/showbuild/song_builder.h"

namespace qarn::showbuild {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxScoreSize = 1ull << 30;
constexpr std::uint64_t kMaxAudioSize = 1ull << 30;
constexpr std::uint64_t kMaxAlbumArtSize = 16ull << 20;

// A folder that is removed with everything in it unless it was kept.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& beside) {
    const std::string parent = kit::path::dirname(beside);
    std::string pattern =
        kit::path::Join(parent.empty() ? "." : parent, "." + kit::path::basename(beside) + ".build-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
      throw ShowBuildError(kit::format("cannot create a folder beside %s: %s", beside.c_str(), std::strerror(errno)));
    }
    m_path = pattern;
  }
  ~TemporaryFolder() {
    if (!m_kept) {
      std::error_code ignored;
      fs::remove_all(m_path, ignored);
    }
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& Path() const { return m_path; }
  void Keep() { m_kept = true; }

 private:
  std::string m_path;
  bool m_kept = false;
};

std::string SafeName(const std::string& text) {
  std::string name;
  for (char c : text) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    name += allowed ? c : '_';
  }
  return name;
}

std::string ReadScore(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error))
    throw ShowBuildError(kit::format("%s: no such file", path.c_str()));
  if (fs::file_size(path, error) > kMaxScoreSize || error) {
    throw ShowBuildError(kit::format("%s: too large or unreadable", path.c_str()));
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in)
    throw ShowBuildError(kit::format("%s: cannot be read", path.c_str()));
  std::string score = std::move(bytes).str();
  // A tar archive's first header carries "ustar" at byte 257.
  if (score.size() < 512 || score.compare(257, 5, "ustar") != 0) {
    throw ShowBuildError(kit::format("%s: not a tar archive", path.c_str()));
  }
  return score;
}

// A file of at most `maxSize` bytes whose first bytes are `magic`; `kind` names what
// it must be in the error.
std::string ReadMarkedFile(const std::string& path, std::uintmax_t maxSize, std::string_view magic,
                           const char* kind) {
  std::error_code error;
  if (!fs::is_regular_file(path, error))
    throw ShowBuildError(kit::format("%s: no such file", path.c_str()));
  if (fs::file_size(path, error) > maxSize || error)
    throw ShowBuildError(kit::format("%s: too large or unreadable", path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in)
    throw ShowBuildError(kit::format("%s: cannot be read", path.c_str()));
  std::string content = std::move(bytes).str();
  if (content.compare(0, magic.size(), magic) != 0)
    throw ShowBuildError(kit::format("%s: not %s", path.c_str(), kind));
  return content;
}

// A song's audio: an Ogg stream (it begins with the page magic "OggS").
std::string ReadAudio(const std::string& path) {
  return ReadMarkedFile(path, kMaxAudioSize, "OggS", "an Ogg Vorbis file");
}

// The album art: a JPEG image (it begins with the start-of-image marker FF D8 FF).
std::string ReadAlbumArt(const std::string& path) {
  return ReadMarkedFile(path, kMaxAlbumArtSize, "\xFF\xD8\xFF", "a JPEG image");
}

void CheckOutputFolder(const std::string& folder) {
  std::error_code error;
  const auto status = fs::symlink_status(folder, error);
  if (status.type() == fs::file_type::not_found)
    return;
  if (status.type() != fs::file_type::directory) {
    throw ShowBuildError(kit::format("%s exists and is not a folder", folder.c_str()));
  }
  if (!fs::is_empty(folder, error) || error) {
    throw ShowBuildError(kit::format("%s is not empty; the builder makes a new show folder", folder.c_str()));
  }
}

// The show's effect instances, "sfx.1", "sfx.2", ... in description order.
void AddEffectInstances(CL::ChangeLog& log, const ShowDescription& description) {
  int number = 0;
  for (const auto& effect : description.effects) {
    log.AddSoundEffect(CL::Sfx(0, "sfx." + std::to_string(++number), EffectProperties(effect)));
  }
}

}  // namespace

std::string ShowFileStem(const ShowDescription& description) {
  std::string stem = SafeName(description.customer) + "-" + SafeName(description.show);
  // Never a hidden file.
  if (stem.front() == '.')
    stem.front() = '_';
  return stem;
}

BuildResult BuildShowFolder(const ShowDescription& description, const std::string& outputFolder,
                            const BuildOptions& options) {
  if (outputFolder.empty())
    throw ShowBuildError("no output folder given");
  std::string output = outputFolder;
  while (output.size() > 1 && output.back() == '/')
    output.pop_back();
  CheckOutputFolder(output);

  // Read and check everything before anything is written.
  qarn_midi::ShowData show;
  CL::ChangeLog log;
  log.SetVersion(cmn::QARNVersion(1, 0));
  log.SetUpdateTime(options.updateTime.value_or(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
  log.SetCustomerName(description.customer);
  log.SetShowName(description.show);
  log.SetNetworks(description.networks);
  for (const auto& path : description.outputPaths)
    log.SetOutputPath(path);
  std::vector<std::string> notices;
  for (const auto& song : description.songs) {
    const midifile::MidiFile file = midifile::ReadMidiFileAt(song.midiPath);
    BuiltSong built = BuildSong(file, song, description.source);
    notices.insert(notices.end(), built.notices.begin(), built.notices.end());
    show.AddSong(std::move(built.song));
    log.SetSongLog(std::move(built.log));
  }
  AddEffectInstances(log, description);
  const std::string score = description.scorePath.empty() ? std::string() : ReadScore(description.scorePath);
  const std::string albumArt =
      description.albumArtPath.empty() ? std::string() : ReadAlbumArt(description.albumArtPath);

  const CodecScope codec(options.encipher ? qarn_sec::WriteForm::Enciphered : qarn_sec::WriteForm::Plain);
  TemporaryFolder building(output);
  const std::string stem = ShowFileStem(description);
  const std::string keyPath = qarn_sec::KeyPathForShow(building.Path());
  const auto keys = qarn_sec::ContentKeyRecord::CreateRandom();
  qarn_sec::WriteKeyFile(keyPath, keys);

  show.Save(kit::path::Join(building.Path(), stem + ".showdata"), keyPath);
  log.SetKeyPath(keyPath);
  log.Save(kit::path::Join(building.Path(), stem + "-" + log.GetVersion().GetAsString() + ".logdata"));
  for (const auto& song : description.songs) {
    if (song.audioPath.empty())
      continue;
    // "<number> <name>.cvd" in "data": 16 initial-value bytes and the enciphered
    // stream, or the plain stream.
    const std::string audio = ReadAudio(song.audioPath);
    std::vector<std::uint8_t> stored(audio.begin(), audio.end());
    if (options.encipher) {
      std::istringstream in(audio);
      stored = qarn_sec::generic_encrypt(in, static_cast<std::int64_t>(audio.size()), keys.GetKey(),
                                         qarn_sec::GenerateRandomVector(16));
    }
    const std::string data = kit::path::Join(building.Path(), kAudioFolderName);
    std::filesystem::create_directories(data);
    qarn_sec::WriteFileAtomically(kit::path::Join(data, song.number + " " + song.name + ".cvd"), stored, 0644);
  }
  if (!score.empty()) {
    std::vector<std::uint8_t> stored(score.begin(), score.end());
    if (options.encipher) {
      std::istringstream in(score);
      stored = qarn_sec::generic_encrypt(in, static_cast<std::int64_t>(score.size()), keys.GetKey(),
                                         qarn_sec::GenerateRandomVector(16));
    }
    qarn_sec::WriteFileAtomically(kit::path::Join(building.Path(), stem + ".score"), stored, 0644);
  }

  if (!albumArt.empty()) {
    // Stored plain: the main window shows it as it is.
    qarn_sec::WriteFileAtomically(kit::path::Join(building.Path(), kAlbumArtName),
                                  std::vector<std::uint8_t>(albumArt.begin(), albumArt.end()), 0644);
  }

  // mkdtemp makes the folder private; a show folder is an ordinary one (the key file
  // inside keeps its own owner-only mode).
  if (chmod(building.Path().c_str(), 0755) != 0 || rename(building.Path().c_str(), output.c_str()) != 0) {
    throw ShowBuildError(kit::format("cannot move the new show into %s: %s", output.c_str(), std::strerror(errno)));
  }
  building.Keep();
  std::string moved = output;
  while (moved.size() > 1 && moved.back() == '/')
    moved.pop_back();
  SyncFolder(kit::path::dirname(moved));

  BuildResult result;
  result.showDataPath = kit::path::Join(output, stem + ".showdata");
  result.changeLogPath = kit::path::Join(output, stem + "-" + log.GetVersion().GetAsString() + ".logdata");
  result.keyPath = qarn_sec::KeyPathForShow(output);
  if (!score.empty())
    result.scorePath = kit::path::Join(output, stem + ".score");
  if (!albumArt.empty())
    result.albumArtPath = kit::path::Join(output, kAlbumArtName);
  result.notices = std::move(notices);
  return result;
}

}  // namespace qarn::showbuild

namespace qarn::showbuild {
namespace {

// The name of the folder's newest change log (the one the program loads); of several
// of one version the last listed, as the program picks. Empty when there is none.
std::string NewestLogName(const std::string& folder) {
  std::string newest;
  cmn::FileVersion best(0, 0);
  for (const auto& name : LogNames(folder)) {
    const cmn::FileVersion version = *CL::VersionOfLogFileName(name);
    if (newest.empty() || version >= best) {
      best = version;
      newest = name;
    }
  }
  return newest;
}

// Test hook: QARN_SHOWBUILD_INSTALL_NO_EXCHANGE=1 makes the install replace the show
// folder as on a file system that cannot swap two folders.
bool ExchangeUnavailable() {
  const char* text = std::getenv("QARN_SHOWBUILD_INSTALL_NO_EXCHANGE");
  return text != nullptr && std::string_view(text) == "1";
}

// The show's recovery copies in the product folder are enciphered with the key of the
// folder being replaced: each is rewritten for the new key into `staging`, to replace
// the copy once the new folder is in place (a line for the user in `rewritten`). Returns
// the copies the old key cannot decipher, each with the reason. A copy that cannot be
// read or rewritten now (a full disk) fails the install, before anything is replaced.
std::vector<std::pair<std::string, std::string>> StageRecoveryCopies(
    const std::string& product, const std::string& folderName, const std::string& oldKeyPath,
    const std::string& newKeyPath, const std::string& staging, qarn_sec::WriteForm form,
    std::vector<std::string>& rewritten, InstallSteps& steps) {
  std::vector<std::pair<std::string, std::string>> unreadable;
  for (const auto& name : CL::RecoveryFileNames(product, folderName)) {
    const std::string path = kit::path::Join(product, name);
    // Only a file is a copy: a folder, a pipe, a device or a link named as one is no
    // one's edits, and the install neither reads nor replaces it.
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      rewritten.push_back("Passed over " + path + ": named as a recovery copy of unsaved edits, but not a file.");
      continue;
    }
    bool kept = false;
    try {
      kept = RewriteChangeLog(path, oldKeyPath, kit::path::Join(staging, name), newKeyPath, form);
    } catch (const std::exception& e) {
      throw ShowBuildError(
          kit::format("the recovery copy %s of unsaved edits cannot be rewritten for the new show's "
                      "key (%s); the installed show and the copy are as they were",
                      path.c_str(), e.what()));
    }
    if (kept) {
      rewritten.push_back("The recovery copy " + path + " of unsaved edits is rewritten for the new show's key.");
    } else {
      std::string reason = "it is damaged or was written with another key";
      try {
        CL::ChangeLog(path, oldKeyPath);
      } catch (const std::exception& e) {
        reason = e.what();
      }
      unreadable.emplace_back(path, reason);
    }
    steps.Reached();
  }
  return unreadable;
}

// A recovery copy the replaced show's key could not read can never be read once that
// key is gone: it is set aside as "<name>.unreadable", as the program's start would,
// and no start offers it again.
std::string SetRecoveryCopyAside(const std::string& path, const std::string& reason) {
  const std::string told = "The recovery copy " + path + " of unsaved edits cannot be read with the replaced show's key (" + reason + ")";
  try {
    const std::string aside = qarn::core::KeepFileBeside(path, "unreadable");
    fs::remove(path);
    return told + "; it is set aside as " + aside + ".";
  } catch (const std::exception& e) {
    return told + " and could not be set aside: " + e.what();
  }
}

// Whether the file system keeps the entry at `path` (opened with `openFlags` besides
// O_RDONLY) from any change: immutable or append-only. False when its flags cannot be read.
bool KeptFromChange(const std::string& path, int openFlags) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | openFlags);
  if (fd < 0)
    return false;
  int flags = 0;
  const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// Why the install could not replace or remove the entry at `path` once it has begun
// changing the show (empty: it can, or there is nothing there): a folder where a file
// goes, or an entry the file system keeps from any change (immutable or append-only).
std::string WhyNotReplaceable(const std::string& path, bool folderAllowed) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return {};
  if (S_ISDIR(info.st_mode) && !folderAllowed)
    return "it is a folder";
  // Only files and folders are opened: opening a device can do something.
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return {};
  if (KeptFromChange(path, O_NONBLOCK | O_NOFOLLOW | O_NOCTTY))
    return std::string(std::strerror(EPERM)) + " (it is immutable or append-only)";
  return {};
}

// The product folder takes the new folder, and gives up the replaced one and what the
// install leaves there: where its file system keeps it from any change, the install
// would fail midway, leaving what it had made. ShowBuildError, with nothing changed.
void CheckProductFolder(const std::string& product) {
  if (KeptFromChange(product, O_DIRECTORY)) {
    throw ShowBuildError(kit::format("cannot install into %s: %s: the folder is immutable or append-only (nothing was "
                                     "changed)",
                                     product.c_str(), std::strerror(EPERM)));
  }
}

// What stands at the show folder's name is the user's unless it is a folder: the new
// folder would take the name and the entry would go with what it replaces. A link goes
// as a link (what it leads to stays as it is); anything else is refused, with nothing
// changed.
void CheckShowFolderName(const std::string& show) {
  const std::string kind = EntryKind(show);
  if (kind.empty() || kind == "folder" || kind == "link")
    return;
  throw ShowBuildError(kit::format("cannot install into %s: it is a %s where the show's folder goes; move it elsewhere "
                                   "and install again (nothing was changed)",
                                   show.c_str(), kind.c_str()));
}

// What the show folder being replaced holds that the new one cannot: only files,
// folders and links are carried over, so a pipe, a socket or a device of the user's
// there goes with the replaced folder. One line for each, for the user.
std::vector<std::string> NotCarried(const std::string& show) {
  std::vector<std::string> told;
  if (!IsRealFolder(show))
    return told;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(show, error), end; !error && entry != end; entry.increment(error)) {
    const std::string path = entry->path().string();
    const std::string kind = EntryKind(path);
    if (kind == "pipe" || kind == "socket" || kind == "device") {
      told.push_back(kit::format("Not kept: the %s %s, which went with the replaced show folder (only files, folders "
                                 "and links are carried into the new one).",
                                 kind.c_str(), path.c_str()));
    }
  }
  return told;
}

// Every entry the install replaces or removes once it has begun, looked at before it
// begins: what waits in `pending` replaces the same names in the product folder, and
// the replaced show folder goes with all it holds. ShowBuildError naming the first that
// cannot be, with nothing changed.
void CheckReplaceable(const std::string& product, const std::string& pending, const std::string& show,
                      const std::vector<std::pair<std::string, std::string>>& unreadableCopies) {
  const auto refuse = [](const std::string& path, const std::string& why) {
    throw ShowBuildError(kit::format("cannot replace %s: %s; the installed show, its key and its recovery copies are "
                                     "as they were",
                                     path.c_str(), why.c_str()));
  };
  for (const auto& name : kit::listdir(pending)) {
    if (name.front() == '.')
      continue;  // as FinishInstall passes them over
    const std::string target = kit::path::Join(product, name);
    if (const std::string why = WhyNotReplaceable(target, false); !why.empty())
      refuse(target, why);
  }
  for (const auto& [path, reason] : unreadableCopies) {
    if (const std::string why = WhyNotReplaceable(path, false); !why.empty())
      refuse(path, why);
  }
  std::error_code error;
  CheckShowFolderName(show);
  if (!IsRealFolder(show))
    return;  // a link goes as a link
  if (const std::string why = WhyNotReplaceable(show, true); !why.empty())
    refuse(show, why);
  for (fs::recursive_directory_iterator entry(show, error), end; !error && entry != end; entry.increment(error)) {
    if (const std::string why = WhyNotReplaceable(entry->path().string(), true); !why.empty())
      refuse(entry->path().string(), why);
  }
  if (error)
    throw ShowBuildError(kit::format("cannot read %s: %s (nothing was changed)", show.c_str(), error.message().c_str()));
}

// The new folder's key, private as the build wrote it whatever the folder it came from
// gave it, and one the program uses: else the show would be installed and then open
// empty. A show without a key file plays what is stored plain, in the program too.
void CheckNewKey(const std::string& keyPath, const std::string& product) {
  if (!Exists(keyPath))
    return;
  // Where the file system keeps no modes, chmod changes nothing: what it left is looked
  // at next.
  static_cast<void>(chmod(keyPath.c_str(), 0600));
  try {
    qarn_sec::CheckKeyFile(keyPath);
  } catch (const qarn_sec::KeyFileError& e) {
    struct stat info {};
    if (stat(keyPath.c_str(), &info) == 0 && (info.st_mode & 022) != 0) {
      throw ShowBuildError(kit::format(
          "the show's key file cannot be made private in %s: its file system keeps no file modes (mode %04o after "
          "chmod 600), and the program does not use a key that others can change. Mount the file system with the "
          "option umask=077 and install again (nothing was changed)",
          product.c_str(), static_cast<unsigned>(info.st_mode & 07777)));
    }
    throw ShowBuildError(kit::format("the program could not use the show's key: %s (nothing was changed)", e.what()));
  }
}

// Puts the new folder at the show folder's name. With an old folder there, the two are
// swapped in one step, so the show folder is always one or the other; where the file
// system cannot swap, the old one steps aside first and a later install puts it back
// if the new one never came.
void PutInPlace(const std::string& fresh, const std::string& show, const std::string& aside, InstallSteps& steps) {
  if (!Exists(show)) {
    if (const int error = MoveToFreeName(fresh, show); error != 0)
      throw ShowBuildError(kit::format("cannot install into %s: %s", show.c_str(), std::strerror(error)));
    return;
  }
  if (!ExchangeUnavailable() && renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, show.c_str(), RENAME_EXCHANGE) == 0)
    return;
  if (!ExchangeUnavailable() && errno != EINVAL && errno != ENOSYS)
    throw ShowBuildError(kit::format("cannot replace %s: %s", show.c_str(), std::strerror(errno)));
  if (rename(show.c_str(), aside.c_str()) != 0)
    throw ShowBuildError(kit::format("cannot replace %s: %s", show.c_str(), std::strerror(errno)));
  steps.Reached();
  if (rename(fresh.c_str(), show.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    rename(aside.c_str(), show.c_str());
    throw ShowBuildError(kit::format("cannot install into %s: %s", show.c_str(), reason.c_str()));
  }
}

// The server address of the record when it names `folderName`; empty otherwise.
std::string KeptServerAddress(const std::string& recordPath, const std::string& folderName) {
  std::error_code error;
  if (!fs::exists(recordPath, error))
    return {};
  try {
    const JsonValue record = JsonValue::Parse(kit::ReadWholeFile(recordPath, kit::kMaxSettingsFileSize), recordPath);
    const JsonValue* folder = record.Find("showFolder");
    const JsonValue* server = record.Find("serverBaseUrl");
    if (folder != nullptr && server != nullptr && folder->GetType() == JsonValue::Type::String &&
        server->GetType() == JsonValue::Type::String && folder->AsString() == folderName) {
      return server->AsString();
    }
  } catch (const std::exception&) {
    // A damaged record is replaced.
  }
  return {};
}

}  // namespace

std::string InstalledFolderName(const std::string& showName) {
  std::string name;
  for (const char c : showName) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (letter || (c >= 'A' && c <= 'Z')) {
      name += letter ? c : static_cast<char>(c - 'A' + 'a');
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  return name.empty() ? "show" : name;
}

InstallResult InstallShow(const std::string& showFolder, const std::string& dataHome, const InstallOptions& options) {
  if (dataHome.empty())
    throw ShowBuildError("no data folder given");
  std::error_code error;
  if (!fs::is_directory(showFolder, error))
    throw ShowBuildError(kit::format("%s: no such show folder", showFolder.c_str()));
  const CodecScope reading(qarn_sec::WriteForm::Plain);
  const std::string showData = ShowDataName(showFolder);
  const std::string newestName = NewestLogName(showFolder);
  if (newestName.empty()) {
    throw ShowBuildError(kit::format(
        "%s holds no change log (\"<name>-<major>.<minor>.logdata\"); it is not a built show", showFolder.c_str()));
  }
  const CL::ChangeLog newest(kit::path::Join(showFolder, newestName), qarn_sec::KeyPathForShow(showFolder));
  const cmn::FileVersion described = *CL::VersionOfLogFileName(newestName);

  InstallResult result;
  result.showName = newest.GetShowName();
  result.customerName = newest.GetCustomerName();
  result.folderName = InstalledFolderName(result.showName);
  const std::string product = kit::path::Join(dataHome, kProductFolderName);
  fs::create_directories(product, error);
  if (error)
    throw ShowBuildError(kit::format("cannot make the data folder %s: %s", product.c_str(), error.message().c_str()));
  result.showFolder = kit::path::Join(product, result.folderName);
  if (fs::equivalent(showFolder, result.showFolder, error))
    throw ShowBuildError(kit::format("%s is already the installed show folder", showFolder.c_str()));

  // A running program saves change logs into the show folder: the install waits for no
  // one and refuses while a copy holds the data folder, and holds it itself to the end,
  // so a copy started meanwhile learns that the show is open elsewhere.
  qarn::qt::DataFolderLock lock(product, qarn::qt::DataFolderLock::Holder::Install);
  if (lock.HeldElsewhere()) {
    throw ShowBuildError(kit::format("the program is running on %s; close it and install again (nothing was changed)",
                                     product.c_str()));
  }
  // Without the lock a running program cannot be seen: the install would replace the
  // show under it.
  if (lock.Error() != 0) {
    if (!options.withoutLock) {
      throw ShowBuildError(kit::format(
          "the data folder %s cannot be locked (%s), so whether the program is running on it cannot be told; close "
          "the program and install again with --without-lock (nothing was changed)",
          product.c_str(), lock.Cause().c_str()));
    }
    result.notices.push_back(kit::format("The data folder %s could not be locked (%s): installed without the lock.",
                                         product.c_str(), lock.Cause().c_str()));
  }
  CheckProductFolder(product);
  CheckShowFolderName(result.showFolder);
  InstallSteps steps = InstallSteps::FromEnvironment();
  steps.Reached();
  for (std::string& line : SettleInterruptedInstalls(product, steps))
    result.notices.push_back(std::move(line));
  // What a program killed midway left is put back before the copies and logs are read,
  // as its next start would.
  for (const std::string& folder : {product, result.showFolder}) {
    if (!IsRealFolder(folder))
      continue;
    const qarn::core::KilledWritesSettled settled = qarn::core::SettleKilledWritesIn(folder, false);
    result.notices.insert(result.notices.end(), settled.putBack.begin(), settled.putBack.end());
    result.notices.insert(result.notices.end(), settled.log.begin(), settled.log.end());
  }

  // The new folder is made beside the installed one.
  const std::string fresh = BesideShow(product, result.folderName, kNewSuffix);
  const std::string aside = BesideShow(product, result.folderName, kAsideSuffix);
  // A failure before the new folder is in place (a full disk, a file that cannot be
  // read) leaves the installed show as it was and nothing beside it.
  struct NewFolderGuard {
    const std::string& path;
    bool placed = false;
    ~NewFolderGuard() {
      std::error_code ignored;
      if (!placed)
        fs::remove_all(path, ignored);
    }
  } guard{fresh};
  CopyTree(showFolder, fresh, steps);
  const std::string newKeyPath = qarn_sec::KeyPathForShow(fresh);
  CheckNewKey(newKeyPath, product);
  const std::string pending = kit::path::Join(fresh, kPendingName);
  MakeFolder(pending);
  const qarn_sec::WriteForm form = StoredForm(kit::path::Join(fresh, showData));
  result.descriptionLog = newestName;
  std::vector<std::string> rewrittenCopies;
  std::vector<std::pair<std::string, std::string>> unreadableCopies;
  std::vector<std::string> notCarried = NotCarried(result.showFolder);
  if (const std::string kind = EntryKind(result.showFolder); kind == "link") {
    notCarried.push_back(kit::format("Replaced the link %s (to %s) with the show's folder; what it led to is as it was.",
                                     result.showFolder.c_str(), fs::read_symlink(result.showFolder, error).c_str()));
  }
  if (fs::is_directory(result.showFolder, error)) {
    const std::string oldKeyPath = qarn_sec::KeyPathForShow(result.showFolder);
    CarryUserEntries(result.showFolder, fresh, Carry::Copy, oldKeyPath, newKeyPath, form, steps);
    for (const auto& name : LogNames(result.showFolder)) {
      if (*CL::VersionOfLogFileName(name) > described && Exists(kit::path::Join(fresh, name)))
        result.newerKeptLogs.push_back(name);
    }
    std::sort(result.newerKeptLogs.begin(), result.newerKeptLogs.end(), [](const auto& a, const auto& b) {
      return *CL::VersionOfLogFileName(a) < *CL::VersionOfLogFileName(b);
    });
    unreadableCopies =
        StageRecoveryCopies(product, result.folderName, oldKeyPath, newKeyPath, pending, form, rewrittenCopies, steps);
  }
  const std::string recordPath = kit::path::Join(product, kCurrentShowRecordName);
  const std::string record =
      "{\n    \"showFolder\": " + JsonString(result.folderName) +
      ",\n    \"showName\": " + JsonString(result.showName) +
      ",\n    \"customerName\": " + JsonString(result.customerName) +
      ",\n    \"serverBaseUrl\": " + JsonString(KeptServerAddress(recordPath, result.folderName)) + "\n}\n";
  qarn_sec::WriteFileAtomically(kit::path::Join(pending, kCurrentShowRecordName),
                                std::vector<std::uint8_t>(record.begin(), record.end()), 0644);
  if (chmod(fresh.c_str(), 0755) != 0)
    throw ShowBuildError(kit::format("cannot install into %s: %s", product.c_str(), std::strerror(errno)));
  CheckReplaceable(product, pending, result.showFolder, unreadableCopies);
  steps.Reached();

  PutInPlace(fresh, result.showFolder, aside, steps);
  guard.placed = true;
  SyncFolder(product);
  steps.Reached();
  FinishInstall(product, result.folderName, steps);
  // Told once the rewritten copies are in place.
  result.notices.insert(result.notices.end(), rewrittenCopies.begin(), rewrittenCopies.end());
  for (const auto& [path, reason] : unreadableCopies)
    result.notices.push_back(SetRecoveryCopyAside(path, reason));
  result.notices.insert(result.notices.end(), notCarried.begin(), notCarried.end());
  // A key its file system cannot keep private, as the program will say it too.
  const std::string installedKey = qarn_sec::KeyPathForShow(result.showFolder);
  if (Exists(installedKey)) {
    try {
      if (std::string note = qarn_sec::CheckKeyFile(installedKey); !note.empty())
        result.notices.push_back(std::move(note));
    } catch (const std::exception& e) {
      result.notices.push_back(e.what());
    }
  }
  return result;
}

}  // namespace qarn::showbuild
