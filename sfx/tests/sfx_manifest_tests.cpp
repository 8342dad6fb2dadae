/*
 * Pins down the behaviour of two classes: SfxVector, a growing list of effect ids with optional
 * paths, and SfxManifest, which reads a manifest.json into a primary and an ambient list. The
 * vector tests drive the container directly through growth, removal, copying and concurrent adds.
 * The manifest tests share a fixture that lays out files in a temporary folder, and they must do
 * so before constructing SfxManifest, because the constructor does the reading and throws on bad
 * input. Queries on the finished manifest then answer by id, with empty optionals for ids it does
 * not hold.
 */
#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sfx/sfx_manifest.h"
#include "sfx/sfx_vector.h"
#include "testing/bounded_call.h"
#include "testing/temp_dir.h"

namespace qarn::sfx {
namespace {

using audio::SfxType;
using audio::sfx::SfxVector;
using ::testing::HasSubstr;

// The value Find returns for an id that is not in the list. It doubles as an impossible size for
// Resize.
constexpr size_t kAbsent = std::numeric_limits<size_t>::max();

TEST(SfxVectorTest, GrowsByDoublingAndFindsIds) {
  SfxVector list;
  EXPECT_EQ(list.Capacity(), 5u);
  for (const char* id : {"a", "b", "c", "d", "e", "f"}) {
    list.Add(id);
  }
  // The five initial slots are full after "e", so adding "f" doubles the room from 5 to 10.
  EXPECT_EQ(list.Capacity(), 10u);
  EXPECT_EQ(list.Count(), 6u);
  EXPECT_EQ(list.Find("d"), 3u);
  EXPECT_EQ(list.Find("zz"), kAbsent);
  // Copying into strings makes the matcher compare texts instead of pointers.
  std::vector<std::string> ids(list.begin(), list.end());
  EXPECT_THAT(ids, ::testing::ElementsAre("a", "b", "c", "d", "e", "f"));
}

TEST(SfxVectorTest, EmptiedListGrowsFromNothing) {
  SfxVector list;
  // Giving up all room is the edge case for doubling: twice zero is still zero, so Add has to
  // start again from 5.
  list.Resize(0);
  list.Add("a");
  EXPECT_EQ(list.Capacity(), 5u);
  SfxVector moved(std::move(list));
  EXPECT_EQ(list.Capacity(), 0u);  // NOLINT(bugprone-use-after-move): a moved list stays usable
  list.Add("b");
  // Get returns a C string, so the std::string on the right is what makes this a comparison of
  // contents and not of addresses.
  EXPECT_EQ(list.Get(0), std::string("b"));
}

TEST(SfxVectorTest, RemoveMovesLaterSlotsDownAndEverySlotOwnsItsTexts) {
  // [GIVEN] two ids with paths [WHEN] the first is removed [THEN] the second and its
  // path move down, and the vacated slot holds nothing the moved slot also holds.
  SfxVector list;
  list.Add("a");
  list.Add("b");
  list.SetPath(0, "pa");
  list.SetPath(1, "pb");
  // Remove accepts an index or an id. The typed zero selects the index, since a bare 0 is also a
  // null pointer constant.
  list.Remove(size_t{0});
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_STREQ(list.Get(0), "b");
  EXPECT_STREQ(list.GetPath(0), "pb");
  list.SetPath(0, "q");  // frees "pb" once; the destructor must not free it again
  // "c" lands in slot 1, which held "b" and "pb" before the removal, so a stale path would show up
  // here.
  list.Add("c");
  EXPECT_EQ(list.GetPath(1), nullptr);

  // Here the removed entry is the last one, so no later slot is moved over it and its path has to
  // be reset on its own.
  SfxVector reused;
  reused.Add("a");
  reused.SetPath(0, "p");
  reused.Remove("a");
  reused.Add("b");
  EXPECT_EQ(reused.GetPath(0), nullptr);

  SfxVector cleared;
  cleared.Add("a");
  cleared.SetPath(0, "p");
  cleared.Clear();
  cleared.Add("b");
  EXPECT_EQ(cleared.GetPath(0), nullptr);
  // An unknown id is an invalid_argument, while a bad index is an out_of_range.
  EXPECT_THROW(cleared.Remove("zz"), std::invalid_argument);
}

TEST(SfxVectorTest, IndexErrorsNameTheIndexAndCount) {
  SfxVector list;
  for (const char* id : {"a", "b", "c"}) {
    list.Add(id);
  }
  // EXPECT_THROW checks only the type, so the message is caught and compared by hand.
  try {
    list.GetPath(7);
    FAIL() << "no error";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "Index out of range from SfxVector::GetPath(7) const with an sfxCount_ of 3");
  }
  // Index 3 is the first one past the three entries. The initial room of 5 has a slot there, so
  // this shows that the bound is the count and not the capacity.
  EXPECT_THROW(list.Get(3), std::out_of_range);
  EXPECT_THROW(list.SetPath(3, "x"), std::out_of_range);
  EXPECT_THROW(list.Remove(size_t{3}), std::out_of_range);
  EXPECT_THROW(list.Resize(kAbsent), std::invalid_argument);
}

TEST(SfxVectorTest, CopiesAreDeepAndCompareByIds) {
  SfxVector list;
  list.Add("a");
  list.SetPath(0, "p");
  SfxVector copy(list);
  // Changing the original after the copy shows that the texts are not shared. From here the two
  // lists differ in their path yet still compare equal, because equality looks at the ids alone.
  list.SetPath(0, "changed");
  EXPECT_STREQ(copy.GetPath(0), "p");
  EXPECT_TRUE(copy == list);
  SfxVector assigned;
  assigned = copy;
  EXPECT_STREQ(assigned.GetPath(0), "p");
}

TEST(SfxVectorTest, ConcurrentAddsNeverOverrunTheCapacity) {
  SfxVector list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&list, t] {
      for (int i = 0; i < 1000; ++i) {
        // The temporary string dies at the end of this statement, so the lookups after the join
        // rely on Add having copied the text.
        list.Add((std::to_string(t) + "-" + std::to_string(i)).c_str());
      }
    });
  }
  // All writers must be finished before the list is inspected.
  for (auto& thread : threads) {
    thread.join();
  }
  ASSERT_EQ(list.Count(), 4000u);
  for (int t = 0; t < 4; ++t) {
    // Samples 11 ids per thread, from "0-0" over "0-97" to "0-970" for the first one.
    for (int i = 0; i < 1000; i += 97) {
      EXPECT_NE(list.Find((std::to_string(t) + "-" + std::to_string(i)).c_str()), kAbsent);
    }
  }
}

class SfxManifestTest : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // manifest is read.
  void WriteManifest(const std::string& text) { std::ofstream(m_dir.File("manifest.json")) << text; }
  // An output stream does not create folders, so the parents come first. The content is a mere
  // placeholder: these tests need the file to exist, not to hold sound.
  void Touch(const std::string& name) {
    std::filesystem::create_directories((m_dir.path() / name).parent_path());
    std::ofstream(m_dir.File(name)) << "x";
  }
  // Both arguments are pasted into the JSON as they stand, so a non-empty one must begin with a
  // comma; an empty version leaves the field out. The doubled backslash in thunder's path is
  // JSON's escape for a single one. The stated ambientCount stays 1 even when `extra` adds a
  // second ambient entry.
  std::string Manifest(const std::string& version, const std::string& extra = "") {
    return R"({"metadata": {"count": 2, "ambientCount": 1)" + version + R"(},
      "sfx": [{"id": "thunder", "name": "Thunder", "path": "primary\\thunder.sfx"},
              {"id": "rain", "name": "Rain", "path": "primary/rain.sfx"}],
      "ambient": [{"id": "wind", "name": "Wind", "path": "ambient/wind.sfx"})" +
           extra + "]}";
  }
  std::string Full(const std::string& name) const { return m_dir.str() + "/" + name; }

  qarn::test::TempDir m_dir;
};

TEST_F(SfxManifestTest, ReadsBothListsWithForwardSlashPaths) {
  // Each listed file has to exist, or the constructor throws.
  Touch("primary/thunder.sfx");
  Touch("primary/rain.sfx");
  Touch("ambient/wind.sfx");
  WriteManifest(Manifest(R"(, "version": "1.1")"));
  SfxManifest manifest(m_dir.path());
  const SfxVector primary = manifest.SoundEffects();
  ASSERT_EQ(primary.Count(), 2u);
  EXPECT_STREQ(primary.Get(0), "thunder");
  EXPECT_STREQ(primary.Get(1), "rain");
  EXPECT_EQ(manifest.AmbientEffects().Count(), 1u);
  // The manifest spells this path with a backslash; the answer has a forward slash and the folder
  // in front.
  EXPECT_EQ(manifest.path("thunder"), Full("primary/thunder.sfx"));
  EXPECT_EQ(manifest.type("wind"), SfxType::AMBIENT);
  EXPECT_EQ(manifest.type("rain"), SfxType::PRIMARY);
  EXPECT_EQ(manifest.displayName("rain"), "Rain");
  EXPECT_TRUE(manifest.HasEffectId("wind"));
  EXPECT_FALSE(manifest.type("none").has_value());
  EXPECT_FALSE(manifest.path("none").has_value());
  EXPECT_FALSE(manifest.displayName("none").has_value());
}

// A count the file states sizes a list only up to the entries the file holds: the
// largest count a manifest may carry must not make room for two billion effects.
TEST_F(SfxManifestTest, StatedCountsNeverSizeTheListsBeyondTheirEntries) {
  Touch("primary/thunder.sfx");
  Touch("primary/rain.sfx");
  Touch("ambient/wind.sfx");
  for (const std::string count : {"2147483647", "1000000"}) {
    SCOPED_TRACE(count);
    WriteManifest(R"({"metadata": {"count": )" + count + R"(, "ambientCount": )" + count + R"(, "version": "1.1"},
      "sfx": [{"id": "thunder", "name": "Thunder", "path": "primary/thunder.sfx"},
              {"id": "rain", "name": "Rain", "path": "primary/rain.sfx"}],
      "ambient": [{"id": "wind", "name": "Wind", "path": "ambient/wind.sfx"}]})");
    const SfxManifest manifest =
        qarn::test::BoundedCall("reading the manifest", [&] { return SfxManifest(m_dir.path()); });
    EXPECT_EQ(manifest.SoundEffects().Count(), 2u);
    // The bound is the number of entries, so even the default room of 5 would fail here.
    EXPECT_LE(manifest.SoundEffects().Capacity(), 2u);
    EXPECT_EQ(manifest.AmbientEffects().Count(), 1u);
    EXPECT_LE(manifest.AmbientEffects().Capacity(), 1u);
  }
}

TEST_F(SfxManifestTest, IdInBothListsIsPrimaryWithTheAmbientName) {
  Touch("primary/thunder.sfx");
  Touch("primary/rain.sfx");
  Touch("ambient/wind.sfx");
  // The ambient file exists as well, so the primary path below is a choice between two usable
  // files and not a fallback.
  Touch("ambient/thunder.sfx");
  WriteManifest(Manifest(R"(, "version": "1.9")",
                         R"(, {"id": "thunder", "name": "Far thunder", "path": "ambient/thunder.sfx"})"));
  SfxManifest manifest(m_dir.path());
  EXPECT_EQ(manifest.type("thunder"), SfxType::PRIMARY);
  EXPECT_EQ(manifest.path("thunder"), Full("primary/thunder.sfx"));
  EXPECT_EQ(manifest.displayName("thunder"), "Far thunder");
}

TEST_F(SfxManifestTest, MissingManifestGivesEmptyLists) {
  SfxManifest manifest(m_dir.path());
  EXPECT_EQ(manifest.SoundEffects().Count(), 0u);
  EXPECT_EQ(manifest.AmbientEffects().Count(), 0u);
}

// The installed manifest sits under the second generic data location; with fewer than
// two locations there is none: empty lists and the usual line, never an error.
TEST_F(SfxManifestTest, TheInstalledManifestNeedsASecondDataLocation) {
  // Puts an environment variable back when the test leaves its scope, including after a failed
  // assertion. `had` tells an unset variable from one set to an empty value, which qgetenv alone
  // does not.
  struct SavedVariable {
    explicit SavedVariable(const char* name) : name(name), had(qEnvironmentVariableIsSet(name)), value(qgetenv(name)) {}
    ~SavedVariable() { had ? qputenv(name, value) : qunsetenv(name); }
    const char* name;
    bool had;
    QByteArray value;
  };
  const SavedVariable home("XDG_DATA_HOME");
  const SavedVariable dirs("XDG_DATA_DIRS");
  const std::filesystem::path installed = m_dir.path() / "share" / "qarn_data" / "sfx";
  std::filesystem::create_directories(installed);
  std::ofstream(installed / "thunder.sfx") << "x";
  std::ofstream(installed / "manifest.json") << R"({"metadata": {"count": 1, "version": "1.1"},
    "sfx": [{"id": "thunder", "name": "Thunder", "path": "thunder.sfx"}], "ambient": []})";
  // The first data location points into the temporary folder too, which keeps the user's own data
  // out of the test.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dir.str() + "/home"));

  qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(m_dir.str() + "/share"));
  EXPECT_EQ(SfxManifest::InstalledEffectFolder(), installed);
  EXPECT_TRUE(SfxManifest().HasEffectId("thunder"));

  // Only relative entries: the home location is the only one.
  qputenv("XDG_DATA_DIRS", "share:qarn");
  EXPECT_TRUE(SfxManifest::InstalledEffectFolder().empty());
  // The line is printed while the manifest is constructed, so capturing has to start before that.
  testing::internal::CaptureStdout();
  const SfxManifest none;
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(none.SoundEffects().Count(), 0u);
  EXPECT_EQ(none.AmbientEffects().Count(), 0u);
  EXPECT_THAT(said, HasSubstr("No SFX Manifest Found"));
}

TEST_F(SfxManifestTest, BrokenManifestsThrowTheirTexts) {
  Touch("primary/thunder.sfx");
  Touch("primary/rain.sfx");
  Touch("ambient/wind.sfx");
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {Manifest(""), "Unsupported sfx manifest version"},
      {Manifest(R"(, "version": "1.0")"), "Unsupported sfx manifest version"},
      {Manifest(R"(, "version": "2.0")"), "Unsupported sfx manifest version"},
      {Manifest(R"(, "version": "one")"), "Unsupported sfx manifest version"},
      {"{not json", "Error parsing sound effects manifest"},
      {R"({"sfx": [], "ambient": []})", "No metadata available for sound effects"},
      {R"({"metadata": 3, "sfx": [], "ambient": []})", "Error parsing sound effects manifest"},
      {R"({"metadata": {"version": "1.1"}, "sfx": []})", "No sound effects available"},
      {R"({"metadata": {"version": "1.1"}, "sfx": [], "ambient": {}})", "Error parsing sound effects manifest"},
      {R"({"metadata": {"version": "1.1"}, "sfx": [], "ambient": [{"id": 3, "name": "x", "path": "y"}]})",
       "Error parsing sound effects manifest"},
      {R"({"metadata": {"version": "1.1"}, "sfx": [], "ambient": [{"id": "x", "path": "y"}]})",
       "Error parsing sound effects manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteManifest(c.text);
    try {
      SfxManifest manifest(m_dir.path());
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
  // A negative count raises invalid_argument, which is a logic_error, so the runtime_error handler
  // above would not catch it and it needs its own check.
  WriteManifest(R"({"metadata": {"version": "1.1", "count": -3}, "sfx": [], "ambient": []})");
  EXPECT_THROW(SfxManifest{m_dir.path()}, std::invalid_argument);
}

// A damaged manifest is refused like a broken one, at once and naming the file:
// nesting too deep for any reader, a device in its place, a huge sparse file.
TEST_F(SfxManifestTest, DamagedManifestsAreRefusedAtOnce) {
  const std::string path = m_dir.File("manifest.json");
  struct Case {
    std::string name;
    // Deferred, so that each kind of damage is done only once the previous file has been removed.
    std::function<void()> damage;
    std::string error;
  };
  const Case cases[] = {
      {"nested", [&] { WriteManifest(std::string(200000, '[')); }, "Error parsing sound effects manifest"},
      {"nested objects", [&] { WriteManifest(R"({"metadata": )" + std::string(100000, '[') + "1"); },
       "Error parsing sound effects manifest"},
      {"endless", [&] { qarn::test::LinkToEndless(path); }, "Cannot read " + path + ": not a regular file."},
      {"sparse", [&] { qarn::test::MakeSparse(path, qarn::test::kThreeGiB); },
       "Cannot read " + path + ": larger than 16777216 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a later case could write through the link left by "endless". Removing a link
    // leaves its target alone, and a missing file is no error.
    std::filesystem::remove(path);
    c.damage();
    // The explicit return type copies the message before the exception is destroyed; a deduced one
    // would return a dangling pointer.
    const std::string error = qarn::test::BoundedCall("reading the manifest", [&]() -> std::string {
      try {
        SfxManifest manifest(m_dir.path());
      } catch (const std::runtime_error& error) {
        return error.what();
      }
      return "no error";
    });
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(SfxManifestTest, MissingFileIsListedInTheError) {
  Touch("primary/thunder.sfx");
  Touch("ambient/wind.sfx");
  WriteManifest(Manifest(R"(, "version": "1.1")"));
  try {
    SfxManifest manifest(m_dir.path());
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_THAT(text, HasSubstr("\tMissing: " + Full("primary/rain.sfx") + "\n"));
    // Each missing file gets one tab-indented line, so a single tab means the two existing files
    // are not listed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 1);
  }
}

}  // namespace
}  // namespace qarn::sfx
