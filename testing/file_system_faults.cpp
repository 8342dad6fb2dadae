#include "testing/file_system_faults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qarn::test {
namespace {

// -1: none.
std::atomic<int> fault{-1};
std::atomic<bool> noExclusiveNaming{false};

}  // namespace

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
  if (f == static_cast<int>(FlockFault::WritersOnly) && (operation & LOCK_EX) != 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  if (flags != 0 && qarn::test::noExclusiveNaming.load()) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

extern "C" int link(const char* from, const char* to) {
  if (qarn::test::noExclusiveNaming.load()) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_link, from, to));
}
