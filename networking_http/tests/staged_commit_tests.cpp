// The commit of a show download's staged files, with a rename that fails at each
// step in turn: the folder is either wholly new or exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "network_test_support.h"
#include "networking_http/staged_commit.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qarn_download::CommitStagedFiles;
using qarn_download::StagedFile;
using Bytes = std::vector<uint8_t>;

std::map<std::string, Bytes> Contents(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? qarn::test::ReadBytes(entry.path()) : Bytes{'/'};
  return files;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Two old files being replaced and one new file, staged beside their targets.
struct Fixture {
  qarn::test::TempDir dir;
  std::vector<StagedFile> files;

  Fixture() {
    for (const std::string name : {"log", "art"})
      qarn::test::WriteBytes(dir.path() / name, Text("old " + name));
    for (const std::string name : {"log", "art", "song"}) {
      const fs::path stored = dir.path() / ("." + name + ".download.tmp");
      qarn::test::WriteBytes(stored, Text("new " + name));
      files.push_back({stored, dir.path() / name});
    }
  }
};

TEST(StagedCommit, ARenameFailingAtAnyStepLeavesTheOldFilesAndNothingOfTheNew) {
  // Five renames in all: two old files aside, three new ones into place.
  for (int failing = 1; failing <= 5; ++failing) {
    SCOPED_TRACE(failing);
    Fixture f;
    const auto before = Contents(f.dir.path());
    int calls = 0;
    bool finished = false;
    const auto rename = [&](const fs::path& from, const fs::path& to) {
      if (++calls == failing)
        throw fs::filesystem_error("injected", from, to, std::make_error_code(std::errc::io_error));
      fs::rename(from, to);
    };
    EXPECT_THROW(CommitStagedFiles(
                     f.files, [&] { finished = true; }, rename),
                 fs::filesystem_error);
    EXPECT_FALSE(finished);  // the key is never written beside a partial set
    EXPECT_EQ(Contents(f.dir.path()), before);
  }
}

TEST(StagedCommit, AFailingLastStepUndoesEveryRename) {
  Fixture f;
  const auto before = Contents(f.dir.path());
  EXPECT_THROW(CommitStagedFiles(f.files, [] { throw std::runtime_error("key file not written"); }),
               std::runtime_error);
  EXPECT_EQ(Contents(f.dir.path()), before);
}

TEST(StagedCommit, ASuccessPutsEveryFileInPlaceBeforeTheLastStepAndKeepsNoOldCopy) {
  Fixture f;
  std::map<std::string, Bytes> atFinish;
  CommitStagedFiles(f.files, [&] { atFinish = Contents(f.dir.path()); });
  const std::map<std::string, Bytes> expected = {
      {"log", Text("new log")}, {"art", Text("new art")}, {"song", Text("new song")}};
  EXPECT_EQ(Contents(f.dir.path()), expected);
  // When the last step runs, every new file is in place (old ones only aside).
  for (const auto& [name, content] : expected)
    EXPECT_EQ(atFinish.at(name), content) << name;
}

TEST(StagedCommit, AFolderWhereAFileGoesFailsAndUndoesWhatWasDone) {
  Fixture f;
  fs::create_directories(f.dir.path() / "song" / "inside");
  const auto before = Contents(f.dir.path());
  EXPECT_THROW(CommitStagedFiles(f.files, {}), fs::filesystem_error);
  EXPECT_EQ(Contents(f.dir.path()), before);
  EXPECT_TRUE(fs::is_directory(f.dir.path() / "song" / "inside"));
}

}  // namespace
