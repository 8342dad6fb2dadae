#include "data_folder/install_settle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "data_folder/data_folder_lock.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/log_file_name.h"
#include "core/show_data.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/path.h"
#include "security/key_file.h"
#include "security/security_error.h"
#include "security/storage.h"

namespace qarn::showbuild {

namespace fs = std::filesystem;

CodecScope::CodecScope(qarn_sec::WriteForm form) : m_previous(qarn_sec::InstallShowContentCodec(form)) {}

CodecScope::~CodecScope() { qarn::core::SetContentCodec(m_previous); }

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool IsRealFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

std::string EntryKind(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return {};
  switch (info.st_mode & S_IFMT) {
    case S_IFREG:
      return "file";
    case S_IFDIR:
      return "folder";
    case S_IFLNK:
      return "link";
    case S_IFIFO:
      return "pipe";
    case S_IFSOCK:
      return "socket";
    default:
      return "device";
  }
}

std::vector<std::string> LogNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& name : kit::listdir(folder)) {
    if (CL::VersionOfLogFileName(name) && fs::is_regular_file(kit::path::Join(folder, name)))
      names.push_back(name);
  }
  return names;
}

std::string ShowDataName(const std::string& showFolder) {
  std::vector<std::string> found;
  for (const auto& name : kit::listdir(showFolder)) {
    if (kit::path::extension(name) == ".showdata")
      found.push_back(name);
  }
  if (found.size() != 1) {
    throw ShowBuildError(kit::format("%s holds %zu show data files (\".showdata\"); a show folder holds one",
                                     showFolder.c_str(), found.size()));
  }
  return found.front();
}

qarn_sec::WriteForm StoredForm(const std::string& showDataPath) {
  std::ifstream in(showDataPath, std::ios::binary);
  std::vector<std::uint8_t> head(qarn_midi::ShowData::magic.size());
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return qarn_sec::DecideContentForm(head, qarn_midi::ShowData::magic) == qarn_sec::ContentForm::Plain
             ? qarn_sec::WriteForm::Plain
             : qarn_sec::WriteForm::Enciphered;
}

namespace {

// A change log that only a folder about to go holds, into the show: rewritten for the
// show's key, else (the old key cannot decipher it) moved as it is (a copy could be cut
// short and then stand for it).
void MoveChangeLog(const std::string& from, const std::string& oldKeyPath, const std::string& to,
                   const std::string& newKeyPath, qarn_sec::WriteForm form) {
  if (!RewriteChangeLog(from, oldKeyPath, to, newKeyPath, form))
    MoveEntry(from, to);
}

// A folder name of the product folder, as the record may name one.
bool IsBareName(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// ".<name>.build-XXXXXX", as mkdtemp completes the pattern: the name, else empty.
std::string EarlierBuildCopyOf(std::string_view entry) {
  constexpr std::string_view kBuild = ".build-";
  constexpr std::size_t kRandom = 6;
  if (entry.size() < 1 + kBuild.size() + kRandom || entry.front() != '.')
    return {};
  const std::string_view random = entry.substr(entry.size() - kRandom);
  if (!std::all_of(random.begin(), random.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
    return {};
  }
  const std::string_view rest = entry.substr(1, entry.size() - 1 - kRandom);
  if (!rest.ends_with(kBuild))
    return {};
  const std::string_view name = rest.substr(0, rest.size() - kBuild.size());
  return IsBareName(name) ? std::string(name) : std::string();
}

// fs::copy_file, saying why a copy fails as the system does: the library's own copy
// reports a write that fails part way (a full disk, a file-size limit) as an
// input/output error. Throws ShowBuildError "cannot copy file" naming both, with the
// reason.
void CopyFile(const std::string& source, const std::string& target, bool overwrite) {
  const auto fail = [&](int error) {
    throw ShowBuildError(
        kit::format("cannot copy file %s to %s: %s", source.c_str(), target.c_str(), std::strerror(error)));
  };
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    fail(errno);
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    const int error = errno;
    ::close(in);
    fail(error);
  }
  const int out =
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL), S_IRUSR | S_IWUSR);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    fail(error);
  }
  int error = ::fchmod(out, info.st_mode & 07777) == 0 ? 0 : errno;
  if (error == 0)
    error = kit::CopyBytes(in, out);
  if (::close(out) != 0 && error == 0)
    error = errno;
  ::close(in);
  if (error != 0)
    fail(error);
}

// One entry of a folder copied as CopyTree copies it: a folder whole, a link as a link,
// a file; anything else is no show content and is left out.
void CopyEntry(const std::string& source, const std::string& target, const fs::file_status& status,
               InstallSteps& steps) {
  if (fs::is_symlink(status)) {
    std::error_code error;
    fs::copy_symlink(source, target, error);
    if (error) {
      throw ShowBuildError(
          kit::format("cannot copy the link %s to %s: %s", source.c_str(), target.c_str(), error.message().c_str()));
    }
  } else if (fs::is_directory(status)) {
    CopyTree(source, target, steps);
  } else if (fs::is_regular_file(status)) {
    CopyFile(source, target, false);
  }
}

std::size_t CarryEntries(const std::string& from, const std::string& to, bool top, Carry carry,
                         const std::string& oldKeyPath, const std::string& newKeyPath, qarn_sec::WriteForm form,
                         InstallSteps& steps) {
  std::size_t carried = 0;
  for (const auto& name : kit::listdir(from)) {
    const std::string source = kit::path::Join(from, name);
    const std::string target = kit::path::Join(to, name);
    if (top && name == kPendingName)
      continue;
    if (Exists(target)) {
      const bool folder = IsRealFolder(source);
      if (folder && IsRealFolder(target)) {
        carried += CarryEntries(source, target, false, carry, oldKeyPath, newKeyPath, form, steps);
        continue;
      }
      // Only a file stands for the new show's file, and no build makes a file where
      // another makes a folder: either way round, what stands there is the user's, and
      // the install would remove it with the folder it replaces.
      if (carry == Carry::Copy && (folder || (IsRealFolder(target) && fs::is_regular_file(fs::symlink_status(source)))))
        throw ShowBuildError(kit::format("cannot replace %s: it is a %s where the new show has a %s of that name; move "
                                         "it elsewhere and install again (the installed show, its key and its "
                                         "recovery copies are as they were)",
                                         source.c_str(), folder ? "folder" : "file", folder ? "file" : "folder"));
      continue;
    }
    if (top && (kit::path::extension(name) == ".showdata" || source == oldKeyPath))
      continue;
    const auto status = fs::symlink_status(source);
    if (top && CL::VersionOfLogFileName(name) && fs::is_regular_file(status)) {
      if (carry == Carry::Copy)
        KeepChangeLog(source, oldKeyPath, target, newKeyPath, form);
      else
        MoveChangeLog(source, oldKeyPath, target, newKeyPath, form);
    } else if (carry == Carry::Move) {
      MoveEntry(source, target);
    } else {
      CopyEntry(source, target, status, steps);
    }
    ++carried;
    steps.Reached();
  }
  return carried;
}

// Copies the installs of earlier builds left: beside a whole show folder, what only the
// copy holds moves into the show folder and the copy goes; beside none, it stays.
void SettleEarlierBuildCopies(const std::string& product, std::vector<std::string>& told) {
  for (const auto& entry : kit::listdir(product)) {
    const std::string folderName = EarlierBuildCopyOf(entry);
    const std::string copy = kit::path::Join(product, entry);
    if (folderName.empty() || !IsRealFolder(copy))
      continue;
    const std::string show = kit::path::Join(product, folderName);
    std::string showData;
    try {
      std::error_code error;
      if (fs::is_directory(show, error))
        showData = ShowDataName(show);
    } catch (const ShowBuildError&) {
    }
    if (showData.empty()) {
      told.push_back(
          kit::format("Kept %s, a copy of the show folder %s that an earlier install left: %s holds no "
                      "whole show, and the copy may be the only one.",
                      copy.c_str(), show.c_str(), show.c_str()));
      continue;
    }
    InstallSteps uncounted;
    const std::size_t moved =
        CarryUserEntries(copy, show, Carry::Move, qarn_sec::KeyPathForShow(copy), qarn_sec::KeyPathForShow(show),
                         StoredForm(kit::path::Join(show, showData)), uncounted);
    SyncFolder(show);
    RemoveTree(copy);
    SyncFolder(product);
    told.push_back(moved == 0 ? kit::format("Removed %s, a copy of the show folder %s that an earlier install left.",
                                            copy.c_str(), show.c_str())
                              : kit::format("Removed %s, a copy of the show folder %s that an earlier install left, "
                                            "after moving what only it held into the show folder.",
                                            copy.c_str(), show.c_str()));
  }
}

}  // namespace

int MoveToFreeName(const std::string& from, const std::string& to) {
  const int error = kit::RenameNoReplace(from, to);
  // Where the file system has no such rename, a plain one: whoever works in the folder
  // holds its lock, so the name stays free meanwhile.
  if ((error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) && !Exists(to))
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  return error;
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error)
    throw ShowBuildError(kit::format("cannot remove %s: %s", path.c_str(), error.message().c_str()));
}

void MoveEntry(const std::string& from, const std::string& to) {
  if (const int error = MoveToFreeName(from, to); error != 0)
    throw ShowBuildError(kit::format("cannot move %s to %s: %s", from.c_str(), to.c_str(), std::strerror(error)));
}

bool RewriteChangeLog(const std::string& from, const std::string& oldKeyPath, const std::string& to,
                      const std::string& newKeyPath, qarn_sec::WriteForm form) {
  const CodecScope codec(form);
  std::string plain;
  try {
    // The plain bytes as they are: a log of a newer format than this program reads is
    // kept readable for the program that wrote it.
    plain = qarn::core::ReadContentFile(from, qarn::core::ContentKind::ChangeLog, oldKeyPath);
  } catch (const qarn_sec::KeyFileError&) {
    // Without a key nothing can ever read it; a key that is there but cannot be read
    // now (no permission, a failing disk) may yet be mended, and goes with the folder.
    if (Exists(oldKeyPath))
      throw;
    return false;
  } catch (const qarn_sec::SecurityError&) {
    return false;  // another show's key, or damaged
  }
  if (!std::string_view(plain).starts_with(CL::ChangeLog::magic))
    return false;
  qarn::core::WriteContentFile(to, qarn::core::ContentKind::ChangeLog, newKeyPath, plain);
  return true;
}

void MakeFolder(const std::string& path) {
  std::error_code error;
  fs::create_directory(path, error);
  if (error)
    throw ShowBuildError(kit::format("cannot make the folder %s: %s", path.c_str(), error.message().c_str()));
}

void CopyTree(const std::string& from, const std::string& to, InstallSteps& steps) {
  MakeFolder(to);
  for (const auto& name : kit::listdir(from)) {
    const std::string source = kit::path::Join(from, name);
    CopyEntry(source, kit::path::Join(to, name), fs::symlink_status(source), steps);
    steps.Reached();
  }
}

std::size_t CarryUserEntries(const std::string& from, const std::string& to, Carry carry,
                             const std::string& oldKeyPath, const std::string& newKeyPath, qarn_sec::WriteForm form,
                             InstallSteps& steps) {
  return CarryEntries(from, to, true, carry, oldKeyPath, newKeyPath, form, steps);
}

void KeepChangeLog(const std::string& from, const std::string& oldKeyPath, const std::string& to,
                   const std::string& newKeyPath, qarn_sec::WriteForm form) {
  if (!RewriteChangeLog(from, oldKeyPath, to, newKeyPath, form))
    CopyFile(from, to, true);
}

InstallSteps InstallSteps::FromEnvironment() {
  InstallSteps steps;
  const char* text = std::getenv("QARN_SHOWBUILD_INSTALL_STEP");
  if (text == nullptr)
    return steps;
  char* end = nullptr;
  const long target = std::strtol(text, &end, 10);
  const std::string_view rest(end);
  if (target > 0 && (rest == ":KILL" || rest == ":STOP")) {
    steps.m_target = target;
    steps.m_signal = rest == ":KILL" ? SIGKILL : SIGSTOP;
  }
  return steps;
}

void InstallSteps::Reached() {
  if (++m_count == m_target)
    raise(m_signal);
}

std::string BesideShow(const std::string& product, const std::string& folderName, std::string_view suffix) {
  return kit::path::Join(product, "." + folderName + std::string(suffix));
}

void FinishInstall(const std::string& product, const std::string& folderName, InstallSteps& steps) {
  const std::string show = kit::path::Join(product, folderName);
  const std::string pending = kit::path::Join(show, kPendingName);
  // Each file by a rename, so a repeat picks up the rest.
  for (const auto& name : kit::listdir(pending)) {
    if (name.front() == '.')
      continue;  // a temporary file of a write that never ended
    const std::string from = kit::path::Join(pending, name);
    const std::string to = kit::path::Join(product, name);
    if (rename(from.c_str(), to.c_str()) != 0)
      throw ShowBuildError(kit::format("cannot move %s to %s: %s", from.c_str(), to.c_str(), std::strerror(errno)));
    steps.Reached();
  }
  SyncFolder(product);
  for (const auto& replaced :
       {BesideShow(product, folderName, kNewSuffix), BesideShow(product, folderName, kAsideSuffix)}) {
    if (!Exists(replaced))
      continue;
    std::error_code error;
    if (fs::is_directory(replaced, error)) {
      for (const auto& name : LogNames(replaced)) {
        if (Exists(kit::path::Join(show, name)))
          continue;
        const qarn_sec::WriteForm form = StoredForm(kit::path::Join(show, ShowDataName(show)));
        MoveChangeLog(kit::path::Join(replaced, name), qarn_sec::KeyPathForShow(replaced), kit::path::Join(show, name),
                      qarn_sec::KeyPathForShow(show), form);
      }
    }
    // A show folder that was a link goes as a link: what it led to is the user's.
    RemoveTree(replaced);
    steps.Reached();
  }
  RemoveTree(pending);
  SyncFolder(show);
  SyncFolder(product);
}

std::vector<std::string> SettleInterruptedInstalls(const std::string& product, InstallSteps& steps) {
  std::vector<std::string> told;
  std::vector<std::string> folders;
  for (const auto& name : kit::listdir(product)) {
    std::string_view view(name);
    for (const std::string_view suffix : {kNewSuffix, kAsideSuffix}) {
      if (view.size() > suffix.size() + 1 && view.front() == '.' && view.ends_with(suffix))
        folders.emplace_back(view.substr(1, view.size() - 1 - suffix.size()));
    }
    if (view.front() != '.' && IsRealFolder(kit::path::Join(kit::path::Join(product, name), kPendingName)))
      folders.push_back(name);
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const auto& folderName : folders) {
    if (!IsBareName(folderName))
      continue;
    const std::string show = kit::path::Join(product, folderName);
    const std::string aside = BesideShow(product, folderName, kAsideSuffix);
    bool returned = false;
    if (!Exists(show) && Exists(aside)) {
      // The old folder had stepped aside and the new one never came: the old one returns.
      if (rename(aside.c_str(), show.c_str()) != 0)
        throw ShowBuildError(
            kit::format("cannot move %s back to %s: %s", aside.c_str(), show.c_str(), std::strerror(errno)));
      SyncFolder(product);
      returned = true;
    }
    if (IsRealFolder(kit::path::Join(show, kPendingName))) {
      FinishInstall(product, folderName, steps);
      told.push_back(kit::format("An install into %s that was stopped midway has been finished.", show.c_str()));
      continue;
    }
    // A new folder that never took its place.
    const std::string fresh = BesideShow(product, folderName, kNewSuffix);
    if (Exists(fresh) || returned) {
      RemoveTree(fresh);
      SyncFolder(product);
      told.push_back(
          kit::format("An install into %s that was stopped midway has been undone: the show is as it was before it.",
                      show.c_str()));
    }
  }
  SettleEarlierBuildCopies(product, told);
  return told;
}

std::vector<std::string> SettleInterruptedInstallsAtStart(const std::string& product, qarn::qt::DataFolderLock& lock) {
  if (!lock.Problem().empty() || lock.HeldElsewhere())
    return {};
  try {
    InstallSteps steps;
    return SettleInterruptedInstalls(product, steps);
  } catch (const std::exception& e) {
    return {
        kit::format("An install that was stopped midway in %s could not be settled: %s", product.c_str(), e.what())};
  }
}

}  // namespace qarn::showbuild
