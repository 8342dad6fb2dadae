#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace qarn::core {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a held lock is tried again: soon at first, as a read-merge-write is short,
// then less often.
constexpr auto kFirstRetry = 1ms;
constexpr auto kLongestRetry = 20ms;

[[noreturn]] void Fail(const std::string& lockPath, const std::string& reason, int error) {
  throw FileLockError("The settings lock " + lockPath + " cannot be taken: " + reason + ".", error);
}

[[noreturn]] void FailWith(const std::string& lockPath, int error) { Fail(lockPath, std::strerror(error), error); }

// A descriptor closed at the end of its scope; closing it lets go of its lock.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

int OpenLockFile(const std::string& lockPath) {
  // Non-blocking, so a pipe at the name is refused at once rather than waited on.
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP)
      Fail(lockPath, "it is a link, which is not followed", error);
    if (error == EISDIR)
      Fail(lockPath, "it is a folder", error);
    FailWith(lockPath, error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    FailWith(lockPath, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    Fail(lockPath, "it is not a regular file", EINVAL);
  }
  return fd;
}

// Whether `fd` is still the file at `lockPath`: one removed or replaced while this
// waited is no longer what others lock.
bool StillAtItsName(int fd, const std::string& lockPath) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::lstat(lockPath.c_str(), &named) != 0)
    return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

void WithFileLock(const std::string& lockPath, std::chrono::milliseconds wait,
                  const std::function<void()>& readMergeWrite) {
  const auto deadline = Clock::now() + wait;
  auto retry = std::chrono::duration_cast<Clock::duration>(kFirstRetry);
  for (;;) {
    Descriptor lock(OpenLockFile(lockPath));
    int result = 0;
    while ((result = ::flock(lock.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
      if (StillAtItsName(lock.get(), lockPath)) {
        readMergeWrite();
        return;
      }
      // Taken on a file removed or replaced meanwhile, which others no longer lock:
      // what is at the name now is tried at once.
      if (Clock::now() < deadline)
        continue;
      errno = EWOULDBLOCK;
    }
    const int error = errno;
    if (error != EWOULDBLOCK)
      FailWith(lockPath, error);
    const auto now = Clock::now();
    if (now >= deadline)
      Fail(lockPath, "another holder kept it for more than " + std::to_string(wait.count()) + " ms", error);
    // Closed while waiting, so that a lock file made again meanwhile is the one tried.
    std::this_thread::sleep_for(std::min<Clock::duration>(retry, deadline - now));
    retry = std::min<Clock::duration>(retry * 2, kLongestRetry);
  }
}

std::string SettingsLockPath(const std::string& settingsPath) { return settingsPath + ".lock"; }

void WithSettingsFileLock(const std::string& settingsPath, const std::function<void()>& readMergeWrite) {
  WithFileLock(SettingsLockPath(settingsPath), kSettingsLockWait, readMergeWrite);
}

std::string WithSettingsFileLockIfAny(const std::string& settingsPath, std::chrono::milliseconds wait,
                                      const std::function<void()>& readMergeWrite) {
  bool ran = false;
  try {
    WithFileLock(SettingsLockPath(settingsPath), wait, [&] {
      ran = true;
      readMergeWrite();
    });
    return {};
  } catch (const FileLockError& error) {
    // Thrown by the save itself: passed on as it is.
    if (ran || error.Error() == EWOULDBLOCK)
      throw;
    readMergeWrite();
    return error.what();
  }
}

}  // namespace qarn::core
