// The output-paths window over a show folder and a fake device list, its binding file,
// and the audio output window.
#include "app/devices/audio_manager_controller.h"
#include "app/devices/output_path_file.h"
#include "app/devices/output_paths_manager_controller.h"
#include "app/shell/tests/gui_test_environment.h"
#include "core/testing/builders.h"
#include "player_core/tests/interface_fixture.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QtQml/qqmlextensionplugin.h>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The windows under test come from statically linked QML modules, whose plugins have to be named
// here to be linked in.
Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace qarn::qt {
namespace {

using PathMap = CL::ChangeLog::OutputPathMap;

// Registered during static initialization, before the tests start. GoogleTest takes ownership of
// the environment, so the pointer is never deleted here.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::GuiTestEnvironment);

// Answers with the list it was given, which keeps the tests independent of the outputs of the
// machine they run on.
class FakeDevices : public audio::DeviceControlInterface {
 public:
  explicit FakeDevices(std::vector<audio::AudioDevice> devices) : m_devices(std::move(devices)) {}
  std::vector<audio::AudioDevice> GetOutputDevices() const override { return m_devices; }

 private:
  std::vector<audio::AudioDevice> m_devices;
};

audio::AudioDevice Device(const char* name, const char* id) { return audio::AudioDevice{nullptr, name, id}; }

// In the windows' choices "(default)" comes first, so Speakers (dev-1) is index 1 and Headphones
// (dev-2) index 2.
std::shared_ptr<FakeDevices> TwoDevices() {
  return std::make_shared<FakeDevices>(
      std::vector<audio::AudioDevice>{Device("Speakers", "dev-1"), Device("Headphones", "dev-2")});
}

// A file that cannot be opened gives "<missing>", which a test can tell apart from an empty file.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces any earlier content; the stream closes on return, so the text is in the file before a
// controller reads it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Catches std::runtime_error and what derives from it; an exception of another kind escapes and
// fails the test.
std::string Message(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

// --- the binding file ---------------------------------------------------------------------

TEST(OutputPathFile, WritesCompactlyInIdOrderAndReadsBack) {
  EXPECT_EQ(devices::OutputPathFileText({}), R"({"outputpaths":[]})");
  PathMap paths;
  paths["b"] = CL::OutputPath("b", "Lobby", "", "");
  // The id holds a quote, a backslash and a newline, which JSON must escape, while the two UTF-8
  // bytes in the device id are written as they are. It is inserted second but sorts before "b".
  paths["a\"\\\n"] = CL::OutputPath("a\"\\\n", "Stage", "dev-\xc3\xa9", "Speakers");
  const std::string text = devices::OutputPathFileText(paths);
  EXPECT_EQ(text, "{\"outputpaths\":[{\"id\":\"a\\\"\\\\\\n\",\"hwid\":\"dev-\xc3\xa9\"},{\"id\":\"b\",\"hwid\":\"\"}]}");
  const PathMap read = devices::ParseOutputPathFile(text);
  ASSERT_EQ(read.size(), 2u);
  // The file carries just the id and the hwid, so both names come back empty.
  EXPECT_EQ(read.at("a\"\\\n"), CL::OutputPath("a\"\\\n", "", "dev-\xc3\xa9", ""));
  EXPECT_EQ(read.at("b"), CL::OutputPath("b", "", "", ""));
}

// An entry without an id cannot be named, so the message points to its place: the first one, or
// the one after the last id read, here p1.
TEST(OutputPathFile, MalformedFilesFailWithTheirReason) {
  struct Case {
    const char* text;
    const char* error;
  };
  const char* wrongType = "The output path config file has an entry of the wrong type.";
  const Case cases[] = {
      {R"({"outputpaths":5})", wrongType},
      {"[1]", wrongType},
      {R"({"outputpaths":[1]})", wrongType},
      {R"({"outputpaths":[{"id":3,"hwid":""}]})", wrongType},
      {R"({"outputpaths":[{"id":"a","hwid":null}]})", wrongType},
      {"{}", "The output path config file does not contain a field called \"outputpaths\" and cannot be read."},
      {R"({"outputpaths":[{"hwid":""}]})", "The first outputpath found  does not have an id. Failing."},
      {R"({"outputpaths":[{"id":"p1","hwid":""},{"hwid":""}]})",
       "The outputpath after the outputpath with id p1  does not have an id. Failing."},
      {R"({"outputpaths":[{"id":"p1"}]})", "The outputpath with id p1  does not have a hwid. Failing."},
      {"", "The output path config file has a parse error: 1 The document is empty."},
      {"{\"outputpaths\":[", "The output path config file has a parse error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = Message([&] { devices::ParseOutputPathFile(c.text); });
    // Searching backwards from position 0 can match only at the start, so a case may give just the
    // beginning of its message, as the last one does.
    EXPECT_EQ(message.rfind(c.error, 0), 0u) << message;
  }
  EXPECT_EQ(Message([] { devices::ReadOutputPathFile("/nonexistent/outputpathdevices.json"); }),
            "The Output path config file /nonexistent/outputpathdevices.json does not exist.");
}

// --- the window ---------------------------------------------------------------------------

class DeviceWindowTest : public ::testing::Test {
 protected:
  // Runs once for this suite and again for the suite derived from it. The static local keeps the
  // style from being set a second time, after controls have been loaded.
  static void SetUpTestSuite() {
    static const bool styled = [] {
      QQuickStyle::setStyle(QStringLiteral("Basic"));
      return true;
    }();
    (void)styled;
  }
  // The controller writes its file into the show folder, which has to exist for a save to succeed.
  DeviceWindowTest() {
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    std::filesystem::create_directories(show());
  }
  // This body runs before the members are destroyed, so objects waiting for deletion go while the
  // engine still exists.
  ~DeviceWindowTest() override { test::GuiTestEnvironment::RunDeferredDeletes(); }

  std::string show() const { return m_dir.File("show"); }
  std::string file() const { return m_dir.File("show/outputpathdevices.json"); }

  // One bound and one unbound path. The map is ordered by id, which makes id-a row 0 and id-b row
  // 1.
  static PathMap ChangeLogPaths() {
    PathMap paths;
    paths["id-a"] = CL::OutputPath("id-a", "Stage", "dev-1", "Speakers");
    paths["id-b"] = CL::OutputPath("id-b", "Booth", "", "");
    return paths;
  }

  // An empty folder stands for the fixture's own show folder. The signals are connected after
  // construction, so the lists record what happens once the window is open and nothing from the
  // loading. The lambdas hold the fixture, which must outlive the controller.
  std::unique_ptr<OutputPathsManagerController> Open(const PathMap& paths = ChangeLogPaths(),
                                                     std::string folder = {}) {
    auto controller = std::make_unique<OutputPathsManagerController>(
        paths, &m_engine, nullptr, folder.empty() ? show() : folder, TwoDevices());
    EXPECT_NE(controller->qmlObject(), nullptr);
    QObject::connect(controller.get(), &OutputPathsManagerController::AddOutputPathSignal,
                     [this](CL::OutputPath p) { added.push_back(p); });
    QObject::connect(controller.get(), &OutputPathsManagerController::RemoveOutputPathSignal,
                     [this](CL::OutputPath p) { removed.push_back(p); });
    // Title and message are joined as "title: message", the form the error checks expect.
    QObject::connect(controller.get(), &QmlController::error,
                     [this](std::string message, std::string title) { errors.push_back(title + ": " + message); });
    return controller;
  }

  static std::vector<CL::OutputPath> Rows(const OutputPathsManagerController& c) { return c.model()->paths(); }

  // Declared first and so destroyed last: the folder outlasts the engine.
  test::TempDir m_dir;
  QQmlEngine m_engine;
  std::vector<CL::OutputPath> added, removed;
  std::vector<std::string> errors;
};

// The file wins over the change log: id-a moves from dev-1 to dev-2, and its device name is looked
// up again in this machine's list.
TEST_F(DeviceWindowTest, TheFileBindsThePathsToThisMachinesDevices) {
  WriteText(file(), R"({"outputpaths":[{"id":"id-a","hwid":"dev-2"},{"id":"id-b","hwid":"gone"},)"
                    R"({"id":"stale","hwid":"dev-1"}]})");
  auto controller = Open();
  QAbstractItemModelTester tester(controller->model().get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  // A device this machine lacks keeps its id and shows no name; a path the change log
  // does not have is not shown.
  EXPECT_EQ(Rows(*controller), (std::vector<CL::OutputPath>{CL::OutputPath("id-a", "Stage", "dev-2", "Headphones"),
                                                            CL::OutputPath("id-b", "Booth", "gone", "")}));
  QObject* window = controller->qmlObject();
  EXPECT_EQ(window->property("deviceList").toStringList(), (QStringList{"(default)", "Speakers", "Headphones"}));
  EXPECT_EQ(window->property("currentIndex").toInt(), 0);
  EXPECT_FALSE(window->property("visible").toBool());
  EXPECT_EQ(window->property("title").toString(), "Output Paths");

  const OutputPathsModel& model = *controller->model();
  EXPECT_EQ(model.data(model.index(0, 0), OutputPathsModel::PathDeviceNameRole).toString(), "Headphones");
  // Qt::UserRole is 256, so the four roles run from 257, the path's name, to 260, its device id.
  EXPECT_EQ(model.roleNames().value(257), "path_name");
  EXPECT_EQ(model.roleNames().value(260), "path_device_id");
  // Outside the model: empty text, never memory beyond the rows.
  EXPECT_EQ(model.PathName(2), "");
  // Converted to size_t, -1 becomes the largest value there is, which the row check turns away
  // like any other row past the end.
  EXPECT_EQ(model.PathDeviceId(static_cast<size_t>(-1)), "");
  EXPECT_FALSE(model.data(model.index(5, 0), OutputPathsModel::PathNameRole).isValid());
}

// The empty text stands for no file at all. In the other cases the content is unusable as a whole:
// the entry for id-a without a hwid spoils the file, not just its own row.
TEST_F(DeviceWindowTest, AMissingOrMalformedFileLeavesTheChangeLogsValues) {
  for (const char* text : {"", R"({"outputpaths":5})", "[1]", R"({"outputpaths":[{"id":3,"hwid":""}]})",
                           R"({"outputpaths":[{"id":"id-a"}]})", "{broken"}) {
    SCOPED_TRACE(text);
    if (*text == '\0') {
      std::filesystem::remove(file());
    } else {
      WriteText(file(), text);
    }
    auto controller = Open();
    EXPECT_EQ(Rows(*controller), (std::vector<CL::OutputPath>{ChangeLogPaths().at("id-a"), ChangeLogPaths().at("id-b")}));
    // The next save writes a good file.
    QMetaObject::invokeMethod(controller->qmlObject(), "changePathRequest", Q_ARG(QString, "Stage"),
                              Q_ARG(QString, "Speakers"));
    // Row 0 is current when the window opens, so the request rewrites id-a with the values it
    // already had. The save covers both rows and replaces whatever the case had put there.
    EXPECT_EQ(ReadText(file()), R"({"outputpaths":[{"id":"id-a","hwid":"dev-1"},{"id":"id-b","hwid":""}]})");
    EXPECT_TRUE(errors.empty());
  }
}

// "Stage" counts as 1 and "Stage 3" as 3, so the next name is "Stage 4"; the gap at 2 is not
// filled. A numbered name counts even without the plain one: 7 and 2 give 8. Other case, a second
// space or trailing letters do not count, and characters such as ( . * stand for themselves.
// 99999999999 is too large to count, leaving "Stage" alone and giving 2, while 2147483647, the
// largest 32-bit int, counts and its successor must not overflow.
TEST_F(DeviceWindowTest, UniquePathNameCountsOnlyTheNameAndANumber) {
  struct Case {
    std::vector<const char*> names;
    const char* requested;
    const char* expected;
  };
  const Case cases[] = {
      {{"Stage", "Stage 3"}, "Stage", "Stage 4"},
      {{"Stage"}, "Stage", "Stage 2"},
      {{}, "Stage", "Stage"},
      {{"Stage 2b", "Backstage", "Stage  2", "stage"}, "Stage", "Stage"},
      {{"Stage 7", "Stage 2"}, "Stage", "Stage 8"},
      {{"Mon (L)+", "Mon (L)+ 2"}, "Mon (L)+", "Mon (L)+ 3"},
      {{"Mon LL"}, "Mon (L)", "Mon (L)"},
      {{"A.B"}, "A*B", "A*B"},
      {{"Stage 99999999999", "Stage"}, "Stage", "Stage 2"},
      {{"Stage 2147483647"}, "Stage", "Stage 2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    PathMap paths;
    int n = 0;
    for (const char* name : c.names) {
      // The ids are id-0, id-1 and so on, so each name gets a row of its own in the map.
      const std::string id = "id-" + std::to_string(n++);
      paths[id] = CL::OutputPath(id, name, "", "");
    }
    auto controller = Open(paths);
    EXPECT_EQ(controller->uniquePathName(c.requested), c.expected);
  }
}

TEST_F(DeviceWindowTest, CreatingChangingAndDeletingPaths) {
  auto controller = Open();
  QObject* window = controller->qmlObject();

  // "Stage" is taken by id-a, so the new path becomes "Stage 2" and lands behind the two existing
  // rows. The default choice has an empty device id but keeps its label as the device name.
  QMetaObject::invokeMethod(window, "createPathRequest", Q_ARG(QString, "Stage"), Q_ARG(QString, "(default)"));
  ASSERT_EQ(controller->model()->rowCount(), 3);
  const CL::OutputPath created = controller->model()->path(2);
  // The id is made afresh on each run, so only its form can be checked: a lower-case UUID without
  // braces.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                  .match(QString::fromStdString(created.Id()))
                  .hasMatch())
      << created.Id();
  EXPECT_EQ(created.Name(), "Stage 2");
  EXPECT_EQ(created.DeviceId(), "");
  EXPECT_EQ(created.DeviceName(), "(default)");
  EXPECT_EQ(added, std::vector<CL::OutputPath>{created});
  // Searched for rather than compared whole, because the id is known only at run time.
  EXPECT_NE(ReadText(file()).find("{\"id\":\"" + created.Id() + "\",\"hwid\":\"\"}"), std::string::npos);

  // Renaming to an existing name keeps the duplicate; two paths may share a device.
  window->setProperty("currentIndex", 1);
  // The request carries no id: it applies to the window's current row, which therefore has to be
  // set first.
  QMetaObject::invokeMethod(window, "changePathRequest", Q_ARG(QString, "Stage"), Q_ARG(QString, "Speakers"));
  // The id stays while name and device are replaced; unlike creation, a change does not make the
  // name unique.
  EXPECT_EQ(controller->model()->path(1), CL::OutputPath("id-b", "Stage", "dev-1", "Speakers"));
  EXPECT_EQ(added.back(), controller->model()->path(1));

  // A deletion writes nothing; the next save drops the path.
  const std::string before = ReadText(file());
  window->setProperty("currentIndex", 0);
  QMetaObject::invokeMethod(window, "deleteOutputPath");
  // The signal carries the full path as it stood before the row went.
  EXPECT_EQ(removed, std::vector<CL::OutputPath>{CL::OutputPath("id-a", "Stage", "dev-1", "Speakers")});
  EXPECT_EQ(controller->model()->rowCount(), 2);
  EXPECT_EQ(ReadText(file()), before);
  // With id-a gone, id-b has moved up from row 1 to row 0.
  window->setProperty("currentIndex", 0);
  QMetaObject::invokeMethod(window, "changePathRequest", Q_ARG(QString, "Booth"), Q_ARG(QString, "Headphones"));
  // The save rewrites the file from the rows that remain, which is how the deleted path finally
  // leaves it.
  EXPECT_EQ(ReadText(file()).find("id-a"), std::string::npos);
  EXPECT_NE(ReadText(file()).find(R"({"id":"id-b","hwid":"dev-2"})"), std::string::npos);

  // No paths left: an empty list.
  while (controller->model()->rowCount() > 0) {
    // Set again in each round, so the deletion does not depend on where the last one left the
    // selection.
    window->setProperty("currentIndex", 0);
    QMetaObject::invokeMethod(window, "deleteOutputPath");
  }
  // Saved by hand, since the deletions wrote nothing and the file still lists the old paths.
  controller->saveOutputPaths();
  EXPECT_EQ(ReadText(file()), R"({"outputpaths":[]})");
  EXPECT_TRUE(errors.empty());
}

TEST_F(DeviceWindowTest, AnUnwritableShowFolderKeepsTheRowAndSaysWhy) {
  // A file where the show folder should be: not writable, not even by an administrator.
  const std::string blocked = m_dir.File("blocker");
  // The show folder's path names an ordinary file, so no file can be created beneath it.
  WriteText(blocked, "a file");
  auto controller = Open(ChangeLogPaths(), blocked);
  QMetaObject::invokeMethod(controller->qmlObject(), "createPathRequest", Q_ARG(QString, "Stage"),
                            Q_ARG(QString, "Speakers"));
  // The failed save undoes nothing: the new row stays and its signal has gone out, so the change
  // log still learns of the path.
  EXPECT_EQ(controller->model()->rowCount(), 3);
  EXPECT_EQ(added.size(), 1u);
  // Exactly one message, its title put in front by Open's handler.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Output Paths Not Saved: ", 0), 0u) << errors[0];
  EXPECT_EQ(ReadText(blocked), "a file");
}

// One tool window serves both editing and creating, so the test goes through both in turn to see
// that nothing carries over.
TEST_F(DeviceWindowTest, TheToolFillsFromTheCurrentRowAndPassesItsRequestsOn) {
  WriteText(file(), R"({"outputpaths":[{"id":"id-a","hwid":"dev-2"},{"id":"id-b","hwid":""}]})");
  auto controller = Open();
  QObject* window = controller->qmlObject();
  QObject* tool = window->property("pathTool").value<QObject*>();
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "openEdit"));
  EXPECT_TRUE(tool->property("visible").toBool());
  EXPECT_EQ(tool->property("title").toString(), "Edit Output Path");
  EXPECT_EQ(tool->property("pathName").toString(), "Stage");
  // Headphones is third in "(default)", Speakers, Headphones, so its index is 2; the file's dev-2
  // counts here, not the change log's dev-1.
  EXPECT_EQ(tool->property("pathDeviceIndex").toInt(), 2);
  tool->setProperty("pathName", "Stage left");
  ASSERT_TRUE(QMetaObject::invokeMethod(tool, "accept"));
  EXPECT_FALSE(tool->property("visible").toBool());
  // Only the name was edited; the id and the device come through accept unchanged.
  EXPECT_EQ(controller->model()->path(0), CL::OutputPath("id-a", "Stage left", "dev-2", "Headphones"));

  ASSERT_TRUE(QMetaObject::invokeMethod(window, "openCreate"));
  EXPECT_EQ(tool->property("title").toString(), "Create Output Path");
  // The fields are cleared, although the edit just before left "Stage left" and index 2 in them.
  EXPECT_EQ(tool->property("pathName").toString(), "");
  EXPECT_EQ(tool->property("pathDeviceIndex").toInt(), 0);
  tool->setProperty("pathName", "Lobby");
  ASSERT_TRUE(QMetaObject::invokeMethod(tool, "accept"));
  ASSERT_EQ(controller->model()->rowCount(), 3);
  EXPECT_EQ(controller->model()->path(2).Name(), "Lobby");
  // The device was left at index 0, which gives the default choice.
  EXPECT_EQ(controller->model()->path(2).DeviceName(), "(default)");
}

// --- the audio output window --------------------------------------------------------------

// The show's interface with a chosen output device and volume.
class DeviceInterface : public player_test::TestInterface {
 public:
  using TestInterface::TestInterface;
  // The answers come from public fields, so a test sets them before it opens the window.
  std::string GetOutputDeviceUid() override { return device; }
  double GetVolume() override { return volume; }
  std::string device;
  double volume = 1.0;
};

class AudioManagerTest : public DeviceWindowTest {
 protected:
  // The show and its change log are written first, because the interface is constructed on that
  // folder.
  AudioManagerTest() {
    const auto data = core::test::BuildShow(1);
    m_folder.WriteShow(data);
    m_folder.WriteLog(core::test::BuildChangeLog(data, false), "show-1.0.logdata");
    m_player = std::make_shared<DeviceInterface>(m_folder.show(), m_folder.settings());
  }
  // Like Open, but counts audioSettingsUpdated; the controller shares m_player, whose values the
  // test may set beforehand.
  std::unique_ptr<AudioManagerController> OpenAudio(std::vector<audio::AudioDevice> devices) {
    auto controller = std::make_unique<AudioManagerController>(&m_engine, m_player, nullptr,
                                                               std::make_shared<FakeDevices>(std::move(devices)));
    EXPECT_NE(controller->qmlObject(), nullptr);
    QObject::connect(controller.get(), &AudioManagerController::audioSettingsUpdated, [this] { ++updates; });
    return controller;
  }

  player_test::ShowFolder m_folder;
  std::shared_ptr<DeviceInterface> m_player;
  int updates = 0;
};

// The index counts "(default)" as 0. The id dev-2 stands at 2 and 3, and the later one is taken;
// an unknown or empty id falls back to 0.
TEST_F(AudioManagerTest, OpensOnThePlayersDeviceTheLaterOfTwoEqualIds) {
  const std::vector<audio::AudioDevice> devices = {Device("Speakers", "dev-1"), Device("Headphones", "dev-2"),
                                                   Device("Headphones (2)", "dev-2")};
  struct Case {
    const char* current;
    int index;
  };
  for (const Case& c : {Case{"dev-2", 3}, Case{"dev-1", 1}, Case{"unknown", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.current);
    // Set before the window opens, since the choice is made from the player's device at that time.
    m_player->device = c.current;
    auto controller = OpenAudio(devices);
    QObject* window = controller->qmlObject();
    EXPECT_EQ(window->property("outputDeviceIndex").toInt(), c.index);
    EXPECT_EQ(window->property("outputDeviceModel").toStringList(),
              (QStringList{"(default)", "Speakers", "Headphones", "Headphones (2)"}));
    EXPECT_EQ(window->property("title").toString(), "Audio Manager");
  }
}

// The slider works in decibels and the stored volume is linear: -80 dB is 10^(-80/20) = 0.0001,
// which is why a player volume of 0 comes back as 0.0001. Choice 0 stores an empty device id.
TEST_F(AudioManagerTest, ConfirmingStoresTheDeviceIdAndTheLinearVolume) {
  struct Case {
    double playerVolume;
    int choice;
    double stored;
    const char* device;
  };
  // A volume of 0 opens the slider at its lower end, -80 dB.
  for (const Case& c : {Case{0.5, 2, 0.5, "dev-2"}, Case{1.0, 0, 1.0, ""}, Case{0.0, 1, 0.0001, "dev-1"}}) {
    SCOPED_TRACE(c.playerVolume);
    m_player->volume = c.playerVolume;
    updates = 0;
    auto controller = OpenAudio({Device("Speakers", "dev-1"), Device("Headphones", "dev-2")});
    QObject* window = controller->qmlObject();
    // Shown first, so that the last check proves that okay hides the window.
    controller->setVisible(true);
    window->setProperty("outputDeviceIndex", c.choice);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "okay"));
    EXPECT_EQ(updates, 1);
    // The tolerance is a thousandth of the expected value, 0.0005 for 0.5 but 0.0000001 for
    // 0.0001. It allows for rounding on the way through decibels and stays strict for small
    // volumes.
    EXPECT_NEAR(controller->outputVolume(), c.stored, c.stored * 1e-3);
    // Despite its name, outputDeviceName gives the device's id.
    EXPECT_EQ(controller->outputDeviceName(), c.device);
    EXPECT_FALSE(window->property("visible").toBool());
  }
}

}  // namespace
}  // namespace qarn::qt
