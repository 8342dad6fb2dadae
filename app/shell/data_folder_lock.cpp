#include "app/shell/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qarn::qt {

DataFolderLock::DataFolderLock(std::string dataDirectory, LockCall lock)
    : m_path(std::move(dataDirectory)), m_lock(std::move(lock)) {
  if (!m_lock) {
    m_lock = [](int fd, int operation) { return ::flock(fd, operation); };
  }
  TryTake_();
}

DataFolderLock::~DataFolderLock() {
  if (m_fd >= 0) {
    ::close(m_fd);  // drops the lock
  }
}

void DataFolderLock::Fail_(int error) {
  m_problem = "Whether another copy of the program has this show open cannot be told: the data folder " + m_path +
              " cannot be locked (" + std::strerror(error) + ").";
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void DataFolderLock::TryTake_() {
  if (m_held || !m_problem.empty()) {
    return;
  }
  if (m_fd < 0) {
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
      Fail_(errno);
      return;
    }
  }
  // A lock of this folder: another copy's, or another object's in this process.
  while (m_lock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    if (error != EWOULDBLOCK) {
      // Locks that fail (ENOLCK on a network folder, EOPNOTSUPP) say nothing of
      // another copy.
      Fail_(error);
    }
    return;
  }
  m_held = true;
}

bool DataFolderLock::HeldElsewhere() {
  TryTake_();
  return m_fd >= 0 && !m_held;
}

}  // namespace qarn::qt
