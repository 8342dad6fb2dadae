#pragma once
// Which copy of the program edits the shows of a data folder: the first copy to start
// holds an advisory lock on the folder itself for as long as it runs, and a second copy
// learns that the show is open elsewhere. The folder is locked rather than a file in it:
// nothing in its place can be swapped, removed or owned by another user. The system
// drops the lock when the process ends in any way, so a copy that died leaves nothing
// that blocks the next. Only a lock held by another process means another copy: any
// other failure (no folder, locks not offered by its file system) is told once, and the
// copy goes on as the only one. Qt-free.

#include <functional>
#include <string>

namespace qarn::qt {

class DataFolderLock {
 public:
  // The lock call (flock(2) in form: 0, or -1 with errno); replaceable for tests.
  using LockCall = std::function<int(int fd, int operation)>;

  // Tries to take the lock at once.
  explicit DataFolderLock(std::string dataDirectory, LockCall lock = {});
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Whether another copy holds the lock; tries to take it again first. After a failure
  // other than another copy's lock: false, and nothing is tried again.
  bool HeldElsewhere();
  // The failure that left the question open, as the status line says it; empty when
  // there was none.
  const std::string& Problem() const { return m_problem; }

 private:
  void TryTake_();
  void Fail_(int error);

  std::string m_path;
  LockCall m_lock;
  int m_fd = -1;
  bool m_held = false;
  std::string m_problem;
};

}  // namespace qarn::qt
