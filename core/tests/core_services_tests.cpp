/*
 * Checks the small services that other code relies on for folders, error logging and file saves.
 * The file tests work on real files in a temporary folder of their own, so exact listings and
 * counts can be expected. Two tests change a setting that outlasts them, the thread error log path
 * and the simulated rename failure, and must put it back before they end. The last two cover saves
 * under hard conditions: a file system without the usual calls, and a writer killed partway.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/content_codec.h"
#include "core/directories.h"
#include "core/keep_file.h"
#include "core/make_directory.h"
#include "core/qarn_log_exception.h"
#include "kit/files.h"
#include "kit/logging.h"
#include "testing/killed_copy.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A read before the folder is set throws std::logic_error. An empty path handed back instead would
// make names joined to it resolve against the working directory.
TEST(Directories, ReadsFailClearlyUntilSetAndFollowEachNewShow) {
  Directories dirs;
  EXPECT_THROW(dirs.GetShowDirectory(), std::logic_error);
  EXPECT_THROW(dirs.GetSettingsDirectory(), std::logic_error);

  dirs.SetShowDirectory("/shows/first");
  dirs.SetSettingsDirectory("/settings");
  EXPECT_EQ(dirs.GetShowDirectory(), "/shows/first");
  EXPECT_EQ(dirs.GetSettingsDirectory(), "/settings");

  // Opening another show sets the folders again.
  dirs.SetShowDirectory("/shows/second");
  EXPECT_EQ(dirs.GetShowDirectory(), "/shows/second");

  dirs.SetShowDirectory("");
  EXPECT_THROW(dirs.GetShowDirectory(), std::logic_error);
}

// The result tells whether a folder was made: true for the three missing levels, false when the
// path already leads to a folder, even through a symbolic link.
TEST(MakeDirectoryIfNeeded, CreatesMissingParentsAndLeavesExistingFoldersAlone) {
  qarn::test::TempDir temp;
  const fs::path nested = temp.path() / "data" / "velora" / "show";
  EXPECT_TRUE(qarn::MakeDirectoryIfNeeded(nested));
  EXPECT_TRUE(fs::is_directory(nested));

  // The unnamed stream closes at the end of this statement, so the text is in the file before the
  // next call runs.
  std::ofstream(nested / "keep.txt") << "edits";
  EXPECT_FALSE(qarn::MakeDirectoryIfNeeded(nested));
  EXPECT_TRUE(fs::exists(nested / "keep.txt"));

  fs::create_directory_symlink(nested, temp.path() / "link");
  EXPECT_FALSE(qarn::MakeDirectoryIfNeeded(temp.path() / "link"));
}

TEST(MakeDirectoryIfNeeded, FileInTheWayIsAnErrorAndIsKept) {
  qarn::test::TempDir temp;
  const fs::path file = temp.path() / "settings";
  std::ofstream(file) << "not a folder";

  // Three failures follow: the path itself is a file, a parent of it is a file, and the path is
  // empty.
  EXPECT_THROW(qarn::MakeDirectoryIfNeeded(file), fs::filesystem_error);
  EXPECT_THROW(qarn::MakeDirectoryIfNeeded(file / "below"), fs::filesystem_error);
  EXPECT_THROW(qarn::MakeDirectoryIfNeeded(fs::path()), fs::filesystem_error);
  // Reading the text back shows that the file was neither replaced nor truncated.
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
}

TEST(QarnLogException, LogsTextPlaceAndThreadToConsoleAndThreadErrorFile) {
  qarn::test::TempDir temp;
  const std::string logFile = temp.File("qarn.threaderr");
  // Kept so the path can be restored below; otherwise later errors would be logged to a file in
  // this test's temporary folder.
  const std::string previous = kit::GetThreadExceptionLogPath();
  kit::SetThreadExceptionLogPath(logFile);
  qarn::test::LogCapture log;

  QarnLogException("buffer underrun", "midi\\Sources\\midi_queue_thread", 122);
  try {
    throw std::runtime_error("cannot open port");
  } catch (...) {
    // Must be called inside the catch block, where the exception being handled can still be
    // fetched.
    QarnLogCurrentException("midi/win32/midi_input_win32", 49);
  }
  try {
    // An int has no what() text, so the log falls back to "Unknown exception."
    throw 7;
  } catch (...) {
    QarnLogCurrentException("midi\\Sources\\mtc_thread", 61);
  }
  kit::SetThreadExceptionLogPath(previous);

  EXPECT_EQ(log.Count("buffer underrun"), 1u);
  // The place is logged as it was passed, with backslashes or slashes, followed by the line
  // number.
  EXPECT_EQ(log.Count("midi\\Sources\\midi_queue_thread line 122"), 1u);
  EXPECT_EQ(log.Count("midi/win32/midi_input_win32 line 49: cannot open port"), 1u);
  EXPECT_EQ(log.Count("midi\\Sources\\mtc_thread line 61: Unknown exception."), 1u);
  std::ifstream in(logFile);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(file.find("buffer underrun"), std::string::npos);
  EXPECT_NE(file.find("cannot open port"), std::string::npos);
  EXPECT_NE(file.find("Unknown exception."), std::string::npos);
}

// Where the file system has neither a rename that refuses to replace nor hard links,
// a save under a new name and a kept copy still work, and still never replace a file.
TEST(ExclusiveNames, SavesAndKeptCopiesWorkWithoutRenameOrLink) {
  auto read = [](const std::string& path) { return kit::ReadWholeFile(path, 1024); };
  // Systems report a missing feature in different ways. On Linux, for example, link() gives EPERM
  // where hard links are not supported, and renameat2() gives EINVAL for a flag the file system
  // lacks. Each code gets a fresh folder, so the file count at the end of the loop holds for every
  // pass.
  for (const int error : {EINVAL, EPERM, ENOSYS, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    kit::SimulateNoRenameOrLinkForTesting(error);
    qarn::test::TempDir dir;
    const std::string log = dir.File("show_1.2.logdata");
    EXPECT_TRUE(qarn::core::WriteNewFileAtomically(log, "saved"));
    // False means the name was taken, and the next check shows the first text is still there.
    EXPECT_FALSE(qarn::core::WriteNewFileAtomically(log, "again"));
    EXPECT_EQ(read(log), "saved");

    // The first kept copy takes the plain suffix and the next one is numbered from 2. With the log
    // itself that makes the three files counted below.
    EXPECT_EQ(qarn::core::KeepFileBeside(log, "unreadable"), log + ".unreadable");
    EXPECT_EQ(qarn::core::KeepFileBeside(log, "unreadable"), log + ".unreadable.2");
    EXPECT_EQ(read(log + ".unreadable"), "saved");
    EXPECT_EQ(read(log + ".unreadable.2"), "saved");
    EXPECT_EQ(read(log), "saved");
    // Nothing else is left behind: no temporary files, no partial copies.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 3);
  }
  // Zero ends the simulation; without it later tests would still run with the last error of the
  // loop.
  kit::SimulateNoRenameOrLinkForTesting(0);
}

// A save killed while it wrote its temporary file left it beside the name it was for;
// the next start removes it and says so in the log, and lists once what it cannot know
// to be a dead writer's (a temporary file an earlier program named with a pid alone).
// A folder taken over later (listLeft false) removes what died since and lists nothing.
TEST(KilledWrites, ASaveCutOffWhileItWroteLeavesNothingAfterTheNextStart) {
  qarn::test::TempDir dir;
  const std::string log = dir.File("show-1.1.logdata");
  // Longer than the 1000 bytes at which the writer is killed, so the save is cut off with 3096
  // bytes unwritten.
  const std::string bytes(4096, 'x');
  ASSERT_GT(qarn::test::KillWriterMidway([&] { qarn::core::WriteNewFileAtomically(log, bytes); }, 1000), 0);
  std::vector<std::string> left = kit::listdir(dir.str());
  ASSERT_EQ(left.size(), 1u);
  // The name is remembered because the log line checked below must give it in full.
  const std::string cut = left.front();
  EXPECT_TRUE(cut.starts_with(".show-1.1.logdata.") && cut.ends_with(".tmp")) << cut;
  EXPECT_EQ(fs::file_size(dir.File(cut)), 1000u);
  // Process ids are reused, so the id in this name cannot prove that its writer is dead. The file
  // must be reported and left in place.
  const std::string older = ".show-1.1.logdata.4242.0.tmp";
  std::ofstream(dir.File(older)) << "x";

  const qarn::core::KilledWritesSettled settled = qarn::core::SettleKilledWritesIn(dir.str(), true);
  EXPECT_EQ(settled.putBack, std::vector<std::string>{});
  // The removal is logged first and the files left second; the size is asserted because both
  // entries are indexed.
  ASSERT_EQ(settled.log.size(), 2u);
  EXPECT_EQ(settled.log[0], "Removed from " + dir.str() +
                                " the temporary files of saves that were cut off (never saved): " + cut + ".");
  EXPECT_TRUE(settled.log[1].starts_with("Left in " + dir.str() + ": temporary files of earlier saves"))
      << settled.log[1];
  EXPECT_TRUE(settled.log[1].ends_with(": " + older + ".")) << settled.log[1];
  EXPECT_EQ(kit::listdir(dir.str()), std::vector<std::string>{older});
  // The final name never appeared, so a cut-off save cannot be mistaken for a finished one.
  EXPECT_FALSE(fs::exists(log));

  ASSERT_GT(qarn::test::KillWriterMidway([&] { qarn::core::WriteNewFileAtomically(log, bytes); }, 1000), 0);
  const qarn::core::KilledWritesSettled again = qarn::core::SettleKilledWritesIn(dir.str(), false);
  // One line only: the new leftover is removed, while the older file is still there but no longer
  // mentioned.
  ASSERT_EQ(again.log.size(), 1u);
  EXPECT_TRUE(again.log[0].starts_with("Removed from ")) << again.log[0];
  EXPECT_EQ(kit::listdir(dir.str()), std::vector<std::string>{older});
}

}  // namespace
