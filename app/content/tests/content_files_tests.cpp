// Change-log files of a show folder (versions in names, the next shared version, the
// newest log, pruning, listing), the show server's credentials file and the start-up
// notice: tables over small temporary folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/content/change_log_files.h"
#include "app/content/startup_download.h"
#include "app/shell/current_show_record.h"
#include "core/change_log.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/file_system_faults.h"
#include "testing/temp_dir.h"

namespace qarn::content {
namespace {

namespace fs = std::filesystem;

// The temporary stream is flushed and closed at the end of the statement, so the text is on disk
// when the next line runs. An existing file is truncated, not appended to.
void Touch(const fs::path& path, const std::string& text = "x") { std::ofstream(path, std::ios::binary) << text; }

// Gives a missing version a text of its own, so the tables can hold "none" beside real versions
// and a mismatch prints readably.
std::string VersionText(const std::optional<cmn::FileVersion>& version) {
  return version ? version->GetAsString() : "none";
}

// The next shared version is one major above the highest on either side, with minor 0: servers 1,
// 4, 2 give 5.0, and a local 7.2 above server 6 gives 8.0. A major of 255 on either side must give
// no version at all, because one more would wrap an 8-bit number to 0 and rank below what is
// already shared.
TEST(ChangeLogFilesTest, ShareNumberingStaysAboveServerAndLocalAndNeverWraps) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> server;
    std::optional<cmn::FileVersion> local;
    const char* next;
  } cases[] = {
      {"server 1.0, 4.2, 2.7", {1, 4, 2}, std::nullopt, "5.0"},
      {"nothing on either side", {}, std::nullopt, "1.0"},
      {"a local 0.3 only", {}, cmn::FileVersion(0, 3), "1.0"},
      {"local 7.2 above server 6.x", {6}, cmn::FileVersion(7, 2), "8.0"},
      {"server above local", {9}, cmn::FileVersion(3, 0), "10.0"},
      {"server at 255", {255}, std::nullopt, "none"},
      {"local at 255", {3}, cmn::FileVersion(255, 0), "none"},
      {"254 is the last that fits", {254}, std::nullopt, "255.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VersionText(NextShareVersion(c.server, c.local)), c.next);
  }
}

// The names 300.1 and a.b must not count as versions, or 300.1 would beat 11.1. The winner is made
// neither first nor last, so a pick by order of creation would show.
TEST(ChangeLogFilesTest, TheNewestLogAndAVersionsFileAreFoundInListingOrder) {
  test::TempDir folder;
  for (const char* name : {"A-2.3.logdata", "A-2.10.logdata", "A-300.1.logdata", "A-a.b.logdata", "X-11.1.logdata",
                           "B-1.1.logdata", "notes.txt"}) {
    Touch(folder.path() / name);
  }
  fs::create_directory(folder.path() / "Z-99.0.logdata");  // a folder is no log
  EXPECT_EQ(VersionText(LatestLocalVersion(folder.str())), "11.1");
  EXPECT_EQ(LatestLocalLogFileName(folder.str()), "X-11.1.logdata");
  // "1.1" never picks.
  EXPECT_EQ(LocalLogFileNameForVersion(folder.str(), "1.1"), "B-1.1.logdata");
  // A well-formed version that no file carries gives an empty name, not the nearest file.
  EXPECT_EQ(LocalLogFileNameForVersion(folder.str(), "7.7"), "");
  // Of two files with the highest version, the later in byte order, whatever was made first.
  Touch(folder.path() / "Y-11.1.logdata");
  // Made after Y but before it in byte order, so picking the most recently made file would fail
  // here.
  Touch(folder.path() / "W-11.1.logdata");
  EXPECT_EQ(LatestLocalLogFileName(folder.str()), "Y-11.1.logdata");

  test::TempDir empty;
  EXPECT_EQ(VersionText(LatestLocalVersion(empty.str())), "none");
  EXPECT_EQ(LatestLocalLogFileName(empty.str()), "");
}

// The file clock's time `ns` nanoseconds from its epoch.
fs::file_time_type FileTime(std::int64_t ns) { return fs::file_time_type(std::chrono::nanoseconds(ns)); }

TEST(ChangeLogFilesTest, PruningKeepsTheNewestFileOfEachVersionAcrossA32BitWrap) {
  // The old reckoning: the clock's count divided by 10,000,000 as 32 bits, which on this
  // clock (nanoseconds) wraps every 497 days. T is half a second before such a wrap, so
  // T + 1 s would read as far older.
  const std::int64_t now = fs::file_time_type::clock::now().time_since_epoch().count();
  // The number of distinct values of a 32-bit count; one full turn takes this many steps of 10 ms.
  const std::int64_t span = std::int64_t{1} << 32;
  std::int64_t k = (now / 10'000'000) / span;
  // Integer division rounds toward zero, so for a clock that counts up to a later epoch (negative
  // values, as in libstdc++) k comes out one too high. With now / 10'000'000 = -5, k starts at 0,
  // and 0 > -5 steps it down to -1, which makes it a floor.
  if ((now / 10'000'000) < k * span) {
    --k;
  }
  const std::int64_t wrap = k * span * 10'000'000;
  // The cast keeps the count modulo 2^32. Half a second before the wrap is 50 steps short of it
  // and reads 4294967246; half a second after reads 50, so the older file looks newer by this
  // measure.
  const auto old = [](std::int64_t ns) { return static_cast<std::uint32_t>(ns / 10'000'000); };
  ASSERT_GT(old(wrap - 500'000'000), old(wrap + 500'000'000)) << "the fixture must straddle a wrap";

  test::TempDir folder;
  // Files compete only within one version. For 1.0 there are A, B and Z, and B is the newest by a
  // second; Z, ten seconds before the wrap, loses as well.
  const struct {
    const char* name;
    std::int64_t time;
    bool kept;
  } files[] = {
      {"A-1.0.logdata", wrap - 500'000'000, false},  // older, though its 32-bit count is larger
      {"B-1.0.logdata", wrap + 500'000'000, true},
      {"A-2.0.logdata", wrap, true},                 // equal times: the first met stays
      {"B-2.0.logdata", wrap, false},
      {"Plain.logdata", wrap - 10'000'000'000, true},  // no hyphen: never pruned
      {"Q-1.0.LOGDATA", wrap - 10'000'000'000, true},  // capitals: not a log
      {"Z-1.0.logdata", wrap - 10'000'000'000, false},
  };
  for (const auto& f : files) {
    Touch(folder.path() / f.name);
    // Set after the writing, which itself stamps the file with the present time.
    fs::last_write_time(folder.path() / f.name, FileTime(f.time));
  }
  RemoveOutdatedLogs(folder.str());
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(fs::exists(folder.path() / f.name), f.kept);
  }
  // A folder that cannot be listed is an error for the caller, not an empty folder with nothing to
  // prune.
  EXPECT_THROW(RemoveOutdatedLogs((folder.path() / "missing").string()), std::exception);
}

// Gives each test its own copy of the demo show, so logs can be added or broken without touching
// the original. The codec is installed before a test body reads or writes a log, and the copy goes
// away with m_dir.
class ShowFolderTest : public ::testing::Test {
 protected:
  ShowFolderTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    fs::copy(QARN_DEMO_SHOW, show(), fs::copy_options::recursive);
  }
  fs::path show() const { return m_dir.path() / "show"; }
  std::string keyPath() const { return qarn_sec::KeyPathForShow(show().string()); }
  // Returns the first log that the directory listing yields, in an unspecified order, so it names
  // the demo's own log for certain only before a test adds others. Empty when there is none.
  fs::path demoLog() const {
    for (const auto& entry : fs::directory_iterator(show())) {
      if (entry.path().extension() == ".logdata")
        return entry.path();
    }
    return {};
  }
  test::TempDir m_dir;
};

// A second good log is made by loading the demo's, raising its version to 1.1 and saving it under
// a new name with the same key. The unreadable one must cost neither of the two good ones.
TEST_F(ShowFolderTest, ListingSkipsALogThatCannotBeReadAndReadsTheRest) {
  CL::ChangeLog log(demoLog().string(), keyPath());
  log.SetVersion(cmn::QARNVersion(1, 1));
  log.Save((show() / "Co-Show-1.1.logdata").string());
  // The name is well formed, so this file is taken for a log and fails only when its ten bytes are
  // read.
  Touch(show() / "Broken-9.9.logdata", "0123456789");
  testing::internal::CaptureStderr();
  const auto logs = ReadLocalLogs(show().string(), keyPath());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(logs.size(), 2u);
  std::vector<std::string> versions;
  for (const auto& l : logs)
    versions.push_back(l.GetVersion().GetAsString());
  // Directory order is unspecified, so the versions are sorted before they are compared.
  std::sort(versions.begin(), versions.end());
  EXPECT_EQ(versions, (std::vector<std::string>{"1.0", "1.1"}));
  EXPECT_NE(err.find("Broken-9.9.logdata"), std::string::npos) << err;
  // One line in all: the broken file is told once, and the good ones give no output.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(ShowCredentialsTest, PrivateFileReadsBackOthersWritableIsRefusedReadableWarnsAndNoValueIsEverShown) {
  test::TempDir data;
  // No credentials file yet: loading gives empty credentials and does not throw.
  EXPECT_TRUE(ShowCredentials::Load(data.str()).empty());
  ShowCredentials credentials;
  credentials.serverCredential = core::ApiCredential::FromHex("a148faa8d76b100a");
  credentials.editorCode = core::ApiCredential::FromHex("0badc0de");
  credentials.Save(data.str());
  const fs::path path = data.path() / ShowCredentials::kFileName;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries, leaving the permissions alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const ShowCredentials back = ShowCredentials::Load(data.str());
  EXPECT_EQ(back.serverCredential, credentials.serverCredential);
  EXPECT_EQ(back.editorCode, credentials.editorCode);

  // Looks for either value in the hex form it was given in; it is applied to the error text as
  // well as to standard output.
  const auto secretIn = [](const std::string& text) {
    return text.find("a148faa8d76b100a") != std::string::npos || text.find("0badc0de") != std::string::npos;
  };
  const struct {
    mode_t mode;
    bool refused;
    bool warned;
  } modes[] = {{0600, false, false}, {0640, false, true}, {0644, false, true}, {0620, true, false}, {0666, true, false}};
  // Write permission for group or others refuses the file (0620 has the bit 020), while read
  // permission alone only warns (0640 has 040). A refusal is expected without the warning.
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    ASSERT_EQ(::chmod(path.c_str(), m.mode), 0);
    testing::internal::CaptureStdout();
    std::string error;
    // Caught here so that the capture below is ended and the printed text can be checked on a
    // refusal too.
    try {
      ShowCredentials::Load(data.str());
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(!error.empty(), m.refused) << error;
    EXPECT_EQ(out.find("WARNING") != std::string::npos, m.warned) << out;
    EXPECT_FALSE(secretIn(error) || secretIn(out));
  }
  // On a file system that keeps no file modes (exFAT: the mount's mode, which chmod
  // cannot change) the file is used, with a warning that says how the mount keeps it
  // private; where that cannot be told (FUSE), it is refused as elsewhere.
  for (const auto& [type, used] : {std::pair{test::kExfatType, true}, std::pair{test::kFuseType, false}}) {
    SCOPED_TRACE(type);
    test::NoFileModes stick(data.str(), type);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    testing::internal::CaptureStdout();
    std::string error;
    try {
      EXPECT_EQ(ShowCredentials::Load(data.str()).serverCredential, credentials.serverCredential);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // `used` decides both checks: the exFAT round needs no error and the full warning, the FUSE
    // round an error and no such warning.
    EXPECT_EQ(error.empty(), used) << error;
    EXPECT_EQ(out.find("WARNING: The show server credentials file " + path.string() +
                       " cannot be made private: its file system (exFAT) keeps no file modes, so other users of this "
                       "computer can read and change it (mode 0777). To keep it private, mount the file system with "
                       "the option umask=077.") != std::string::npos,
              used)
        << out;
  }
  ::chmod(path.c_str(), 0600);
  // In turn: cut-off JSON, a list in place of an object, text that is no hex, and a number in
  // place of a string.
  for (const char* text : {"{", "[1]", "{\"serverCredential\": \"xyz\"}", "{\"editorCode\": 5}"}) {
    SCOPED_TRACE(text);
    // A new file is made for each text and set to 0600 again, so the throw comes from the content
    // and not from its permissions.
    fs::remove(path);
    Touch(path, text);
    ::chmod(path.c_str(), 0600);
    EXPECT_THROW(ShowCredentials::Load(data.str()), std::runtime_error);
  }
}

TEST(StartupNoticeTest, TheNoticeSaysWhatThePlanUpdates) {
  // Fills in only the three fields that the notice reads.
  const auto entry = [](const char* type, int major, int minor) {
    DownloadPlanEntry e;
    e.fileType = type;
    e.majorVersion = major;
    e.minorVersion = minor;
    return e;
  };
  const struct {
    const char* what;
    std::vector<DownloadPlanEntry> entries;
    const char* notice;
  } cases[] = {
      {"nothing", {}, ""},
      {"only the log at 3.12", {entry("LOG", 3, 12)}, "The event log has been updated to version 3.12."},
      {"other files", {entry("SONG", 0, 0), entry("SHOWDATA", 0, 0)},
       "The show files have been repaired or updated to the latest version."},
      {"both; the last log wins", {entry("LOG", 2, 0), entry("SCORE", 0, 0), entry("LOG", 4, 1)},
       "The event log has been updated to version 4.1 and the show files have been repaired or updated to the "
       "latest version."},
      {"a type that only starts like a log", {entry("LOGS", 1, 0)},
       "The show files have been repaired or updated to the latest version."},
  };
  // The version shown must come from a LOG entry: in the row with two of them 4.1 replaces 2.0,
  // and LOGS, which is compared whole, counts among the other files.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadPlan plan;
    plan.entries = c.entries;
    EXPECT_EQ(UpdateNoticeForPlan(plan).toStdString(), c.notice);
  }
}

}  // namespace
}  // namespace qarn::content
