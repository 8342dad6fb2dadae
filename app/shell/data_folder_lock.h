#pragma once
// Which copy of the program edits the shows of a data folder: the first copy to start
// holds an advisory lock on a file in the folder for as long as it runs, and a second
// copy learns that the show is open elsewhere. The system drops the lock when the
// process ends in any way, so a copy that died leaves nothing that blocks the next.
// Qt-free.

#include <string>

namespace qarn::qt {

class DataFolderLock {
 public:
  static constexpr const char* kFileName = "open.lock";

  // Tries to take the lock at once; the folder must exist.
  explicit DataFolderLock(std::string dataDirectory);
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Whether another copy holds the lock; tries to take it again first. A folder where
  // no lock file can be made tells nothing about other copies: false.
  bool HeldElsewhere();

 private:
  void TryTake_();

  std::string m_path;
  int m_fd = -1;
  bool m_held = false;
};

}  // namespace qarn::qt
