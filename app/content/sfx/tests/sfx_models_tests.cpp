// The effect screens' lists: the effect choices from the installed manifest and the
// instance rows with their readiness. Offscreen.
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/content/sfx/effect_list.h"
#include "app/content/sfx/sfx_instance_list_model.h"
#include "app/content/sfx/sfx_list_model.h"
#include "app/content/sfx/tests/sfx_screens_fixture.h"
#include "testing/bounded_call.h"

namespace qarn::qt {
namespace {

using audio::SfxInstanceListModel;
using audio::sfx::SfxDto;
using test::InstalledEffects;

// Flattens each pair to one "name=id" string, so a single vector comparison checks content, order
// and count together; the pair ("Car", "car") becomes "Car=car".
std::vector<std::string> Names(const std::vector<EffectEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    names.push_back(entry.first.toStdString() + "=" + entry.second.toStdString());
  }
  return names;
}

// Turns a thrown std::runtime_error into its text, and a normal return into an empty string. Any
// other exception type passes through and fails the test. Being a template, it takes a reader
// function as it is, or a lambda.
template <typename Read>
std::string Failure(Read read) {
  try {
    read();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(SfxListModel, AnswersItsTwoRolesAndNothingElse) {
  SfxListModel model;
  // Attached before the first append, so it watches the insertions and the clear as they happen;
  // in Fatal mode a broken model contract aborts the run. It must be declared after the model, so
  // that it is destroyed first.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.append("Bell", "bell");
  model.append("Car", "car");
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(1), SfxListModel::SfxIdRole).toString(), "car");
  EXPECT_EQ(model.data(model.index(1), SfxListModel::DisplayNameRole).toString(), "Car");
  // The plain display role gives the same name as DisplayNameRole; an unknown role or a row past
  // the end gives an invalid variant instead of a default text.
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), "Bell");
  EXPECT_FALSE(model.data(model.index(0), Qt::UserRole + 9).isValid());
  EXPECT_FALSE(model.data(model.index(5), SfxListModel::SfxIdRole).isValid());
  EXPECT_EQ(model.roleNames().value(SfxListModel::SfxIdRole), "sfxid");
  model.clear();
  EXPECT_EQ(model.rowCount(), 0);
}

// [GIVEN] manifests of several shapes [THEN] each reader lists what the screens show,
// or fails with the screens' text.
TEST(EffectList, ReadersListInTheirOrderOrFailWithTheScreensTexts) {
  {
    InstalledEffects effects;
    EXPECT_EQ(Names(ReadAllEffects()), (std::vector<std::string>{"Car=car", "Door=door", "Bell=bell"}))
        << "primary effects first, then ambient ones";
    EXPECT_EQ(Names(ReadAmbientEffects()), (std::vector<std::string>{"Bell=bell"}));
  }
  {
    // Tells a merged sort from two lists joined: Bell and Zebra come from the second array and end
    // up on either side of Car. Names compare by character code, 'Z' (90) before 'a' (97), so
    // "apple" comes last; ignoring case would put it first.
    InstalledEffects effects(R"({"metadata": {"version": "1.1", "count": 2, "ambientCount": 2},
      "sfx": [{"id": "car", "name": "Car", "path": "car.sfx"}, {"id": "apple", "name": "apple", "path": "apple.sfx"}],
      "ambient": [{"id": "bell", "name": "Bell", "path": "bell.sfx"}, {"id": "zebra", "name": "Zebra", "path": "zebra.sfx"}]})");
    EXPECT_EQ(Names(ReadEffectsByName()),
              (std::vector<std::string>{"Bell=bell", "Car=car", "Zebra=zebra", "apple=apple"}))
        << "by name across both arrays, upper case first";
  }
  {
    InstalledEffects effects(
        R"({"metadata": {"version": "1.1"}, "sfx": [{"id": "car", "name": "Car", "path": "car.sfx"}]})");
    EXPECT_EQ(Names(ReadAllEffects()), (std::vector<std::string>{"Car=car"})) << "no \"ambient\": primary only";
    // The two readers that need the ambient array throw when the key is missing, while
    // ReadAllEffects above accepts the same manifest.
    EXPECT_EQ(Failure(ReadAmbientEffects), "No ambient effects available");
    EXPECT_EQ(Failure(ReadEffectsByName), "No ambient effects available");
  }
  struct Case {
    const char* manifest;
    const char* failure;
  };
  // The last two manifests each leave out one required key: the third has effects but no metadata,
  // the fourth has metadata, which may be empty, but no "sfx".
  for (const Case& c : {Case{"", "Cannot open the manifest file"},
                        Case{"{ \"metadata\": { \"count\": ", "Error parsing sound effects manifest"},
                        Case{R"({"sfx": []})", "No metadata available for sound effects"},
                        Case{R"({"metadata": {}, "ambient": []})", "No sound effects available"}}) {
    SCOPED_TRACE(c.manifest);
    InstalledEffects effects(c.manifest);
    EXPECT_EQ(Failure(ReadAllEffects), c.failure);
  }
}

// The effect screens read the manifest themselves: a device or a huge sparse file in
// its place is refused at once, naming it, and one nested too deep is a parse error.
TEST(EffectList, DamagedManifestsAreRefusedAtOnce) {
  InstalledEffects effects;
  const std::string path = effects.Folder() + "/manifest.json";
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string failure;
  };
  // Built inside the test because the expected texts contain the path. The sparse file's 3 GiB
  // exceed the limit of 16777216 bytes (16 MiB) without filling the disk; the 200000 brackets stay
  // far below it, so that case gets past the size check to the parser.
  const Case cases[] = {
      {"endless", [&] { qarn::test::LinkToEndless(path); }, "Cannot read " + path + ": not a regular file."},
      // Nobody writes to it: a plain open would wait for ever.
      {"pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "Cannot read " + path + ": not a regular file."},
      {"sparse", [&] { qarn::test::MakeSparse(path, qarn::test::kThreeGiB); },
       "Cannot read " + path + ": larger than 16777216 bytes."},
      {"nested", [&] { effects.WriteManifest(std::string(200000, '[')); }, "Error parsing sound effects manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path must be free before each damage: mkfifo fails when a file already exists there.
    effects.RemoveManifest();
    c.damage();
    EXPECT_EQ(qarn::test::BoundedCall("reading the manifest", [] { return Failure(ReadAllEffects); }), c.failure);
  }
}

TEST(EffectList, FewerThanTwoDataLocationsCannotOpenTheManifest) {
  InstalledEffects effects;
  // Qt drops a relative entry, which leaves only the home location.
  test::ScopedEnv dirs("XDG_DATA_DIRS", "relative/only");
  EXPECT_EQ(Failure(ReadAllEffects), "Cannot open the manifest file");
  EXPECT_EQ(Failure(ReadEffectsByName), "Cannot open the manifest file");
}

// The caller must hold the returned pointer for as long as it reads the row. With the default
// empty name, the row shows the name passed to addInstance instead.
std::shared_ptr<SfxDto> Record(const std::string& eventId, const std::string& effectId, const std::string& path,
                               const std::string& name = "") {
  return std::make_shared<SfxDto>(
      SfxDto::builder().name(name).effectId(effectId).effectPath(path).eventId(eventId).volume(0.5f).build());
}

// [GIVEN] two rows of one file and one of another [THEN] readiness belongs to the file
// and outlives clear; playing belongs to the row number.
TEST(SfxInstanceListModel, ReadinessIsSharedByFileAndOutlivesClear) {
  SfxInstanceListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  auto a = Record("sfx.1", "bell", "/e/bell.sfx");
  auto b = Record("sfx.2", "bell", "/e/bell.sfx", "Second bell");
  auto c = Record("sfx.3", "car", "/e/car.sfx");
  model.addInstance(a, "Bell");
  model.addInstance(b, "Another name for bell");
  model.addInstance(c, "Car");
  auto ready = [&](int row) { return model.data(model.index(row), SfxInstanceListModel::IsReadyRole).toBool(); };
  EXPECT_FALSE(ready(0));
  // Created after the rows are added, so it counts only what the setData below emits: one signal,
  // although two rows turn ready.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(model.setData(model.index(0), true, SfxInstanceListModel::IsReadyRole));
  EXPECT_TRUE(ready(0));
  EXPECT_TRUE(ready(1)) << "rows of one file share its flag";
  EXPECT_FALSE(ready(2));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), "Bell") << "the first name given stays";
  EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), "Second bell");
  ASSERT_TRUE(model.setData(model.index(2), true, SfxInstanceListModel::IsPlayingRole));
  // Volume can be read through the model but not written; setData refuses the role.
  EXPECT_FALSE(model.setData(model.index(2), true, SfxInstanceListModel::VolumeRole));

  model.clear();
  // The manager keeps the records; so does the test.
  const std::vector<std::shared_ptr<SfxDto>> kept{Record("sfx.4", "bell", "/e/bell.sfx"),
                                                  Record("sfx.5", "door", "/e/door.sfx"),
                                                  Record("sfx.6", "door", "/e/door.sfx")};
  // The new rows separate the two rules. Row 0 is a new instance of the bell file marked before
  // the clear, so it is ready; row 1 has a file never marked. Row 2 plays only because the old row
  // 2 was set playing.
  for (const auto& record : kept) {
    model.addInstance(record, "Name");
  }
  EXPECT_TRUE(ready(0)) << "a file once ready stays ready";
  EXPECT_FALSE(ready(1));
  EXPECT_TRUE(model.data(model.index(2), SfxInstanceListModel::IsPlayingRole).toBool())
      << "playing rows are kept by row number";
}

TEST(SfxInstanceListModel, ReleasedRecordsAndUnsupportedRolesGiveEmptyValues) {
  SfxInstanceListModel model;
  auto kept = Record("sfx.1", "bell", "/e/bell.sfx");
  model.addInstance(kept, "Bell");
  {
    // The block's end drops the last reference outside the model. If the model owned its records,
    // row 1 would still answer "sfx.2".
    auto dropped = Record("sfx.2", "car", "/e/car.sfx");
    model.addInstance(dropped, "Car");
  }
  // Readiness is invalid here too, not merely false, hence isValid instead of toBool. The casts
  // give the list one element type, as the roles come from different enums.
  for (int role :
       {int(Qt::DisplayRole), int(SfxInstanceListModel::EventIdRole), int(SfxInstanceListModel::IsReadyRole)}) {
    EXPECT_FALSE(model.data(model.index(1), role).isValid()) << role;
  }
  EXPECT_FALSE(model.setData(model.index(1), true, SfxInstanceListModel::IsReadyRole));
  // Declared outside the macro so the result can be checked afterwards. The record of row 0 is
  // alive, so the empty answer comes from the role alone.
  QVariant intervals;
  EXPECT_NO_THROW(intervals = model.data(model.index(0), 261));
  EXPECT_FALSE(intervals.isValid());
  // A released neighbour leaves row 0 intact: its record still answers.
  EXPECT_EQ(model.data(model.index(0), SfxInstanceListModel::EventIdRole).toString(), "sfx.1");
  EXPECT_FLOAT_EQ(model.data(model.index(0), SfxInstanceListModel::VolumeRole).toFloat(), 0.5f);
  EXPECT_FALSE(model.data(model.index(7), SfxInstanceListModel::EventIdRole).isValid());
  // Replaces Qt's default name "display", so QML delegates must read this role as "summary".
  EXPECT_EQ(model.roleNames().value(Qt::DisplayRole), "summary");
}

}  // namespace
}  // namespace qarn::qt
