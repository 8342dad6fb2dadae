#include "data_folder/data_folder_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>

#include "kit/path.h"

namespace qarn::qt {

namespace {

using namespace std::chrono_literals;

// How often a held lock's folder is looked at, to follow one put back at its name.
constexpr auto kWatchInterval = 250ms;
// How long the program's end waits for a keeper held up in a file-system call: the
// call has nothing to save, and the process's end lets go of the lock anyway.
constexpr auto kKeeperEndWait = 2s;

// Wakes the keeper from a lock call that waits: the handler does nothing and restarts
// nothing, so the call returns EINTR.
int WakeSignal() { return SIGRTMIN + 4; }

void OnWake(int) {}

void InstallWakeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = OnWake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(WakeSignal(), &action, nullptr);
  });
}

void Close(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// What is locked: the folder, or the file in it; and the folder it belongs to (its
// device and inode), to tell when another folder has taken its name.
struct Handle {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

// A failure to take the lock: the errno value, and whether it was the lock file's.
struct Failure {
  int error = 0;
  bool atLockFile = false;
};

// Opens the folder at `path` (when `handle` holds nothing) and tries its lock once:
// error 0 when taken, else the errno value (EWOULDBLOCK: another's); `handle` keeps
// what was opened either way.
Failure Take(const std::string& path, const DataFolderLock::LockCall& lock, Handle& handle) {
  if (handle.fd < 0) {
    handle.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (handle.fd < 0 || ::fstat(handle.fd, &info) != 0) {
      const int error = errno;
      Close(handle.fd);
      return {error, false};
    }
    handle.device = info.st_dev;
    handle.inode = info.st_ino;
  }
  bool onFile = false;
  // A lock of this folder: another copy's, or another object's in this process.
  while (lock(handle.fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error == EBADF && !onFile) {
      // Locks only for what is open for writing, which a folder never is: the file in
      // it stands for it.
      const int file = ::openat(handle.fd, DataFolderLock::kLockFileName,
                                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
      if (file < 0) {
        return {errno, true};
      }
      ::close(handle.fd);
      handle.fd = file;
      onFile = true;
      continue;
    }
    return {error, false};
  }
  return {};
}

}  // namespace

// The lock's state, guarded by `mutex`. Once the keeper runs, it alone changes the
// handle and whether the lock is held, and makes every file-system call without the
// mutex: whoever takes the mutex (the window's thread asking HeldElsewhere, the end)
// never waits on the file system behind it.
struct DataFolderLock::State {
  State(std::string folder, LockCall call) : path(std::move(folder)), lockCall(std::move(call)) {}

  const std::string path;
  const LockCall lockCall;
  mutable std::mutex mutex;
  std::condition_variable wake;
  Handle handle;
  bool held = false;
  // The keeper waits in a lock call, which the wake signal ends.
  bool waiting = false;
  bool stopping = false;
  bool keeperDone = false;
  std::string problem;
  std::string cause;
  int error = 0;

  // Takes the failure as the one that leaves the question open; returns the
  // descriptor to close.
  int Fail(const Failure& failure) {
    const std::string lockFile = kit::path::Join(path, kLockFileName);
    if (!failure.atLockFile) {
      cause = std::strerror(failure.error);
    } else if (failure.error == ELOOP) {
      cause = "its lock file " + lockFile + " is a link, which is not followed";
    } else {
      cause = "its lock file " + lockFile + " cannot be opened: " + std::strerror(failure.error);
    }
    problem = "Whether another copy of the program has this show open cannot be told: the data folder " + path +
              " cannot be locked (" + cause + ").";
    error = failure.error;
    const int fd = handle.fd;
    handle = {};
    return fd;
  }

  // Where no keeper runs (an install's lock, or before the keeper starts).
  void TryTake() {
    if (held || !problem.empty()) {
      return;
    }
    const Failure failure = Take(path, lockCall, handle);
    if (failure.error == 0) {
      held = true;
    } else if (failure.error != EWOULDBLOCK) {
      // Locks that fail (ENOLCK on a network folder, EOPNOTSUPP) say nothing of another
      // copy.
      int fd = Fail(failure);
      Close(fd);
    }
  }

  // The keeper's wait for another copy's lock on `fd`: true once taken; false when the
  // lock call cannot wait, or the end has come.
  bool WaitForLock(int fd) {
    while (lockCall(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        return false;
      }
      std::scoped_lock guard(mutex);
      if (stopping) {
        return false;
      }
    }
    return true;
  }

  // Where the lock call cannot wait, the keeper asks once per interval instead.
  void TryAgain() {
    int result = 0;
    while ((result = lockCall(handle.fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const int code = result == 0 ? 0 : errno;
    if (code == EWOULDBLOCK) {
      return;
    }
    int failed = -1;
    {
      std::scoped_lock guard(mutex);
      if (code == 0) {
        held = true;
      } else {
        failed = Fail({code, false});
      }
    }
    Close(failed);
  }

  // Another folder has the name (this one moved away and a copy put back): it is the
  // data folder now, and locked in turn. True when the keeper turned to it.
  bool FollowMovedFolder() {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) {
      return false;  // nothing at the name for now: looked at again later
    }
    if (now.st_dev == handle.device && now.st_ino == handle.inode) {
      return false;
    }
    Handle moved;
    const Failure failure = Take(path, lockCall, moved);
    if (failure.error != 0 && failure.error != EWOULDBLOCK) {
      Close(moved.fd);  // tried again later
      return false;
    }
    Handle previous;
    {
      std::scoped_lock guard(mutex);
      previous = handle;
      handle = moved;
      held = failure.error == 0;
    }
    Close(previous.fd);
    return true;
  }

  static void Keep(const std::shared_ptr<State>& state) {
    State& s = *state;
    // The program's signals are for its other threads.
    sigset_t others;
    sigfillset(&others);
    sigdelset(&others, WakeSignal());
    ::pthread_sigmask(SIG_SETMASK, &others, nullptr);
    // A lock call that cannot wait (it failed otherwise than interrupted).
    bool waitGivenUp = false;
    std::unique_lock lock(s.mutex);
    while (!s.stopping) {
      if (!s.held && !waitGivenUp && s.handle.fd >= 0) {
        // Another copy holds it: taken the moment that copy lets go.
        const int fd = s.handle.fd;
        s.waiting = true;
        lock.unlock();
        const bool taken = s.WaitForLock(fd);
        lock.lock();
        s.waiting = false;
        s.held = taken;
        waitGivenUp = !taken && !s.stopping;
        continue;
      }
      s.wake.wait_for(lock, kWatchInterval, [&] { return s.stopping; });
      if (s.stopping) {
        break;
      }
      lock.unlock();
      if (s.held) {
        // Another folder, whose lock may wait where this one's could not.
        if (s.FollowMovedFolder()) {
          waitGivenUp = false;
        }
      } else if (s.handle.fd >= 0) {
        s.TryAgain();
      }
      lock.lock();
    }
    Handle kept = s.handle;
    s.handle = {};
    s.held = false;
    lock.unlock();
    Close(kept.fd);  // drops the lock
    lock.lock();
    s.keeperDone = true;
    s.wake.notify_all();
  }
};

DataFolderLock::DataFolderLock(std::string dataDirectory, LockCall lock)
    : DataFolderLock(std::move(dataDirectory), Holder::Program, std::move(lock)) {}

DataFolderLock::DataFolderLock(std::string dataDirectory, Holder holder, LockCall lock) {
  if (!lock) {
    lock = [](int fd, int operation) { return ::flock(fd, operation); };
  }
  m_state = std::make_shared<State>(std::move(dataDirectory), std::move(lock));
  m_state->TryTake();
  if (holder == Holder::Program && m_state->problem.empty()) {
    InstallWakeHandler();
    m_keeper = std::thread([state = m_state] { State::Keep(state); });
  }
}

DataFolderLock::~DataFolderLock() {
  State& s = *m_state;
  if (!m_keeper.joinable()) {
    Close(s.handle.fd);  // drops the lock
    return;
  }
  std::unique_lock lock(s.mutex);
  s.stopping = true;
  s.wake.notify_all();
  // A signal that comes just before the keeper's lock call begins to wait is missed:
  // it is sent again until the keeper has ended.
  const auto deadline = std::chrono::steady_clock::now() + kKeeperEndWait;
  while (!s.keeperDone && std::chrono::steady_clock::now() < deadline) {
    if (s.waiting) {
      ::pthread_kill(m_keeper.native_handle(), WakeSignal());
    }
    s.wake.wait_for(lock, 10ms);
  }
  const bool ended = s.keeperDone;
  lock.unlock();
  if (ended) {
    m_keeper.join();
  } else {
    // Held up in a file-system call: it ends by itself when the call returns, and
    // closes what it holds then.
    m_keeper.detach();
  }
}

std::string DataFolderLock::Problem() const {
  std::scoped_lock lock(m_state->mutex);
  return m_state->problem;
}

std::string DataFolderLock::Cause() const {
  std::scoped_lock lock(m_state->mutex);
  return m_state->cause;
}

int DataFolderLock::Error() const {
  std::scoped_lock lock(m_state->mutex);
  return m_state->error;
}

bool DataFolderLock::HeldElsewhere() {
  State& s = *m_state;
  std::scoped_lock lock(s.mutex);
  // Without a keeper (an install's lock, or one that failed) nothing else calls: asked
  // again here.
  if (!m_keeper.joinable()) {
    s.TryTake();
  }
  return s.handle.fd >= 0 && !s.held;
}

}  // namespace qarn::qt
