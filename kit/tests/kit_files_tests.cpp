#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/errors.h"
#include "kit/files.h"
#include "kit/logging.h"
#include "kit/thread_names.h"
#include "testing/bounded_call.h"
#include "testing/killed_copy.h"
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

// The regular files of a folder and what each holds.
std::map<std::string, std::string> Contents(const qarn::test::TempDir& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : kit::listdir(dir.str()))
    contents[name] = kit::ReadWholeFile(dir.File(name), 1000);
  return contents;
}

// Names are made the last way (created exclusively and filled) for the test's time.
struct OnlyFillingNames {
  OnlyFillingNames() { kit::SimulateNoRenameOrLinkForTesting(EINVAL); }
  ~OnlyFillingNames() { kit::SimulateNoRenameOrLinkForTesting(0); }
};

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
    EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{"new", "the new bytes"}}));
    struct stat info {};
    ASSERT_EQ(::stat(to.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A name that is taken leaves the file where the caller has it.
    std::ofstream(from) << "other bytes";
    EXPECT_EQ(kit::TakeNameExclusively(from, to), EEXIST);
    EXPECT_EQ(Contents(dir),
              (std::map<std::string, std::string>{{".new.tmp", "other bytes"}, {"new", "the new bytes"}}));
    EXPECT_EQ(kit::TakeNameExclusively(dir.File("absent"), dir.File("other")), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir.File("other")));
  }
  kit::SimulateNoRenameOrLinkForTesting(0);
}

// A writer killed while the last way filled the name leaves it short beside its whole
// file, named as copying into it. At the next look at the folder, or when a writer finds
// the name taken, the whole file goes back under the name, also when the name was left
// empty or not made yet; a name already whole only loses the leftover. Where the name
// holds anything else, or the writer is not certainly gone (another machine or pid
// namespace, or a pid that runs), every file stays.
TEST(TakeNameExclusively, ACopyKilledMidwayIsPutBackUnderItsName) {
  OnlyFillingNames filling;
  qarn::test::TempDir dir;
  const std::string whole = "the new bytes";
  std::ofstream(dir.File(".short.0.tmp")) << whole;
  ASSERT_GT(qarn::test::KillCopyMidway(dir.File(".short.0.tmp"), dir.File("short"), 6), 0);
  const std::map<std::string, std::string> left = Contents(dir);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left.at("short"), "the ne");
  const std::string mark = left.begin()->first;  // ".short.<writer>.<pid>.<n>.copying"
  ASSERT_TRUE(mark.starts_with(".short.") && mark.ends_with(".copying")) << mark;
  EXPECT_EQ(left.at(mark), whole);

  // The same leftover beside other names, and as other writers leave it.
  const std::string tail = mark.substr(std::string(".short").size());
  const std::size_t pidAt = tail.find('.', 1) + 1;
  const std::string writer = tail.substr(1, pidAt - 2);
  ASSERT_TRUE(writer.size() > 33 && writer[32] == '-') << writer;  // "<boot id>-<pid namespace>"
  const std::string otherBoot = (writer[0] == '0' ? "1" : "0") + writer.substr(1);
  const std::string otherSpace = writer.substr(0, 33) + "1";
  const std::string afterPid = tail.substr(tail.find('.', pidAt));
  const std::string running = std::to_string(::getppid());
  struct Case {
    std::string name;
    const char* held;  // nullptr: no file
    std::string tail;  // empty: no leftover
  };
  const Case cases[] = {
      {"empty", "", tail},
      {"unmade", nullptr, tail},
      {"done", "the new bytes", tail},
      {"other", "something else", tail},
      {"far", "the ne", "." + otherBoot + tail.substr(pidAt - 1)},
      {"space", "the ne", "." + otherSpace + tail.substr(pidAt - 1)},
      {"running", "the ne", "." + writer + "." + running + afterPid},
      {"next", "the ne", tail},
      // A leftover goes to its own name only, whether that name begins another or ends it.
      {"song.log", "the ne", ""},
      {"song.log2", nullptr, tail},
      {"x.log2", "the ne", ""},
      {"x.log", nullptr, tail},
  };
  for (const Case& c : cases) {
    if (c.held != nullptr)
      std::ofstream(dir.File(c.name)) << c.held;
    if (!c.tail.empty())
      std::ofstream(dir.File("." + c.name + c.tail)) << whole;
  }
  std::ofstream(dir.File(".next.mine.tmp")) << "other bytes";
  EXPECT_EQ(kit::TakeNameExclusively(dir.File(".next.mine.tmp"), dir.File("next")), EEXIST);
  EXPECT_EQ(kit::PutBackInterruptedCopies(dir.str()),
            (std::vector<std::string>{"empty", "short", "song.log2", "unmade", "x.log"}));

  std::map<std::string, std::string> expected{
      {"short", whole},
      {"empty", whole},
      {"unmade", whole},
      {"done", whole},
      {"other", "something else"},
      {".other" + tail, whole},
      {"far", "the ne"},
      {".far" + cases[4].tail, whole},
      {"space", "the ne"},
      {".space" + cases[5].tail, whole},
      {"running", "the ne"},
      {".running" + cases[6].tail, whole},
      {"next", whole},
      {".next.mine.tmp", "other bytes"},
      {"song.log", "the ne"},
      {"song.log2", whole},
      {"x.log2", "the ne"},
      {"x.log", whole},
  };
  EXPECT_EQ(Contents(dir), expected);
}

// A writer killed midway leaves its temporary files, named so that it can be known:
// once it is certainly gone they go (a write that never finished was never told saved),
// unless the name they were for holds a start of their bytes (a copy filled from one may
// have been cut off: it may be the only whole file). Those of a write that may still run
// (this process's) are passed over unsaid; those whose writer cannot be known (named
// with a pid alone by earlier programs, or of another boot or machine) are listed and
// stay. A gone writer's private folder (named as its temporary files are) goes with the
// files in it; one holding anything else stays, listed. Nothing else but a file is touched.
TEST(SettleKilledWrites, TemporaryFilesOfGoneWritersGoAndTheRestAreListed) {
  qarn::test::TempDir dir;
  const std::string whole = "the new bytes";
  const pid_t gone = qarn::test::KillWriterMidway(
      [&] {
        for (const char* name : {"absent", "old", "short", "same"})
          std::ofstream(kit::TemporaryFileName(dir.File(name), 0)) << whole;
        ::mkdir(kit::TemporaryFileName(dir.File("folder"), 0).c_str(), 0700);
        std::ofstream(kit::TemporaryFileName(dir.File("folder"), 0) + "/copy.ini") << whole;
        ::mkdir(kit::TemporaryFileName(dir.File("nested"), 0).c_str(), 0700);
        ::mkdir((kit::TemporaryFileName(dir.File("nested"), 0) + "/inside").c_str(), 0700);
        std::ofstream(kit::TemporaryFileName(dir.File("cut"), 0)) << whole << " and more";
      },
      whole.size());
  ASSERT_GT(gone, 0);
  // The names the gone writer gave, from the ones this process gives.
  const std::string me = "." + std::to_string(::getpid()) + ".0.tmp";
  const auto of = [&](const std::string& name) {
    std::string entry = std::filesystem::path(kit::TemporaryFileName(dir.File(name), 0)).filename().string();
    EXPECT_TRUE(entry.ends_with(me)) << entry;
    return entry.substr(0, entry.size() - me.size()) + "." + std::to_string(gone) + ".0.tmp";
  };
  std::string far = of("far");
  const std::size_t writerAt = std::string(".far.").size();
  ASSERT_TRUE(far.size() > writerAt + 33 && far[writerAt + 32] == '-') << far;  // "<boot id>-<pid namespace>"
  far[writerAt] = far[writerAt] == '0' ? '1' : '0';
  const std::string older = ".older." + std::to_string(gone) + ".0.tmp";
  const std::string mine = kit::TemporaryFileName(dir.File("mine"), 0);
  std::ofstream(dir.File("old")) << "older bytes";
  std::ofstream(dir.File("short")) << "the ne";
  std::ofstream(dir.File("same")) << whole;
  std::ofstream(mine) << "the ne";
  std::ofstream(dir.File(far)) << whole;
  std::ofstream(dir.File(older)) << whole;
  ASSERT_EQ(std::filesystem::file_size(dir.File(of("cut"))), whole.size());

  const kit::KilledWrites found = kit::SettleKilledWrites(dir.str());
  EXPECT_EQ(found.putBack, std::vector<std::string>{});
  EXPECT_EQ(found.removed, (std::vector<std::string>{of("absent"), of("cut"), of("folder"), of("old"), of("same")}));
  EXPECT_EQ(found.left, (std::vector<std::string>{far, of("nested"), older, of("short")}));
  EXPECT_FALSE(std::filesystem::exists(dir.File(of("folder"))));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File(of("nested")) + "/inside"));
  std::filesystem::remove_all(dir.File(of("nested")));
  EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{far, whole},
                                                               {older, whole},
                                                               {of("short"), whole},
                                                               {std::filesystem::path(mine).filename().string(), "the ne"},
                                                               {"old", "older bytes"},
                                                               {"same", whole},
                                                               {"short", "the ne"}}));
}

// Whether a mark names another writer that may still run, as a start asks before it
// offers what that writer keeps: a child that runs, and one killed but not yet reaped
// (a zombie runs nothing); this process, a reaped child, an earlier boot and a text of
// another form do not; a writer of another pid namespace of this boot may (its pids say
// nothing here).
TEST(OtherWriterMayRun, OnlyAnotherProcessThatHasNotEnded) {
  const std::string own = kit::OwnWriterMark();
  const std::string me = std::to_string(::getpid());
  ASSERT_TRUE(own.ends_with(me)) << own;
  ASSERT_TRUE(kit::IsWriterMark(own)) << own;
  const std::string identity = own.substr(0, own.size() - me.size());  // "<boot id>-<namespace>." or ""
  const auto mark = [&](pid_t pid) { return identity + std::to_string(pid); };

  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t running = ::fork();
  if (running == 0) {
    ::close(pipe[1]);
    char byte;
    [[maybe_unused]] const ssize_t got = ::read(pipe[0], &byte, 1);
    ::_exit(0);
  }
  ASSERT_GT(running, 0);
  const pid_t killed = ::fork();
  if (killed == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(killed, 0);
  ::kill(killed, SIGKILL);
  // Killed, not reaped: a zombie until waited for.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(killed), &info, WEXITED | WNOWAIT), 0);

  EXPECT_FALSE(kit::OtherWriterMayRun(own));
  EXPECT_TRUE(kit::OtherWriterMayRun(mark(running)));
  EXPECT_TRUE(kit::OtherWriterMayRun(std::to_string(running)));
  EXPECT_FALSE(kit::OtherWriterMayRun(mark(killed)));
  ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
  EXPECT_FALSE(kit::OtherWriterMayRun(mark(killed)));
  EXPECT_FALSE(kit::OtherWriterMayRun(std::to_string(killed)));
  if (!identity.empty()) {
    std::string earlierBoot = mark(running);
    earlierBoot[0] = earlierBoot[0] == '0' ? '1' : '0';
    EXPECT_FALSE(kit::OtherWriterMayRun(earlierBoot));
    // The same boot, another pid namespace.
    const std::string elsewhere = identity.substr(0, 33) + "1." + std::to_string(killed);
    EXPECT_TRUE(kit::IsWriterMark(elsewhere)) << elsewhere;
    EXPECT_TRUE(kit::OtherWriterMayRun(elsewhere));
  }
  for (const char* text : {"", "x", "12a", "abc.12", "0"}) {
    EXPECT_FALSE(kit::IsWriterMark(text)) << text;
    EXPECT_FALSE(kit::OtherWriterMayRun(text)) << text;
  }
  ::close(pipe[1]);
  ::close(pipe[0]);
  ASSERT_EQ(::waitpid(running, nullptr, 0), running);
  EXPECT_FALSE(kit::OtherWriterMayRun(mark(running)));
}

// Leftovers that are no killed copy into the name stay, and a writer of the name finds it
// taken: a temporary file named only with a pid (as older programs left beside a short
// name), whose writer may run on another machine where a folder is shared, and which may
// as well be a temporary file cut off while it was written; one of another name, whether
// the name begins it or ends it; one of a writer that runs.
TEST(TakeNameExclusively, LeftoversThatAreNoKilledCopyIntoTheNameStay) {
  OnlyFillingNames filling;
  const pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string g = std::to_string(gone);
  struct Case {
    std::string name;
    std::string held;
    std::string leftover;
  };
  const Case cases[] = {
      {"old", "the ne", ".old." + g + ".0.tmp"},
      {"empty", "", ".empty." + g + ".0.tmp"},
      {"song", "the ne", ".song." + g + "." + g + ".0.tmp"},  // of "song.<pid>"
      {"blank", "", ".blank." + g + "." + g + ".0.tmp"},
      {"song.log", "the ne", ".song.log2." + g + ".0.tmp"},
      {"song.log2", "the ne", ".song.log." + g + ".0.tmp"},
      {"running", "the ne", ".running." + std::to_string(::getppid()) + ".0.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qarn::test::TempDir dir;
    std::ofstream(dir.File(c.name)) << c.held;
    std::ofstream(dir.File(c.leftover)) << "the new bytes";
    std::ofstream(dir.File(".mine")) << "other bytes";
    EXPECT_EQ(kit::TakeNameExclusively(dir.File(".mine"), dir.File(c.name)), EEXIST);
    EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{
                                 {c.name, c.held}, {c.leftover, "the new bytes"}, {".mine", "other bytes"}}));
  }
}
