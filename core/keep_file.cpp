#include "core/keep_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/content_codec.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"

namespace qarn::core {

namespace {

std::atomic<bool> openInAnotherCopy{false};

// Copies the file under the new name, never replacing a file there: the copy is
// written whole under a temporary name and then given the new name only if it is free.
// 0 when done, EEXIST when the name was taken meanwhile, another errno value when the
// copy cannot be made.
int CopyFileExclusively(const std::string& from, const std::string& to) {
  std::string bytes;
  try {
    // Kept files are show content: a device or a file past a change log's size is
    // not copied (the caller renames it aside instead).
    bytes = kit::ReadWholeFile(from, kit::kMaxChangeLogSize);
  } catch (const kit::IoError&) {
    return EIO;
  }
  // Through a temporary file of its own, which a start removes if the copy is killed.
  try {
    return WriteNewFileAtomically(to, bytes) ? 0 : EEXIST;
  } catch (const kit::IoError&) {
    return EIO;
  }
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string NotAFileAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return {};
  if (S_ISDIR(info.st_mode))
    return "a folder";
  if (S_ISREG(info.st_mode))
    return {};
  if (S_ISLNK(info.st_mode)) {
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
      if (S_ISREG(target.st_mode))
        return {};
      return S_ISDIR(target.st_mode) ? "a folder" : "something other than a file";
    }
    // A link to nothing is a file yet to be made; one that leads back to itself never is.
    return errno == ELOOP ? "a link that leads round in a loop" : std::string();
  }
  return "something other than a file";
}

std::string NotAFileProblem(const std::string& settings, const std::string& path, const std::string& thing) {
  return settings + " cannot be saved while " + thing + " stands in place of " + path + ".";
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                      static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                      static_cast<long long>(info.st_mtim.tv_nsec)};
}

std::string KeepFileBeside(const std::string& path, const std::string& suffix) {
  if (!PathExists(path))
    return {};
  // A folder in a file's place is nobody's settings, nor is a device, a pipe or a link
  // that leads nowhere but round (NotAFileAt): it is neither moved nor written over.
  const std::string thing = NotAFileAt(path);
  if (thing == "a folder")
    throw kit::IoError("cannot keep " + path + " beside itself: it is a folder");
  if (!thing.empty())
    throw kit::IoError("cannot keep " + path + " beside itself: it is not a regular file");
  const std::string base = path + "." + suffix;
  int lastError = 0;
  for (int n = 1; n <= 100; ++n) {
    const std::string keep = n == 1 ? base : base + "." + std::to_string(n);
    if (PathExists(keep))
      continue;
    lastError = kit::LinkName(path, keep);
    if (lastError == 0)
      return keep;
    if (lastError == EEXIST)
      continue;
    // No second name here: a copy, or else the file itself moves; a name taken meanwhile
    // (by another copy) is passed over, never replaced.
    const int copied = CopyFileExclusively(path, keep);
    if (copied == 0)
      return keep;
    if (copied == EEXIST)
      continue;
    lastError = kit::RenameNoReplace(path, keep);
    if (lastError == 0)
      return keep;
    if (lastError == EEXIST)
      continue;
    break;
  }
  throw kit::IoError(
      "cannot keep " + path + " beside itself as " + base +
      (lastError != 0 ? std::string(": ") + std::strerror(lastError) : std::string(": every name is taken")));
}

void SetOpenInAnotherCopy(bool open) { openInAnotherCopy = open; }

bool OpenInAnotherCopy() { return openInAnotherCopy; }

void TellBeforeSettingsWrite(const std::string& settings) {
  if (!openInAnotherCopy) {
    return;
  }
  const std::string line = "This show is open in another copy of the program: the " + settings +
                           " changed here are written over that copy's.";
  kit::WriteErrorLine(line);
  notify::guiDispatcher.SendStatusNotice(line);
}

}  // namespace qarn::core
