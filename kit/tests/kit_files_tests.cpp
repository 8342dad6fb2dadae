#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/errors.h"
#include "kit/files.h"
#include "kit/logging.h"
#include "kit/thread_names.h"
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
