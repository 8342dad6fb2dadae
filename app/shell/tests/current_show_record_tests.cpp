/*
 * Checks that the record of the current show survives a save and load in a data folder, and that a
 * record which cannot be used ends in std::out_of_range. Each test has its own temporary folder.
 * The round trip goes through Save, while the failure tests write raw text or odd files at
 * kFileName, so that Load meets content of their choosing.
 */
#include "app/shell/current_show_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testing/bounded_call.h"
#include "testing/temp_dir.h"

namespace qarn {
namespace {

// The stream is a temporary, closed when the statement ends, so the text is in the file before the
// caller's next Load. Earlier content is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(CurrentShowRecord, SavedRecordReadsBack) {
  test::TempDir dir;
  CurrentShowRecord record{"harbour_lights", "Harbour Lights", "Qarn Demo Company", ""};
  record.Save(dir.str());
  const CurrentShowRecord back = CurrentShowRecord::Load(dir.str());
  EXPECT_EQ(back.showFolderName, "harbour_lights");
  EXPECT_EQ(back.showName, "Harbour Lights");
  EXPECT_EQ(back.customerName, "Qarn Demo Company");
  EXPECT_EQ(back.serverBaseUrl, "");
  EXPECT_EQ(back.ShowFolder(dir.str()), (dir.path() / "harbour_lights").string());
  // Written through a temporary file, none of which is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  // Folders count as entries too, so this also shows that neither Save nor ShowFolder creates
  // harbour_lights.
  EXPECT_EQ(files, 1);
}

TEST(CurrentShowRecord, MissingOrDamagedRecordIsAnUnknownShow) {
  test::TempDir dir;
  EXPECT_THROW(CurrentShowRecord::Load(dir.str()), std::out_of_range);
  // In turn: empty, cut short, valid JSON that is no object, no JSON at all, and the right key
  // with a number for its value.
  for (const char* text : {"", "{", "[1]", "not json", "{\"showFolder\": 5}"}) {
    WriteText(dir.File(CurrentShowRecord::kFileName), text);
    EXPECT_THROW(CurrentShowRecord::Load(dir.str()), std::out_of_range) << text;
  }
}

// A device or a huge sparse file in the record's place is an unknown show at once,
// with the file named; a record nested too deep is damaged like any other.
TEST(CurrentShowRecord, DevicesHugeAndDeepRecordsAreRefusedAtOnce) {
  test::TempDir dir;
  const std::string path = dir.File(CurrentShowRecord::kFileName);
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string message;
  };
  const Case cases[] = {
      {"endless", [&] { test::LinkToEndless(path); }, "Cannot read " + path + ": not a regular file."},
      {"sparse", [&] { test::MakeSparse(path, test::kThreeGiB); }, "Cannot read " + path + ": larger than 1048576"},
      {"nested", [&] { WriteText(path, std::string(200000, '[')); }, "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so that each one starts with nothing at the path; on the
    // first pass there is nothing to remove, which is no error.
    std::filesystem::remove(path);
    c.damage();
    const std::string message = test::BoundedCall("reading the record", [&]() -> std::string {
      try {
        CurrentShowRecord::Load(dir.str());
      } catch (const std::out_of_range& error) {
        return error.what();
      }
      // Matches none of the expected messages, so a Load that succeeds fails the check below.
      return "read";
    });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(CurrentShowRecord, FolderNameMustStayInsideTheDataFolder) {
  test::TempDir dir;
  for (const char* name : {"", ".", "..", "../elsewhere", "a/b", "/tmp/show", "a\\b"}) {
    // A lone backslash before b would be JSON's escape for a backspace, so it is doubled to have
    // Load see a real backslash.
    const std::string text = std::string("{\"showFolder\": \"") + (std::string(name) == "a\\b" ? "a\\\\b" : name) +
                             "\", \"showName\": \"S\"}";
    WriteText(dir.File(CurrentShowRecord::kFileName), text);
    EXPECT_THROW(CurrentShowRecord::Load(dir.str()), std::out_of_range) << name;
  }
  WriteText(dir.File(CurrentShowRecord::kFileName), "{\"showFolder\": \"My Show\"}");
  EXPECT_EQ(CurrentShowRecord::Load(dir.str()).showFolderName, "My Show");
  // No folder can have a name longer than 255 bytes.
  for (const size_t length : {256, 300}) {
    WriteText(dir.File(CurrentShowRecord::kFileName), "{\"showFolder\": \"" + std::string(length, 'a') + "\"}");
    EXPECT_THROW(CurrentShowRecord::Load(dir.str()), std::out_of_range) << length;
  }
  WriteText(dir.File(CurrentShowRecord::kFileName), "{\"showFolder\": \"" + std::string(255, 'a') + "\"}");
  EXPECT_EQ(CurrentShowRecord::Load(dir.str()).showFolderName.size(), 255u);
}

}  // namespace
}  // namespace qarn
