/*
 * Tests loading an asset catalogue from a temporary folder that holds a schema, a catalogue and an
 * assets directory. Each test builds catalogue JSON with the fixture's helpers, loads it, and
 * checks either the stored assets or the exact error text.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sfx/asset_manager.h"
#include "testing/temp_dir.h"

namespace qarn {
namespace {

using ::testing::HasSubstr;

// Items need only be objects, so an element lacking fields passes this schema and has to be caught
// later in loading.
constexpr const char* kSchema = R"({
  "type": "object",
  "required": ["filetype", "version", "assets"],
  "properties": {"filetype": {"type": "string"}, "version": {"type": "string"},
                 "assets": {"type": "array", "items": {"type": "object"}}}
})";

class AssetManagerTest : public ::testing::Test {
 protected:
  AssetManagerTest() {
    // Must come before the writes below, because ofstream does not create missing directories.
    std::filesystem::create_directories(m_dir.path() / "assets");
    Write("schema.json", kSchema);
    // The two contents differ, so a test can tell which file was loaded.
    Write("assets/a.bin", "AAA");
    Write("assets/b.bin", "BB");
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a load
  // reads it.
  void Write(const std::string& name, const std::string& text) { std::ofstream(m_dir.File(name)) << text; }
  std::string Catalogue(const std::string& version, const std::string& assets) {
    return R"({"filetype": "qarn_assets", "version": ")" + version + R"(", "assets": [)" + assets + "]}";
  }
  static std::string Element(const std::string& id, const std::string& file) {
    return R"({"type": "sound", "id": ")" + id + R"(", "group": "g", "name": "n", "filename": ")" + file + R"("})";
  }
  AssetManager Load(const std::string& catalogue) {
    Write("catalogue.json", catalogue);
    return AssetManager(m_dir.File("catalogue.json"), m_dir.File("schema.json"), m_dir.File("assets"));
  }
  // Catches only BadFileException; another exception type escapes and fails the test.
  std::string Error(const std::string& catalogue) {
    try {
      Load(catalogue);
    } catch (const BadFileException& error) {
      return error.what();
    }
    return "no error";
  }

  qarn::test::TempDir m_dir;
};

TEST_F(AssetManagerTest, LoadsAssetsFirstIdWins) {
  const AssetManager assets = Load(Catalogue("1.0", Element("x", "a.bin") + "," + Element("x", "b.bin")));
  const Asset& asset = assets.GetAsset("x");
  EXPECT_EQ(asset.descriptor.SourceFilename(), "a.bin");
  EXPECT_EQ(std::string(asset.bytes.begin(), asset.bytes.end()), "AAA");
  EXPECT_THROW(assets.GetAsset("unknown"), std::out_of_range);
}

// The same element loads under version 1.0, so the version alone makes the lookup fail here.
TEST_F(AssetManagerTest, LaterVersionsHoldNoAssets) {
  for (const char* version : {"1.1", "2.0"}) {
    SCOPED_TRACE(version);
    const AssetManager assets = Load(Catalogue(version, Element("x", "a.bin")));
    EXPECT_THROW(assets.GetAsset("x"), std::out_of_range);
  }
}

TEST_F(AssetManagerTest, FailuresGiveTheirTexts) {
  EXPECT_EQ(Error(Catalogue("1.0", Element("x", "missing.bin"))),
            "Unable to read file " + (m_dir.path() / "assets" / "missing.bin").string());
  EXPECT_EQ(Error(R"({"filetype": "other", "version": "1.0", "assets": []})"), "Wrong File Type String");
  EXPECT_EQ(Error("{broken"), "Asset Manager Failed Validation");
  EXPECT_THAT(Error(R"({"filetype": "qarn_assets", "version": "1.0"})"),
              HasSubstr("Asset Manager Failed Validation: Invalid schema: #"));
  // Valid under the schema but without group, name and filename, so the text carries no schema
  // detail.
  EXPECT_EQ(Error(Catalogue("1.0", R"({"type": "sound", "id": "x"})")), "Asset Manager Failed Validation");
  // Comes last because it replaces the schema that the earlier cases load.
  Write("schema.json", "{broken");
  EXPECT_EQ(Error(Catalogue("1.0", "")), "Asset Manager Schema Document is not Valid");
}

TEST_F(AssetManagerTest, FileNamesMayNotLeaveTheAssetFolder) {
  // Really exists beside the assets folder, so the error comes from the path check and not from a
  // missing file.
  Write("secret.bin", "secret");
  // A direct climb, a climb hidden behind a subfolder (sub/.. cancels out, leaving ../secret.bin),
  // and an absolute path.
  for (const std::string& name :
       std::vector<std::string>{"../secret.bin", "sub/../../secret.bin", m_dir.File("secret.bin")}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(Error(Catalogue("1.0", Element("x", name))), HasSubstr("leaves the asset folder"));
  }
}

}  // namespace
}  // namespace qarn
