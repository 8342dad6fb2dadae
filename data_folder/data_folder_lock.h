#pragma once
// Which copy of the program edits the shows of a data folder: the first copy to start
// holds an advisory lock on the folder itself for as long as it runs, and a second copy
// learns that the show is open elsewhere. The folder is locked rather than a file in it:
// nothing in its place can be swapped, removed or owned by another user. The system
// drops the lock when the process ends in any way, so a copy that died leaves nothing
// that blocks the next. Only a lock held by another process means another copy: any
// other failure (no folder, locks not offered by its file system) is told once, and the
// copy goes on as the only one.
//
// Where the file system locks only what is open for writing (a network folder, whose
// locks stand in for whole-file ones), a folder cannot be locked: a file in it,
// ".data_folder.lock", is locked instead.
//
// A program's lock (Holder::Program) does not let go of the folder for a moment: a copy
// that waits for another's lock takes it the instant that copy ends, so an install can
// never slip in between; and a folder moved away and put back while the program runs is
// locked again, so a copy started on it learns that the show is open. Qt-free.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace qarn::qt {

class DataFolderLock {
 public:
  // The lock call (flock(2) in form: 0, or -1 with errno); replaceable for tests.
  using LockCall = std::function<int(int fd, int operation)>;
  // Who holds it: a running program keeps it (a thread of its own waits for it and
  // watches the folder); an install only tries it.
  enum class Holder { Program, Install };

  // Tries to take the lock at once.
  explicit DataFolderLock(std::string dataDirectory, LockCall lock = {});
  DataFolderLock(std::string dataDirectory, Holder holder, LockCall lock = {});
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Whether another copy holds the lock. A program's lock takes it the moment it is
  // free; another tries again first. After a failure other than another copy's lock:
  // false, and nothing is tried again.
  bool HeldElsewhere();
  // The failure that left the question open, as the status line says it; empty when
  // there was none.
  const std::string& Problem() const { return m_problem; }
  // That failure's errno value; 0 when there was none.
  int Error() const { return m_error; }

  // The name of the file locked where the folder itself cannot be.
  static constexpr const char* kLockFileName = ".data_folder.lock";

 private:
  // What is locked: the folder, or the file in it; and the folder it belongs to (its
  // device and inode), to tell when another folder has taken its name.
  struct Handle {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  // Opens the folder at m_path and tries its lock once: 0 when taken, else the errno
  // value (EWOULDBLOCK: another's); `handle` keeps what was opened either way.
  int Take_(Handle& handle);
  void TryTake_();
  void Fail_(int error);
  void Keep_();
  bool WaitForLock_(int fd);
  void FollowMovedFolder_();

  std::string m_path;
  LockCall m_lock;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  Handle m_handle;
  bool m_held = false;
  // The keeper's wait for the lock: under way; given up (a lock call that cannot wait).
  bool m_waiting = false;
  bool m_waitGivenUp = false;
  bool m_stopping = false;
  bool m_keeperDone = false;
  std::string m_problem;
  int m_error = 0;
  std::thread m_keeper;
};

}  // namespace qarn::qt
