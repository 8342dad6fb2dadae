// The OSC settings file, the OSC Manager window over a show's destinations, and the
// network patch export.
#include "app/osc/osc_manager_controller.h"
#include "app/osc/qlab_file_writer.h"
#include "app/shell/tests/gui_test_environment.h"
#include "core/testing/builders.h"
#include "player_core/tests/interface_fixture.h"
#include "testing/bounded_call.h"
#include "testing/temp_dir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QtQml/qqmlextensionplugin.h>
#include <QFile>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Drives the settings object, the QML window and the patch export against real files and a real
// QML engine. Window tests build a show on disk and open a controller over its player, then set
// properties and invoke functions on the window's root object. Results are read back from the
// network model and from the signals the controller emits, so the recorder for those signals has
// to be connected before OK or an export is invoked. Saved files are compared byte for byte with
// golden files, and the failure tests check that whatever stood at the target path is still there.
Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace qarn::qt {
namespace {

using osc::OscSettings;
using player_test::ShowFolder;
using player_test::TestInterface;

// Registered during static initialisation, so it is set up before the first test runs. GoogleTest
// owns the environment and deletes it; nothing here may.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::GuiTestEnvironment);

// A file that cannot be opened gives the text <missing> instead of an empty array, so a failed
// comparison tells an absent file from an empty one.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE returns from this helper alone: the failure is recorded but the calling test carries
// on. The QFile destructor flushes and closes on return, so the code under test sees the whole
// text.
void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// The directory macro must expand to a string literal, because it is joined to the slash by
// literal concatenation.
QByteArray Golden(const char* name) { return ReadAll(QStringLiteral(QARN_OSC_GOLDEN_DIR "/") + name); }

// --- the settings file ------------------------------------------------------------------

TEST(OscSettingsFile, SavesTheDefaultsInTheGoldenFormAndReadsBackWhatItWrote) {
  test::TempDir dir;
  const QString path = QString::fromStdString(dir.File("settings/sub/osc_settings.qarn"));
  OscSettings().save(path);  // creates the missing folders
  EXPECT_EQ(ReadAll(path), Golden("osc_settings_defaults.qarn"));

  struct Case {
    bool enabled;
    int port;
    const char* address;
  };
  // Ports 1 and 65535 are the two ends of the valid range, and ::1 checks that an IPv6 address
  // survives as well. Each case saves over the file of the case before it, so saving to an
  // existing path is covered too.
  for (const Case& c : {Case{false, 9000, "127.0.0.1"}, Case{true, 1, "10.0.0.2"}, Case{true, 65535, "::1"}}) {
    SCOPED_TRACE(c.port);
    OscSettings written(c.enabled, c.port);
    written.oscListenAddress = c.address;
    written.save(path);
    // Starts from the opposite flag and a port no case uses, so a load that changed nothing would
    // fail: in the first case false must replace true and 9000 must replace 4.
    OscSettings read(!c.enabled, 4);
    read.load(path);
    EXPECT_EQ(read.oscEnabled, c.enabled);
    EXPECT_EQ(read.oscListenPort, c.port);
    EXPECT_EQ(read.oscListenAddress, c.address);
  }
}

TEST(OscSettingsFile, AnotherVersionOrBrokenJsonKeepsTheValues) {
  test::TempDir dir;
  const QString path = QString::fromStdString(dir.File("osc_settings.qarn"));
  // The first text has a version string the loader does not accept, the second does not parse, and
  // the third gives the version as a number instead of a string. The two that parse carry false
  // and 9000, so a load that ignored the version would show up in the checks below.
  for (const char* text : {R"({"oscEnabled": false, "oscListenPort": 9000, "version": "1.1"})", "{not json",
                           R"({"oscEnabled": false, "oscListenPort": 9000, "version": 1.0})"}) {
    SCOPED_TRACE(text);
    WriteText(path, text);
    OscSettings settings;
    settings.load(path);
    // True and 55037 are the values of a default-constructed OscSettings. Finding both unchanged
    // shows that a refused file is not applied in part.
    EXPECT_TRUE(settings.oscEnabled);
    EXPECT_EQ(settings.oscListenPort, 55037);
  }
}

// A pipe nobody writes to, or a device, in the file's place is refused at once and the
// values stay as they were.
TEST(OscSettingsFile, APipeOrADeviceInTheFilesPlaceIsRefusedWithoutWaiting) {
  test::TempDir dir;
  const std::string pipe = dir.File("osc_settings.qarn");
  // Opening a FIFO for reading normally blocks until some process opens it for writing, and none
  // does here. Mode 0600 lets the owner read it, so missing permission cannot be the cause of the
  // refusal.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The two paths cover two ways to hang: the pipe can block when it is opened, while /dev/zero
  // opens at once but never reaches an end of file.
  for (const std::string& path : {pipe, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    OscSettings settings;
    qarn::test::BoundedCall("reading the OSC settings", [&] { settings.load(QString::fromStdString(path)); });
    EXPECT_TRUE(settings.oscEnabled);
    EXPECT_EQ(settings.oscListenPort, 55037);
  }
}

TEST(OscSettingsFile, AFailedSaveThrowsAndKeepsTheOldFile) {
  test::TempDir dir;
  // A folder in place of the file, and a file in place of the folder: neither can be
  // written, not even by an administrator.
  const QString blockedFolder = QString::fromStdString(dir.File("blocker/osc_settings.qarn"));
  // With a regular file named blocker, the path blocker/osc_settings.qarn has a parent that is not
  // a directory, so neither creating the folder nor opening the file can succeed.
  WriteText(QString::fromStdString(dir.File("blocker")), "a file");
  EXPECT_THROW(OscSettings().save(blockedFolder), std::runtime_error);

  const QString asFolder = QString::fromStdString(dir.File("taken"));
  // The target is a folder with something in it. The check after the throw shows that save did not
  // delete it to make room.
  std::filesystem::create_directories(dir.File("taken/inside"));
  EXPECT_THROW(OscSettings().save(asFolder), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("taken/inside")));
}

// --- the window -------------------------------------------------------------------------

// A show of two songs whose change log holds a UDP and a TCP destination.
struct Show : ShowFolder {
  // The last NetworkPath argument selects the transport: 0 is listed as UDP and 1 as TCP. Both
  // parameters have defaults, so a test can pass {} for no destinations together with songs of its
  // own.
  explicit Show(CL::NetworkPathVectorT networks = {CL::NetworkPath("Lights", "NETWORK0", "192.168.1.20", 53000, 0),
                                                   CL::NetworkPath("Sound desk", "NETWORK1", "192.168.1.21", 53001, 1)},
                qarn_midi::ShowData data = core::test::BuildShow(2)) {
    WriteShow(data);
    CL::ChangeLog log = core::test::BuildChangeLog(data, false);
    // Has to come before WriteLog, which writes the log out; destinations set afterwards would not
    // be in the file the interface opens.
    log.SetNetworks(std::move(networks));
    WriteLog(log, "show-1.0.logdata");
    // Built last, because the interface is given the folder and needs the show and the log to be
    // in it already.
    player = std::make_shared<TestInterface>(show(), settings());
  }
  // Shared because the controller takes a shared pointer too. As a member of the derived struct it
  // is released before the ShowFolder base is destroyed.
  std::shared_ptr<TestInterface> player;
};

class OscManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static initialiser runs once per process, even if the suite is set up again in a
    // repeated run. Qt Quick Controls needs its style chosen before any QML that imports it is
    // loaded, so this cannot wait until a window opens.
    static const bool styled = [] {
      QQuickStyle::setStyle(QStringLiteral("Basic"));
      return true;
    }();
    (void)styled;
  }
  // Lets the engine find QML modules that are compiled into the binary's resources.
  OscManagerTest() { m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }
  // The destructor body runs before the members are destroyed, so objects waiting for deferred
  // deletion go while the QML engine still exists.
  ~OscManagerTest() override { test::GuiTestEnvironment::RunDeferredDeletes(); }

  // Uses EXPECT because ASSERT expands to a bare return, which does not compile in a function that
  // returns a value. The window is shown here so that later checks can tell whether OK closed it.
  std::unique_ptr<OscManagerController> Open(const OscSettings& settings = {}) {
    auto controller = std::make_unique<OscManagerController>(&m_engine, settings, m_show.player);
    EXPECT_NE(controller->qmlObject(), nullptr);
    controller->setVisible(true);
    return controller;
  }
  static QObject* Window(const OscManagerController& c) { return c.qmlObject(); }
  // Fails when the window has no such function, so renaming one in QML cannot turn a step into a
  // silent no-op. Caller and window share a thread, so the function has finished when this
  // returns.
  static void Invoke(QObject* window, const char* function) {
    ASSERT_TRUE(QMetaObject::invokeMethod(window, function));
  }

  // What OK reported, in the order of the reports.
  struct Reports {
    // The lambdas capture this and are connected without a context object, so the recorder must
    // stay at one address and live until the last signal. Tests declare it after the controller
    // and keep it to the end.
    explicit Reports(OscManagerController& c) {
      QObject::connect(&c, &OscManagerController::oscSettingsUpdated,
                       [this](OscSettings s, const CL::NetworkPathVectorT& n) {
                         settings.push_back(s);
                         networks.push_back(n);
                       });
      // The signal passes the message before the title; the entry is stored title first, as in
      // "Export Failed: ...".
      QObject::connect(&c, &QmlController::error,
                       [this](std::string message, std::string title) { errors.push_back(title + ": " + message); });
    }
    // Filled together with networks, one entry per accepted OK, so the same index in both vectors
    // belongs to the same report.
    std::vector<OscSettings> settings;
    std::vector<CL::NetworkPathVectorT> networks;
    std::vector<std::string> errors;
  };

  // Declared before the engine, so the engine is destroyed first and the show after it.
  // Controllers are locals of the test bodies and are gone before either.
  Show m_show;
  QQmlEngine m_engine;
};

// Edits the enabled flag and the port but leaves the destinations and the listen address alone,
// then checks that OK carries the edits and passes the rest through unchanged.
TEST_F(OscManagerTest, AnUntouchedOkReportsTheSettingsAndTheDestinationsAsTheyWere) {
  OscSettings settings(false, 9000);
  settings.oscListenAddress = "10.0.0.2";
  auto controller = Open(settings);
  Reports reports(*controller);
  QObject* window = Window(*controller);
  EXPECT_EQ(window->property("oscListenPortString").toString(), "9000");
  EXPECT_FALSE(window->property("oscEnabled").toBool());
  EXPECT_EQ(window->property("networkModel").value<QObject*>(), controller->networkModel());
  EXPECT_EQ(window->property("title").toString(), "OSC Manager");
  EXPECT_EQ(window->property("width").toInt(), 550);

  window->setProperty("oscEnabled", true);
  // The spaces around the number are deliberate: the port text is trimmed before it is checked, so
  // " 9100 " is reported as 9100.
  window->setProperty("oscListenPortString", " 9100 ");
  Invoke(window, "okay");
  ASSERT_EQ(reports.settings.size(), 1u);
  EXPECT_TRUE(reports.settings[0].oscEnabled);
  EXPECT_EQ(reports.settings[0].oscListenPort, 9100);
  // The address the window does not show is kept.
  EXPECT_EQ(reports.settings[0].oscListenAddress, "10.0.0.2");
  // The TCP destination stays TCP.
  EXPECT_EQ(reports.networks[0], m_show.player->GetNetworks());
  EXPECT_FALSE(window->property("visible").toBool());
  EXPECT_TRUE(reports.errors.empty());
}

TEST_F(OscManagerTest, APortOutsideTheRangeKeepsTheWindowOpenAndSaysWhy) {
  auto controller = Open();
  Reports reports(*controller);
  QObject* window = Window(*controller);
  // Covers text, both sides of the range, an empty field, a negative number, a value too large for
  // 32 bits, digits followed by letters, and a leading plus sign, which many integer parsers would
  // accept.
  for (const char* text : {"abc", "70000", "0", "", "-1", "99999999999", "12ab", "+80"}) {
    SCOPED_TRACE(text);
    // Cleared on each pass so that the comparison below proves exactly one message per OK. The
    // settings are not cleared, since nothing may be reported in any pass.
    reports.errors.clear();
    window->setProperty("oscListenPortString", text);
    Invoke(window, "okay");
    EXPECT_TRUE(reports.settings.empty());
    EXPECT_TRUE(window->property("visible").toBool());
    EXPECT_EQ(reports.errors,
              std::vector<std::string>{"OSC Settings: OSC Listening Port must be a number from 1 to 65535."});
  }
  // The same window then accepts the highest valid port, so earlier refusals leave nothing behind
  // that blocks a later OK.
  window->setProperty("oscListenPortString", "65535");
  Invoke(window, "okay");
  ASSERT_EQ(reports.settings.size(), 1u);
  EXPECT_EQ(reports.settings[0].oscListenPort, 65535);
}

TEST_F(OscManagerTest, DestinationsAreCreatedEditedAndDeletedThroughTheWindow) {
  auto controller = Open();
  Reports reports(*controller);
  QObject* window = Window(*controller);
  // One editor object serves both creating and editing, so this pointer is used throughout the
  // test.
  QObject* edit = window->property("editWindow").value<QObject*>();
  QObject* list = window->property("networkList").value<QObject*>();
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(list, nullptr);
  NetworkListModel* model = controller->networkModel();

  // "New Network" opens the editor with its defaults; OK there adds a row.
  Invoke(window, "openCreate");
  EXPECT_TRUE(edit->property("visible").toBool());
  EXPECT_EQ(edit->property("title").toString(), "Create Network Destination");
  edit->property("nameField").value<QObject*>()->setProperty("text", "Video");
  edit->property("portField").value<QObject*>()->setProperty("text", "7000");
  Invoke(edit, "accept");
  EXPECT_FALSE(edit->property("visible").toBool());
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->dataStr(2, "second").toString(), "127.0.0.1:7000, UDP");
  // The show already uses NETWORK0 and NETWORK1, so the next id is NETWORK2.
  EXPECT_EQ(model->dataStr(2, "networkId").toString(), "NETWORK2");

  // A bad port in the editor: the dialog, the editor stays open, no row.
  Invoke(window, "openCreate");
  edit->property("portField").value<QObject*>()->setProperty("text", "80000");
  Invoke(edit, "accept");
  EXPECT_TRUE(edit->property("visible").toBool());
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(reports.errors.size(), 1u);
  // The refused entry left the editor open; closing it drops the entry before the next step opens
  // the editor for another row.
  QMetaObject::invokeMethod(edit, "close");

  // Edit the TCP row: the editor shows it, the change lands in that row.
  list->setProperty("currentIndex", 1);
  Invoke(window, "openEdit");
  EXPECT_EQ(edit->property("title").toString(), "Edit Network Destination");
  EXPECT_EQ(edit->property("nameField").value<QObject*>()->property("text").toString(), "Sound desk");
  EXPECT_EQ(edit->property("portField").value<QObject*>()->property("text").toString(), "53001");
  edit->property("ipField").value<QObject*>()->setProperty("text", "10.9.9.9");
  Invoke(edit, "accept");
  EXPECT_EQ(model->dataStr(1, "second").toString(), "10.9.9.9:53001, TCP");
  // An edit must keep the id, because OSC cues name their destination by id and not by its name or
  // address.
  EXPECT_EQ(model->dataStr(1, "networkId").toString(), "NETWORK1");

  // Delete the first row; its id is not handed out again.
  list->setProperty("currentIndex", 0);
  Invoke(window, "deleteSelected");
  ASSERT_EQ(model->rowCount(), 2);
  Invoke(window, "openCreate");
  Invoke(edit, "accept");
  // The rows left hold NETWORK1 and NETWORK2. An id made from the row count would repeat NETWORK2,
  // and the lowest free one would be NETWORK0, which existing cues may still name.
  EXPECT_EQ(model->dataStr(2, "networkId").toString(), "NETWORK3");

  // All the edits above reach the listener as one report, with the rows in model order.
  Invoke(window, "okay");
  ASSERT_EQ(reports.networks.size(), 1u);
  const CL::NetworkPathVectorT expected = {
      CL::NetworkPath("Sound desk", "NETWORK1", "10.9.9.9", 53001, 1),
      CL::NetworkPath("Video", "NETWORK2", "127.0.0.1", 7000, 0),
      CL::NetworkPath("New Network Destination", "NETWORK3", "127.0.0.1", 8000, 0),
  };
  EXPECT_EQ(reports.networks[0], expected);
}

TEST_F(OscManagerTest, CancelReportsNothing) {
  auto controller = Open();
  Reports reports(*controller);
  QObject* window = Window(*controller);
  Invoke(window, "openCreate");
  Invoke(window->property("editWindow").value<QObject*>(), "accept");
  // Confirms that the model really holds an unsaved third row, so the checks after closing have
  // something to lose.
  ASSERT_EQ(controller->networkModel()->rowCount(), 3);
  QMetaObject::invokeMethod(window, "close");
  EXPECT_TRUE(reports.settings.empty());
  EXPECT_EQ(m_show.player->GetNetworks().size(), 2u);
}

// --- the export -------------------------------------------------------------------------

TEST_F(OscManagerTest, ExportWritesTheGoldenPatchWithTheFirstSongInNumberOrder) {
  qarn_midi::ShowData data;
  core::test::SongSpec ten;
  ten.number = "10";
  ten.name = "Finale";
  core::test::SongSpec two;
  two.number = "2";
  two.name = "Opening";
  // Song 10 is added before song 2, and "10" also sorts before "2" as text. Numeric order alone
  // puts song 2 first, so the golden patch tells the three orders apart.
  data.AddSong(core::test::BuildSong(ten));
  data.AddSong(core::test::BuildSong(two));
  Show show({}, data);
  auto controller = std::make_unique<OscManagerController>(&m_engine, OscSettings(), show.player);
  Reports reports(*controller);
  test::TempDir out;
  const QString file = QString::fromStdString(out.File(QLabFileWriter::fileName()));
  // An existing file at the target makes the export replace old content as well as create a file.
  WriteText(file, "an older patch");
  // The window hands over a folder URL.
  QMetaObject::invokeMethod(controller.get(), "exportQLab_",
                            Q_ARG(QString, QUrl::fromLocalFile(QString::fromStdString(out.str())).toString()));
  EXPECT_TRUE(reports.errors.empty());
  EXPECT_EQ(ReadAll(file), Golden("qlab_network_patch_definition.qlabnetwork"));

  // Songs "1" and "2": the first is "1".
  std::ostringstream empty;
  // Calls the writer directly on a stream, without a controller or a folder, over the fixture's
  // own show.
  QLabFileWriter(m_show.player).write(empty);
  EXPECT_NE(empty.str().find("\"defaultValue\": \"1\""), std::string::npos);
}

TEST_F(OscManagerTest, AFailedExportSaysWhyAndKeepsTheOldFile) {
  test::TempDir out;
  const QString file = QString::fromStdString(out.File(QLabFileWriter::fileName()));
  WriteText(file, "an older patch");
  const QString folder = QUrl::fromLocalFile(QString::fromStdString(out.str())).toString();

  // A controller may be built without a player. Export then has no show to read and must report
  // that before it touches the file.
  OscManagerController withoutShow(&m_engine, OscSettings(), nullptr);
  Reports reports(withoutShow);
  QMetaObject::invokeMethod(&withoutShow, "exportQLab_", Q_ARG(QString, folder));
  EXPECT_EQ(reports.errors, std::vector<std::string>{"Export Failed: QLab File Writer has no data to write."});
  EXPECT_EQ(ReadAll(file), "an older patch");

  // A folder that cannot be written: a file stands where the folder should be.
  auto controller = std::make_unique<OscManagerController>(&m_engine, OscSettings(), m_show.player);
  Reports failed(*controller);
  // The folder passed here is the path of the old patch file itself, so the writer would have to
  // create a file inside a regular file.
  QMetaObject::invokeMethod(controller.get(), "exportQLab_", Q_ARG(QString, folder + "/" + QLabFileWriter::fileName().c_str()));
  ASSERT_EQ(failed.errors.size(), 1u);
  // rfind with position 0 tests for a prefix. The rest of the message is left open, and the test
  // asks only that a reason is reported under this title.
  EXPECT_EQ(failed.errors[0].rfind("Export Failed: ", 0), 0u);
  EXPECT_EQ(ReadAll(file), "an older patch");
}

}  // namespace
}  // namespace qarn::qt
