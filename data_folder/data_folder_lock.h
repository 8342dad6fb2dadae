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

#include <functional>
#include <memory>
#include <string>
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
  // Ends the keeper. One held up in a file-system call (a network folder that hangs) is
  // waited for a short while only and then left to end by itself, closing what it holds
  // when its call returns: the process's end lets go of the lock in any case.
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Whether another copy holds the lock. A program's lock answers from what its keeper
  // last found, never waiting on the file system (it is asked from the window's
  // thread): the keeper takes the lock the moment it is free. An install's tries again
  // first. After a failure other than another copy's lock: false, and nothing is tried
  // again.
  bool HeldElsewhere();
  // The failure that left the question open, as the status line says it; empty when
  // there was none.
  std::string Problem() const;
  // Why the lock could not be taken, as that line says it (the system's text, naming
  // the lock file when it was the lock file that failed); empty when there was no
  // failure.
  std::string Cause() const;
  // That failure's errno value; 0 when there was none.
  int Error() const;

  // The name of the file locked where the folder itself cannot be.
  static constexpr const char* kLockFileName = ".data_folder.lock";

 private:
  // What the keeper thread works on: shared with it, as it may outlive this object.
  struct State;
  std::shared_ptr<State> m_state;
  std::thread m_keeper;
};

}  // namespace qarn::qt
