#include "data_folder/data_folder_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace qarn::qt {

namespace {

using namespace std::chrono_literals;

// How often a held lock's folder is looked at, to follow one put back at its name.
constexpr auto kWatchInterval = 250ms;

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

}  // namespace

DataFolderLock::DataFolderLock(std::string dataDirectory, LockCall lock)
    : DataFolderLock(std::move(dataDirectory), Holder::Program, std::move(lock)) {}

DataFolderLock::DataFolderLock(std::string dataDirectory, Holder holder, LockCall lock)
    : m_path(std::move(dataDirectory)), m_lock(std::move(lock)) {
  if (!m_lock) {
    m_lock = [](int fd, int operation) { return ::flock(fd, operation); };
  }
  TryTake_();
  if (holder == Holder::Program && m_problem.empty()) {
    InstallWakeHandler();
    m_keeper = std::thread([this] { Keep_(); });
  }
}

DataFolderLock::~DataFolderLock() {
  if (m_keeper.joinable()) {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    // A signal that comes just before the keeper's lock call begins to wait is missed:
    // it is sent again until the keeper has ended.
    while (!m_keeperDone) {
      if (m_waiting) {
        ::pthread_kill(m_keeper.native_handle(), WakeSignal());
      }
      m_wake.wait_for(lock, 10ms);
    }
    lock.unlock();
    m_keeper.join();
  }
  Close(m_handle.fd);  // drops the lock
}

void DataFolderLock::Fail_(int error) {
  m_problem = "Whether another copy of the program has this show open cannot be told: the data folder " + m_path +
              " cannot be locked (" + std::strerror(error) + ").";
  m_error = error;
  Close(m_handle.fd);
}

int DataFolderLock::Take_(Handle& handle) {
  if (handle.fd < 0) {
    handle.fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (handle.fd < 0 || ::fstat(handle.fd, &info) != 0) {
      const int error = errno;
      Close(handle.fd);
      return error;
    }
    handle.device = info.st_dev;
    handle.inode = info.st_ino;
  }
  bool onFile = false;
  // A lock of this folder: another copy's, or another object's in this process.
  while (m_lock(handle.fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error == EBADF && !onFile) {
      // Locks only for what is open for writing, which a folder never is: the file in
      // it stands for it.
      const int file = ::openat(handle.fd, kLockFileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
      if (file < 0) {
        return errno;
      }
      ::close(handle.fd);
      handle.fd = file;
      onFile = true;
      continue;
    }
    return error;
  }
  return 0;
}

void DataFolderLock::TryTake_() {
  if (m_held || !m_problem.empty()) {
    return;
  }
  const int error = Take_(m_handle);
  if (error == 0) {
    m_held = true;
  } else if (error != EWOULDBLOCK) {
    // Locks that fail (ENOLCK on a network folder, EOPNOTSUPP) say nothing of another
    // copy.
    Fail_(error);
  }
}

bool DataFolderLock::WaitForLock_(int fd) {
  while (m_lock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      return false;
    }
    std::scoped_lock lock(m_mutex);
    if (m_stopping) {
      return false;
    }
  }
  return true;
}

void DataFolderLock::FollowMovedFolder_() {
  struct stat now {};
  if (::stat(m_path.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) {
    return;  // nothing at the name for now: looked at again later
  }
  if (now.st_dev == m_handle.device && now.st_ino == m_handle.inode) {
    return;
  }
  // Another folder has the name (this one moved away and a copy put back): it is the
  // data folder now, and locked in turn.
  Handle moved;
  const int error = Take_(moved);
  if (error != 0 && error != EWOULDBLOCK) {
    Close(moved.fd);  // tried again later
    return;
  }
  Close(m_handle.fd);
  m_handle = moved;
  m_held = error == 0;
}

void DataFolderLock::Keep_() {
  // The program's signals are for its other threads.
  sigset_t others;
  sigfillset(&others);
  sigdelset(&others, WakeSignal());
  ::pthread_sigmask(SIG_SETMASK, &others, nullptr);
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    if (!m_held && !m_waitGivenUp && m_handle.fd >= 0) {
      // Another copy holds it: taken the moment that copy lets go.
      const int fd = m_handle.fd;
      m_waiting = true;
      lock.unlock();
      const bool taken = WaitForLock_(fd);
      lock.lock();
      m_waiting = false;
      m_held = m_held || taken;
      m_waitGivenUp = !m_held && !m_stopping;
      continue;
    }
    m_wake.wait_for(lock, kWatchInterval);
    if (m_held && !m_stopping) {
      FollowMovedFolder_();
    }
  }
  m_keeperDone = true;
  m_wake.notify_all();
}

bool DataFolderLock::HeldElsewhere() {
  std::scoped_lock lock(m_mutex);
  if (!m_waiting) {
    TryTake_();
  } else {
    // The keeper waits on this descriptor: a lock taken here is the one it waits for,
    // so its wait ends too. Asked just as the other copy ended, the answer is already
    // the new one.
    int result = 0;
    while ((result = m_lock(m_handle.fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    m_held = result == 0;
  }
  return m_handle.fd >= 0 && !m_held;
}

}  // namespace qarn::qt
