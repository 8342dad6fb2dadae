#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/errors.h"
#include "kit/files.h"
#include "kit/logging.h"
#include "kit/thread_names.h"
#include "testing/bounded_call.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

TEST(Listdir, NamesSortedWithoutPaths) {
  qarn::test::TempDir dir;
  for (const char* name : {"b.logdata", "a.showdata", "Z", "data"}) {
    std::ofstream(dir.File(name)) << "x";
  }
  EXPECT_EQ(kit::listdir(dir.str()), (std::vector<std::string>{"Z", "a.showdata", "b.logdata", "data"}));
}

TEST(Listdir, MissingDirectoryIsAnIoError) {
  qarn::test::TempDir dir;
  EXPECT_THROW(kit::listdir(dir.File("absent")), kit::IoError);
}

TEST(ThreadExceptionLog, AppendsWithThreadNameAndPlace) {
  qarn::test::TempDir dir;
  qarn::test::LogCapture capture;
  const std::string path = dir.File("qarn.threaderr");
  kit::SetThreadExceptionLogPath(path);
  std::thread worker([] {
    kit::threadNames.SetNameOfCurrentThread("run_load_streams");
    kit::LogException("stream 3 missing", "midi/streams.cpp", 88);
  });
  worker.join();
  kit::LogException("second", "x.cpp", 1);
  kit::SetThreadExceptionLogPath("");

  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("\"run_load_streams\" at midi/streams.cpp line 88: stream 3 missing"), std::string::npos);
  EXPECT_NE(text.str().find("second"), std::string::npos);
  EXPECT_TRUE(capture.Contains("stream 3 missing"));
}

TEST(ThreadExceptionLog, UnwritablePathDoesNotThrow) {
  qarn::test::LogCapture capture;
  kit::SetThreadExceptionLogPath("/nonexistent-dir/qarn.threaderr");
  EXPECT_NO_THROW(kit::LogException("lost file", "x.cpp", 1));
  kit::SetThreadExceptionLogPath("");
  EXPECT_TRUE(capture.Contains("lost file"));
}

TEST(LogFilter, AttemptsOnlyWhenVerboseOrForced) {
  qarn::test::LogCapture capture;
  kit::SetVerboseLogging(false);
  kit::LogFilter(kit::LogAttempt, "opening Ogg Vorbis stream");
  EXPECT_TRUE(capture.Lines().empty());
  kit::LogFilter(kit::LogSuccess, "out.cpp", 7, "timeSetEvent", true);
  kit::SetVerboseLogging(true);
  kit::LogFilter(kit::LogAttempt, "opening Ogg Vorbis stream");
  kit::SetVerboseLogging(false);
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Succeeded timeSetEvent (out.cpp line 7)");
  EXPECT_EQ(lines[1], "Attempting opening Ogg Vorbis stream");
}

}  // namespace

namespace {

std::string Refusal(const std::string& path, std::uint64_t limit, const std::atomic<bool>* cancel = nullptr) {
  try {
    kit::ReadWholeFile(path, limit, cancel);
  } catch (const kit::IoError& error) {
    return error.what();
  }
  return "read";
}

// Whatever lies in a file's place, the read ends at once, with a line naming the
// file, before anything past the limit is held in memory.
TEST(ReadWholeFile, RefusesDevicesFifosAndFilesPastTheLimit) {
  qarn::test::TempDir dir;
  const std::string exact = dir.File("exact");
  std::ofstream(exact) << std::string(100, 'x');
  const std::string endless = dir.File("endless");
  qarn::test::LinkToEndless(endless);
  const std::string sparse = dir.File("sparse");
  qarn::test::MakeSparse(sparse, qarn::test::kThreeGiB);
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::uint64_t limit;
    std::string result;
  };
  for (const Case& c : std::vector<Case>{
           {exact, 100, "read"},
           {exact, 99, "Cannot read " + exact + ": larger than 99 bytes."},
           {endless, 1 << 20, "Cannot read " + endless + ": not a regular file."},
           {sparse, 1 << 20, "Cannot read " + sparse + ": larger than 1048576 bytes."},
           {fifo, 1 << 20, "Cannot read " + fifo + ": not a regular file."},
           {dir.str(), 1 << 20, "Cannot read " + dir.str() + ": not a regular file."},
           {dir.File("absent"), 1 << 20, "Cannot open " + dir.File("absent") + ": No such file or directory."},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(qarn::test::BoundedCall("reading", [&] { return Refusal(c.path, c.limit); }), c.result);
  }
  EXPECT_EQ(kit::ReadWholeFile(exact, 100), std::string(100, 'x'));
}

TEST(ReadWholeFile, StopsWhenCancelled) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("file");
  std::ofstream(path) << "content";
  std::atomic<bool> cancel{true};
  EXPECT_EQ(Refusal(path, 100, &cancel), "Reading " + path + " was cancelled.");
  cancel = false;
  EXPECT_EQ(kit::ReadWholeFile(path, 100, &cancel), "content");
}

}  // namespace

// On a file system with neither a rename that refuses to replace nor hard links, a name
// is still taken in one step (made exclusively, then filled), and never over a file.
TEST(TakeNameExclusively, FallsBackToCreatingTheNameWhereRenameAndLinkAreMissing) {
  for (const int error : {0, EINVAL, EPERM, ENOSYS, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    kit::SimulateNoRenameOrLinkForTesting(error);
    qarn::test::TempDir dir;
    const std::string from = dir.File(".new.tmp");
    const std::string to = dir.File("new");
    std::ofstream(from) << "the new bytes";
    ASSERT_EQ(::chmod(from.c_str(), 0600), 0);
    EXPECT_EQ(kit::TakeNameExclusively(from, to), 0);
    EXPECT_EQ(kit::ReadWholeFile(to, 100), "the new bytes");
    struct stat info {};
    ASSERT_EQ(::stat(to.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::ofstream(from) << "other bytes";
    EXPECT_EQ(kit::TakeNameExclusively(from, to), EEXIST);
    EXPECT_EQ(kit::ReadWholeFile(to, 100), "the new bytes");
    EXPECT_EQ(kit::TakeNameExclusively(dir.File("absent"), dir.File("other")), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir.File("other")));
  }
  kit::SimulateNoRenameOrLinkForTesting(0);
}

// A process killed while the last way filled the name leaves it short beside its whole
// temporary file. The next writer of that name keeps the whole file as
// "<name>.interrupted", clears what was left and takes the name; a copy that was whole
// stays, and only its leftover source goes. A running writer's files are not touched.
TEST(TakeNameExclusively, ANameLeftShortByAKilledCopyIsSetAsideAndTaken) {
  kit::SimulateNoRenameOrLinkForTesting(EINVAL);
  const pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  qarn::test::TempDir dir;
  const auto left = [&](const std::string& name, pid_t writer) {
    return dir.File("." + name + "." + std::to_string(writer) + ".0.tmp");
  };
  std::ofstream(dir.File("short")) << "the ne";
  std::ofstream(left("short", gone)) << "the new bytes";
  std::ofstream(dir.File("whole")) << "the new bytes";
  std::ofstream(left("whole", gone)) << "the new bytes";
  std::ofstream(dir.File("running")) << "the ne";
  std::ofstream(left("running", ::getppid())) << "the new bytes";
  for (const char* name : {"short", "whole", "running"}) {
    const std::string from = dir.File(std::string(".") + name + ".mine.tmp");
    std::ofstream(from) << "other bytes";
    SCOPED_TRACE(name);
    EXPECT_EQ(kit::TakeNameExclusively(from, dir.File(name)), std::string(name) == "short" ? 0 : EEXIST);
  }
  EXPECT_EQ(kit::ReadWholeFile(dir.File("short"), 100), "other bytes");
  EXPECT_EQ(kit::ReadWholeFile(dir.File("short.interrupted"), 100), "the new bytes");
  EXPECT_FALSE(std::filesystem::exists(left("short", gone)));
  EXPECT_EQ(kit::ReadWholeFile(dir.File("whole"), 100), "the new bytes");
  EXPECT_FALSE(std::filesystem::exists(left("whole", gone)));
  EXPECT_EQ(kit::ReadWholeFile(dir.File("running"), 100), "the ne");
  EXPECT_TRUE(std::filesystem::exists(left("running", ::getppid())));
  kit::SimulateNoRenameOrLinkForTesting(0);
}
