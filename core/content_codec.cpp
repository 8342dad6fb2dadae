#include "core/content_codec.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "kit/errors.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/path.h"

namespace qarn::core {

namespace {

std::mutex codecMutex;
std::shared_ptr<const ContentCodec>& CodecSlot() {
  static std::shared_ptr<const ContentCodec> codec = std::make_shared<PlainContentCodec>();
  return codec;
}

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

void SetContentCodec(std::shared_ptr<const ContentCodec> codec) {
  std::scoped_lock lock(codecMutex);
  CodecSlot() = codec ? std::move(codec) : std::make_shared<PlainContentCodec>();
}

std::shared_ptr<const ContentCodec> GetContentCodec() {
  std::scoped_lock lock(codecMutex);
  return CodecSlot();
}

std::string ReadContentFile(const std::string& path, ContentKind kind, const std::string& keyPath) {
  // A device or an oversized file in the show's place is refused before it is read.
  const std::string contents =
      kit::ReadWholeFile(path, kind == ContentKind::ShowData ? kit::kMaxShowDataSize : kit::kMaxChangeLogSize);
  return GetContentCodec()->Decode(kind, contents, keyPath);
}

namespace {

// The bytes in a new temporary file beside `path`, flushed to disk; returns its path.
std::string WriteTemporaryFile(const std::string& path, const std::string& folder, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string name = kit::path::basename(path);
  // Created with 0666 so that the process's umask decides the mode, as for any file
  // it makes; O_EXCL never takes over someone else's file of the same name.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = kit::TemporaryFileName(kit::path::Join(folder, name), counter.fetch_add(1));
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    throw kit::IoError(kit::format("cannot save %s: cannot create a temporary file in %s: %s", path.c_str(),
                                   folder.c_str(), ErrnoText(errno).c_str()));
  }
  auto fail = [&](const char* action, int error) {
    close(fd);
    unlink(temporary.c_str());
    throw kit::IoError(kit::format("cannot save %s: %s failed: %s", path.c_str(), action, ErrnoText(error).c_str()));
  };
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      fail("write", errno);
    }
    written += static_cast<size_t>(n);
  }
  // Reaching the disk before the rename, so a crash never leaves a half-written file
  // under the real name.
  if (fsync(fd) != 0)
    fail("fsync", errno);
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    throw kit::IoError(kit::format("cannot save %s: close failed: %s", path.c_str(), ErrnoText(error).c_str()));
  }
  return temporary;
}

std::string FolderOf(const std::string& path) {
  const std::string parent = kit::path::dirname(path);
  return parent.empty() ? std::string(1, '.') : parent;
}

// The new name lives in the folder: until the folder reaches the disk, a power cut can
// bring the previous state back. Best effort, as the name is already in place.
void SyncFolder(const std::string& folder) {
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
}

// Gives the temporary file the name `path` unless that name exists (false); the check
// and the naming are one step (kit::TakeNameExclusively), so two programs can never
// both get the name.
bool TakeNameExclusively(const std::string& temporary, const std::string& path) {
  const int error = kit::TakeNameExclusively(temporary, path);
  unlink(temporary.c_str());
  if (error == EEXIST)
    return false;
  if (error != 0)
    throw kit::IoError(kit::format("cannot save %s: %s", path.c_str(), ErrnoText(error).c_str()));
  return true;
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string folder = FolderOf(path);
  const std::string temporary = WriteTemporaryFile(path, folder, bytes);
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    throw kit::IoError(kit::format("cannot save %s: rename failed: %s", path.c_str(), ErrnoText(error).c_str()));
  }
  SyncFolder(folder);
}

bool WriteNewFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string folder = FolderOf(path);
  const std::string temporary = WriteTemporaryFile(path, folder, bytes);
  if (!TakeNameExclusively(temporary, path))
    return false;
  SyncFolder(folder);
  return true;
}

void WriteContentFile(const std::string& path, ContentKind kind, const std::string& keyPath, std::string_view plain) {
  WriteFileAtomically(path, GetContentCodec()->Encode(kind, plain, keyPath));
}

bool WriteNewContentFile(const std::string& path, ContentKind kind, const std::string& keyPath,
                         std::string_view plain) {
  return WriteNewFileAtomically(path, GetContentCodec()->Encode(kind, plain, keyPath));
}

KilledWritesSettled SettleKilledWritesIn(const std::string& folder, bool listLeft) {
  const kit::KilledWrites found = kit::SettleKilledWrites(folder);
  const auto names = [](const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries)
      text += (text.empty() ? "" : ", ") + entry;
    return text;
  };
  KilledWritesSettled told;
  for (const std::string& name : found.putBack)
    told.putBack.push_back(name + " was left short by a save that was cut off; its whole copy is put back.");
  if (!found.removed.empty())
    told.log.push_back("Removed from " + folder + " the temporary files of saves that were cut off (never saved): " +
                       names(found.removed) + ".");
  if (listLeft && !found.left.empty())
    told.log.push_back("Left in " + folder +
                       ": temporary files of earlier saves that cannot be removed safely (their writer, an earlier "
                       "program or one on another machine, may still be writing, or one may be the only whole copy "
                       "of a file); look at them once no program writes there: " +
                       names(found.left) + ".");
  return told;
}

}  // namespace qarn::core
