/*
 * Makes the program's own file calls misbehave on demand, as a poor file system would. The extern
 * "C" functions at the end take the place of the C library's for calls bound to them; they consult
 * the settings above and return an error, alter the call or pass it to the kernel. Scoped objects
 * switch a fault on in their constructor and off in their destructor. The settings are
 * process-wide with one value each, so two objects of one kind must not overlap.
 */
#include "testing/file_system_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdarg.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace qarn::test {
namespace {

// -1: none.
std::atomic<int> fault{-1};
// Closes both ways of taking a name only if it is free: renameat2 with flags, and link.
std::atomic<bool> noExclusiveNaming{false};

// The folder without file modes (empty: none) and its file system's type.
std::mutex noModesMutex;
std::string noModesFolder;
long noModesType = 0;

// The folder of the full disk (empty: none) and the room left on it.
std::atomic<bool> fullDisk{false};
// Guards the folder and the room, and is held over the write itself, so two threads cannot both
// spend the last bytes.
std::mutex fullDiskMutex;
std::string fullDiskFolder;
long long fullDiskRoom = 0;

// Asks /proc which path a descriptor has. readlink adds no terminating zero, so the string is
// built from the length; it is empty when the descriptor is not open.
std::string PathOf(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
  return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : std::string();
}

// Joins without resolving links or "..": "b" under a descriptor of /tmp/a gives /tmp/a/b. A null
// path gives an empty one, which matches no setting.
std::string PathAt(int folder, const char* path) {
  if (path == nullptr) {
    return {};
  }
  if (path[0] == '/') {
    return path;
  }
  if (folder == AT_FDCWD) {
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : std::string();
  }
  return PathOf(folder) + "/" + path;
}

// Whether `path` lies in the folder without modes; its type then.
bool WithoutModes(const std::string& path, long* type = nullptr) {
  std::scoped_lock lock(noModesMutex);
  // A prefix alone is not enough: for /tmp/a, /tmp/a/x matches but /tmp/ab must not, so the next
  // character has to be a slash.
  if (noModesFolder.empty() || path.empty() || path.compare(0, noModesFolder.size(), noModesFolder) != 0 ||
      (path.size() > noModesFolder.size() && path[noModesFolder.size()] != '/')) {
    return false;
  }
  if (type != nullptr) {
    *type = noModesType;
  }
  return true;
}

// The unchangeable file (empty: none), as /proc names it.
std::mutex unchangeableMutex;
std::string unchangeable;

// Takes a function rather than a path, so the path is worked out only while a file is set. The
// name is resolved before comparing, so a link to the file matches too.
bool Unchangeable(const std::function<std::string()>& path) {
  std::scoped_lock lock(unchangeableMutex);
  if (unchangeable.empty())
    return false;
  const std::string named = path();
  std::error_code error;
  return !named.empty() && std::filesystem::weakly_canonical(named, error).string() == unchangeable;
}

}  // namespace

UnchangeableFile::UnchangeableFile(const std::string& path) {
  std::scoped_lock lock(unchangeableMutex);
  unchangeable = std::filesystem::weakly_canonical(path).string();
}

UnchangeableFile::~UnchangeableFile() {
  std::scoped_lock lock(unchangeableMutex);
  unchangeable.clear();
}

FullDisk::FullDisk(const std::string& folder, long long room) {
  std::scoped_lock lock(fullDiskMutex);
  fullDiskFolder = std::filesystem::weakly_canonical(folder).string();
  // A slash left at the end would break the match in write: with /tmp/d/ the character after the
  // prefix of /tmp/d/x is 'x', not '/'.
  while (fullDiskFolder.size() > 1 && fullDiskFolder.back() == '/') {
    fullDiskFolder.pop_back();
  }
  fullDiskRoom = room;
  fullDisk = true;
}

FullDisk::~FullDisk() {
  std::scoped_lock lock(fullDiskMutex);
  fullDisk = false;
  fullDiskFolder.clear();
}

NoFileModes::NoFileModes(const std::string& folder, long type) {
  std::scoped_lock lock(noModesMutex);
  // As /proc names open files: without links on the way.
  noModesFolder = std::filesystem::weakly_canonical(folder).string();
  while (noModesFolder.size() > 1 && noModesFolder.back() == '/') {
    noModesFolder.pop_back();
  }
  noModesType = type;
}

NoFileModes::~NoFileModes() {
  std::scoped_lock lock(noModesMutex);
  noModesFolder.clear();
}

FlockFailure::FlockFailure(FlockFault f) { fault = static_cast<int>(f); }

FlockFailure::~FlockFailure() { fault = -1; }

NoExclusiveNaming::NoExclusiveNaming() { noExclusiveNaming = true; }

NoExclusiveNaming::~NoExclusiveNaming() { noExclusiveNaming = false; }

}  // namespace qarn::test

extern "C" int flock(int fd, int operation) {
  using qarn::test::FlockFault;
  const int f = qarn::test::fault.load();
  if (f == static_cast<int>(FlockFault::Unsupported)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // An exclusive lock then needs a descriptor open for writing, as over NFS; shared locks and
  // unlocking go through.
  if (f == static_cast<int>(FlockFault::WritersOnly) && (operation & LOCK_EX) != 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return -1;
    }
  }
  // The raw system call, because calling flock here would call this very function.
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  if (flags != 0 && qarn::test::noExclusiveNaming.load()) {
    errno = EINVAL;
    return -1;
  }
  // Both ends count: an unchangeable file can be neither moved away nor replaced.
  if (qarn::test::Unchangeable([&] { return qarn::test::PathAt(fromFolder, from); }) ||
      qarn::test::Unchangeable([&] { return qarn::test::PathAt(toFolder, to); })) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  return renameat2(fromFolder, from, toFolder, to, 0);
}

extern "C" int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const int result = static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
  // The bit is added after the real call, and success is returned even if that call failed, so the
  // file looks unchangeable on file systems that keep no such flags.
  if (request == FS_IOC_GETFLAGS && qarn::test::Unchangeable([&] { return qarn::test::PathOf(fd); })) {
    *static_cast<int*>(argument) |= FS_IMMUTABLE_FL;
    return 0;
  }
  return result;
}

extern "C" int link(const char* from, const char* to) {
  if (qarn::test::noExclusiveNaming.load()) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_link, from, to));
}

extern "C" int fstatfs(int fd, struct statfs* info) {
  const int result = static_cast<int>(::syscall(SYS_fstatfs, fd, info));
  long type = 0;
  if (result == 0 && qarn::test::WithoutModes(qarn::test::PathOf(fd), &type)) {
    info->f_type = type;
  }
  return result;
}

extern "C" int statfs(const char* path, struct statfs* info) {
  const int result = static_cast<int>(::syscall(SYS_statfs, path, info));
  long type = 0;
  // The path is compared as text, so it must reach the folder without links to match.
  if (result == 0 && qarn::test::WithoutModes(qarn::test::PathAt(AT_FDCWD, path), &type)) {
    info->f_type = type;
  }
  return result;
}

extern "C" int fchmodat(int folder, const char* path, mode_t mode, int flags) {
  if (qarn::test::WithoutModes(qarn::test::PathAt(folder, path))) {
    // The call can still succeed, but the file ends up with 0777 whatever was asked for.
    mode = 0777;
  }
  if (flags != 0) {
    // Not following a link takes the C library's own way round.
    using Call = int (*)(int, const char*, mode_t, int);
    // RTLD_NEXT finds the definition behind this one; the system call below takes no flags.
    static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fchmodat"));
    return next(folder, path, mode, flags);
  }
  return static_cast<int>(::syscall(SYS_fchmodat, folder, path, mode));
}

extern "C" int chmod(const char* path, mode_t mode) { return fchmodat(AT_FDCWD, path, mode, 0); }

extern "C" int fchmod(int fd, mode_t mode) {
  if (qarn::test::WithoutModes(qarn::test::PathOf(fd))) {
    mode = 0777;
  }
  return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  if (qarn::test::fullDisk.load()) {
    const std::string path = qarn::test::PathOf(fd);
    std::scoped_lock lock(qarn::test::fullDiskMutex);
    const std::string& folder = qarn::test::fullDiskFolder;
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
        (path.size() == folder.size() || path[folder.size()] == '/')) {
      if (qarn::test::fullDiskRoom <= 0) {
        errno = ENOSPC;
        return -1;
      }
      // A write larger than the room is cut short: with 10 bytes left, a request for 16 writes and
      // returns 10, and the next call fails with ENOSPC.
      count = static_cast<size_t>(std::min<long long>(static_cast<long long>(count), qarn::test::fullDiskRoom));
      const ssize_t written = ::syscall(SYS_write, fd, buffer, count);
      // Bytes are charged as written: overwriting costs room too, and deleting files gives none
      // back.
      if (written > 0)
        qarn::test::fullDiskRoom -= written;
      return written;
    }
  }
  return ::syscall(SYS_write, fd, buffer, count);
}
