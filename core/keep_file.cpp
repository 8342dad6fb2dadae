#include "core/keep_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/content_codec.h"
#include "kit/errors.h"

namespace qarn::core {

namespace {

// Copies the file under the new name, never replacing a file there; false when
// either cannot be done.
bool CopyFileExclusively(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in.is_open())
    return false;
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return false;  // the stream buffer throws on a read error (EIO)
  }
  if (in.bad() || PathExists(to))
    return false;
  try {
    WriteFileAtomically(to, bytes);
  } catch (const kit::IoError&) {
    return false;
  }
  return true;
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string KeepFileBeside(const std::string& path, const std::string& suffix) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return {};
  // A folder in a file's place is nobody's settings: it is neither moved nor written over.
  if (S_ISDIR(info.st_mode))
    throw kit::IoError("cannot keep " + path + " beside itself: it is a folder");
  const std::string base = path + "." + suffix;
  int lastError = 0;
  for (int n = 1; n <= 100; ++n) {
    const std::string keep = n == 1 ? base : base + "." + std::to_string(n);
    if (PathExists(keep))
      continue;
    if (link(path.c_str(), keep.c_str()) == 0)
      return keep;
    lastError = errno;
    if (lastError == EEXIST)
      continue;
    if (CopyFileExclusively(path, keep) ||
        renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, keep.c_str(), RENAME_NOREPLACE) == 0)
      return keep;
    lastError = errno;
    break;
  }
  throw kit::IoError(
      "cannot keep " + path + " beside itself as " + base +
      (lastError != 0 ? std::string(": ") + std::strerror(lastError) : std::string(": every name is taken")));
}

}  // namespace qarn::core
