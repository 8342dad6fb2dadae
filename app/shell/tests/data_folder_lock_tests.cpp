// Which copy of the program edits a data folder's shows: the first holds the folder's
// lock; another learns that it is held; a copy that ends in any way lets go.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/shell/data_folder_lock.h"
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
  EXPECT_FALSE(second.HeldElsewhere());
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
    const char* problem;  // a part of the told failure; empty: none
  };
  for (const Case& c : {
           Case{"taken", 0, false, ""},
           Case{"held by another process", EWOULDBLOCK, true, ""},
           Case{"no locks on a network folder", ENOLCK, false, "(No locks available)"},
           Case{"locks not supported", EOPNOTSUPP, false, "(Operation not supported)"},
           Case{"bad descriptor", EBADF, false, "(Bad file descriptor)"},
           Case{"invalid", EINVAL, false, "(Invalid argument)"},
       }) {
    SCOPED_TRACE(c.name);
    qarn::test::TempDir dir;
    int calls = 0;
    DataFolderLock lock(dir.str(), [&](int, int) {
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
      EXPECT_EQ(calls, 2) << "a failed lock is not tried again";
    }
  }
}

// A folder that cannot be opened tells nothing about other copies, and says why.
TEST(DataFolderLock, NoFolderIsNoOtherCopy) {
  qarn::test::TempDir dir;
  DataFolderLock lock((dir.path() / "missing").string());
  EXPECT_FALSE(lock.HeldElsewhere());
  EXPECT_NE(lock.Problem().find("(No such file or directory)"), std::string::npos) << lock.Problem();
}

}  // namespace
