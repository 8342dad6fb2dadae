// Which copy of the program edits a data folder's shows: the first holds the folder's
// lock; another learns that it is held; a copy that ends in any way lets go.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // The file stays behind and blocks nobody.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / DataFolderLock::kFileName));
  DataFolderLock third(dir.str());
  EXPECT_TRUE(third.HeldElsewhere());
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

// A folder where no lock file can be made tells nothing about other copies.
TEST(DataFolderLock, NoFolderIsNoOtherCopy) {
  qarn::test::TempDir dir;
  DataFolderLock lock((dir.path() / "missing").string());
  EXPECT_FALSE(lock.HeldElsewhere());
}

}  // namespace
