// Which copy of the program edits a data folder's shows: the first holds the folder's
// lock; another learns that it is held; a copy that ends in any way lets go.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "data_folder/data_folder_lock.h"
#include "testing/eventually.h"
#include "testing/file_system_faults.h"
#include "testing/temp_dir.h"

namespace {

using qarn::qt::DataFolderLock;

TEST(DataFolderLock, TheFirstHoldsItUntilItGoes) {
  qarn::test::TempDir dir;
  auto first = std::make_unique<DataFolderLock>(dir.str());
  EXPECT_FALSE(first->HeldElsewhere());
  DataFolderLock second(dir.str());
  EXPECT_TRUE(second.HeldElsewhere());
  EXPECT_TRUE(second.HeldElsewhere());
  first.reset();
  // The second's keeper takes it as the system hands it on.
  EXPECT_TRUE(qarn::test::Eventually([&] { return !second.HeldElsewhere(); }));
  DataFolderLock third(dir.str());
  EXPECT_TRUE(third.HeldElsewhere());
  EXPECT_EQ(second.Problem(), "");
  EXPECT_EQ(third.Problem(), "");
}

// What stands in the folder (an old lock file that is a folder, one of another user,
// or one removed while the first copy runs) has no say: the folder itself is locked.
TEST(DataFolderLock, NothingInTheFolderDecides) {
  qarn::test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "open.lock");
  DataFolderLock first(dir.str());
  std::filesystem::remove(dir.path() / "open.lock");
  DataFolderLock second(dir.str());
  EXPECT_FALSE(first.HeldElsewhere());
  EXPECT_TRUE(second.HeldElsewhere());
}

// A copy killed with the lock held (no destructor runs) leaves nothing in the way.
TEST(DataFolderLock, ACopyThatDiedBlocksNothing) {
  qarn::test::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    DataFolderLock held(dir.str());
    const char byte = held.HeldElsewhere() ? 'n' : 'y';
    [[maybe_unused]] const ssize_t written = write(ready[1], &byte, 1);
    pause();  // until killed
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(byte, 'y');
  {
    DataFolderLock meanwhile(dir.str());
    EXPECT_TRUE(meanwhile.HeldElsewhere());
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  DataFolderLock next(dir.str());
  EXPECT_FALSE(next.HeldElsewhere());
}

// Only a lock held by another process means another copy. Any other failure is told
// once and the copy goes on as the only one, never asking again.
TEST(DataFolderLock, OnlyAnotherCopysLockMeansAnotherCopy) {
  struct Case {
    const char* name;
    int error;  // 0: the call succeeds
    bool heldElsewhere;
    int calls;  // lock calls made in all
    const char* problem;  // a part of the told failure; empty: none
  };
  for (const Case& c : {
           Case{"taken", 0, false, 2, ""},
           Case{"held by another process", EWOULDBLOCK, true, 4, ""},
           Case{"no locks on a network folder", ENOLCK, false, 2, "(No locks available)"},
           Case{"locks not supported", EOPNOTSUPP, false, 2, "(Operation not supported)"},
           // Tried once more on the folder's lock file, as where only writers lock.
           Case{"bad descriptor", EBADF, false, 3, "(Bad file descriptor)"},
           Case{"invalid", EINVAL, false, 2, "(Invalid argument)"},
       }) {
    SCOPED_TRACE(c.name);
    qarn::test::TempDir dir;
    int calls = 0;
    // An install's lock: no keeper of its own calls in between.
    DataFolderLock lock(dir.str(), DataFolderLock::Holder::Install, [&](int, int) {
      ++calls;
      // Interrupted once first: tried again.
      if (calls == 1) {
        errno = EINTR;
        return -1;
      }
      errno = c.error;
      return c.error == 0 ? 0 : -1;
    });
    EXPECT_EQ(lock.HeldElsewhere(), c.heldElsewhere);
    EXPECT_EQ(lock.HeldElsewhere(), c.heldElsewhere);
    if (*c.problem == '\0') {
      EXPECT_EQ(lock.Problem(), "");
    } else {
      EXPECT_NE(lock.Problem().find(c.problem), std::string::npos) << lock.Problem();
      EXPECT_NE(lock.Problem().find("Whether another copy of the program has this show open cannot be told: the "
                                    "data folder " +
                                    dir.str() + " cannot be locked"),
                std::string::npos)
          << lock.Problem();
      EXPECT_EQ(lock.Error(), c.error);
    }
    EXPECT_EQ(calls, c.calls) << "a failed lock is not tried again";
  }
}

// A folder that cannot be opened tells nothing about other copies, and says why.
TEST(DataFolderLock, NoFolderIsNoOtherCopy) {
  qarn::test::TempDir dir;
  DataFolderLock lock((dir.path() / "missing").string());
  EXPECT_FALSE(lock.HeldElsewhere());
  EXPECT_NE(lock.Problem().find("(No such file or directory)"), std::string::npos) << lock.Problem();
}

// Where only what is open for writing can be locked (a network folder), the folder's
// lock file stands for the folder, and two copies still tell each other apart.
TEST(DataFolderLock, WhereOnlyWritersLockTheFolderFileStandsForIt) {
  qarn::test::FlockFailure writersOnly(qarn::test::FlockFault::WritersOnly);
  qarn::test::TempDir dir;
  auto first = std::make_unique<DataFolderLock>(dir.str());
  EXPECT_EQ(first->Problem(), "");
  EXPECT_FALSE(first->HeldElsewhere());
  DataFolderLock install(dir.str(), DataFolderLock::Holder::Install);
  EXPECT_EQ(install.Problem(), "");
  EXPECT_TRUE(install.HeldElsewhere());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / DataFolderLock::kLockFileName));
  first.reset();
  EXPECT_FALSE(install.HeldElsewhere());
}

// A copy that waits for another's lock takes it the moment that copy ends, without being
// asked: an install started just then finds it held, with no moment in between.
TEST(DataFolderLock, ASecondCopyTakesTheLockTheMomentTheFirstEnds) {
  qarn::test::TempDir dir;
  auto first = std::make_unique<DataFolderLock>(dir.str());
  DataFolderLock second(dir.str());
  EXPECT_TRUE(second.HeldElsewhere());
  first.reset();
  // Nothing asks the second copy; an install is refused as soon as the system hands
  // the lock on (it may win the lock for an instant first, and then lets it go).
  EXPECT_TRUE(qarn::test::Eventually(
      [&] { return DataFolderLock(dir.str(), DataFolderLock::Holder::Install).HeldElsewhere(); }));
  // Said as soon as the keeper has noted what it took.
  EXPECT_TRUE(qarn::test::Eventually([&] { return !second.HeldElsewhere(); }));
  EXPECT_TRUE(DataFolderLock(dir.str(), DataFolderLock::Holder::Install).HeldElsewhere());
}

// A waiting copy that ends (the program closed while another ran) stops waiting at once.
TEST(DataFolderLock, AWaitingCopyEndsAtOnce) {
  qarn::test::TempDir dir;
  DataFolderLock first(dir.str());
  for (int i = 0; i < 20; ++i) {
    DataFolderLock waiting(dir.str());
    EXPECT_TRUE(waiting.HeldElsewhere());
  }
  EXPECT_FALSE(first.HeldElsewhere());
}

// The data folder moved away and a copy put back at its name while the program runs:
// the copy is locked in turn, so a second program or an install learns that the show is
// open.
TEST(DataFolderLock, AFolderPutBackAtItsNameIsLockedAgain) {
  qarn::test::TempDir dir;
  const std::string data = (dir.path() / "velora").string();
  std::filesystem::create_directory(data);
  std::ofstream(data + "/current_show.json") << "{}";
  DataFolderLock program(data);
  EXPECT_FALSE(program.HeldElsewhere());
  std::filesystem::rename(data, dir.path() / "moved");
  std::filesystem::copy(dir.path() / "moved", data, std::filesystem::copy_options::recursive);
  EXPECT_TRUE(
      qarn::test::Eventually([&] { return DataFolderLock(data, DataFolderLock::Holder::Install).HeldElsewhere(); }));
  EXPECT_TRUE(qarn::test::Eventually([&] { return !program.HeldElsewhere(); }));
}

// Where only writers lock, an old lock file that is a folder or a link cannot be
// locked: the failure names the lock file, not only the folder.
TEST(DataFolderLock, ALockFileThatCannotBeOpenedIsNamed) {
  qarn::test::FlockFailure writersOnly(qarn::test::FlockFault::WritersOnly);
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path& lockFile);
    const char* cause;  // after the lock file's path
  };
  for (const Case& c : {
           Case{"folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
                " cannot be opened: Is a directory"},
           Case{"link", [](const std::filesystem::path& file) { std::filesystem::create_symlink("elsewhere", file); },
                " is a link, which is not followed"},
       }) {
    SCOPED_TRACE(c.name);
    qarn::test::TempDir dir;
    const std::string lockFile = (dir.path() / DataFolderLock::kLockFileName).string();
    c.make(lockFile);
    for (const auto holder : {DataFolderLock::Holder::Program, DataFolderLock::Holder::Install}) {
      DataFolderLock lock(dir.str(), holder);
      EXPECT_FALSE(lock.HeldElsewhere());
      EXPECT_EQ(lock.Cause(), "its lock file " + lockFile + c.cause);
      EXPECT_EQ(lock.Problem(),
                "Whether another copy of the program has this show open cannot be told: the data "
                "folder " +
                    dir.str() + " cannot be locked (its lock file " + lockFile + c.cause + ").");
    }
  }
}

// The keeper's file-system calls (here the lock of a folder put back at the data
// folder's name, on a network folder that hangs) hold up neither the window's thread,
// which asks whether another copy holds the lock, nor the program's end.
TEST(DataFolderLock, AKeeperHeldUpByTheFileSystemHoldsUpNoOne) {
  qarn::test::TempDir dir;
  const std::string data = (dir.path() / "velora").string();
  std::filesystem::create_directory(data);
  // Shared with the keeper, which may outlive the lock.
  struct Hang {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool entered = false;
    bool released = false;
    bool returned = false;
    std::thread::id caller;
  };
  const auto hang = std::make_shared<Hang>();
  auto lock = std::make_unique<DataFolderLock>(data, [hang](int fd, int operation) {
    std::unique_lock guard(hang->mutex);
    // The first call takes the folder; the next, the keeper's, hangs until released.
    if (++hang->calls >= 2 && !hang->released) {
      hang->entered = true;
      hang->caller = std::this_thread::get_id();
      hang->changed.notify_all();
      hang->changed.wait(guard, [&] { return hang->released; });
      hang->returned = true;
      hang->changed.notify_all();
    }
    guard.unlock();
    return ::flock(fd, operation);
  });
  ASSERT_FALSE(lock->HeldElsewhere());
  std::filesystem::rename(data, dir.path() / "moved");
  std::filesystem::create_directory(data);
  {
    std::unique_lock guard(hang->mutex);
    ASSERT_TRUE(hang->changed.wait_for(guard, qarn::test::kDeadline, [&] { return hang->entered; }));
    EXPECT_NE(hang->caller, std::this_thread::get_id());
  }
  const auto release = [&] {
    std::scoped_lock guard(hang->mutex);
    hang->released = true;
    hang->changed.notify_all();
  };
  // The window's question, answered from what the keeper last found.
  auto asked = std::async(std::launch::async, [&] { return lock->HeldElsewhere(); });
  const bool answered = asked.wait_for(qarn::test::kDeadline) == std::future_status::ready;
  if (!answered) {
    release();
  }
  ASSERT_TRUE(answered) << "HeldElsewhere waited for the keeper's file-system call";
  EXPECT_FALSE(asked.get());
  // The end: the keeper is left to end by itself once its call returns.
  auto ended = std::async(std::launch::async, [&] { lock.reset(); });
  const bool endedInTime = ended.wait_for(qarn::test::kDeadline) == std::future_status::ready;
  if (!endedInTime) {
    release();
  }
  ASSERT_TRUE(endedInTime) << "the end waited for the keeper's file-system call";
  {
    std::scoped_lock guard(hang->mutex);
    EXPECT_FALSE(hang->returned);
  }
  release();
  // Once its call returned, the keeper ends, and its state (the lock call's last holder)
  // goes with it: it has let go of both folders.
  EXPECT_TRUE(qarn::test::Eventually([&] { return hang.use_count() == 1; }));
  EXPECT_FALSE(DataFolderLock(data, DataFolderLock::Holder::Install).HeldElsewhere());
  EXPECT_FALSE(DataFolderLock((dir.path() / "moved").string(), DataFolderLock::Holder::Install).HeldElsewhere());
}

}  // namespace
