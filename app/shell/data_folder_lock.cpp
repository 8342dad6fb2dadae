#include "app/shell/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "kit/path.h"

namespace qarn::qt {

DataFolderLock::DataFolderLock(std::string dataDirectory)
    : m_path(kit::path::Join(dataDirectory, kFileName)) {
  TryTake_();
}

DataFolderLock::~DataFolderLock() {
  if (m_fd >= 0) {
    ::close(m_fd);  // drops the lock
  }
}

void DataFolderLock::TryTake_() {
  if (m_held) {
    return;
  }
  if (m_fd < 0) {
    // Never followed: a link in the file's place could make the program lock (and so
    // create) a file elsewhere.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (m_fd < 0) {
      return;
    }
  }
  // A lock of this open file: another copy's, or another object's in this process,
  // stands in its way; the file's presence alone never does.
  while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) {
      return;
    }
  }
  m_held = true;
}

bool DataFolderLock::HeldElsewhere() {
  TryTake_();
  return m_fd >= 0 && !m_held;
}

}  // namespace qarn::qt
