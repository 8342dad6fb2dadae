// Every window of the program on the demo show, opened the way a user opens it (menu
// entries, buttons, the lists' edit requests) through the real launcher and main
// controller on a virtual X display with a window manager, each checked to be on screen
// with its own title or content, with every text and control inside the window, and
// saved as a picture (e2e_*.png) for a person to look at. The menus' entries are read
// whole, every kind of drop-down list is opened and its rows read, and anything QML
// reports (script errors, binding loops, warnings from a .qml file) fails the test. One
// test per factory: the product as shipped, and a build with every switch on (audio
// manager, OSC, fades); and one that drives the effect cues, the instance editor and
// the past logs with xdotool from outside, as a user's mouse and keys do.
#include <gtest/gtest.h>

#include <QtQml/qqmlextensionplugin.h>
#include <QAbstractItemModel>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QRegion>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QQuickItem>
#include <QPointer>
#include <QProcess>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/content/changelog_list_model.h"
#include "app/content/changelog_manager_controller.h"
#include "app/content/discard_confirmation.h"
#include "app/content/sfx/sfx_instance_list_model.h"
#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/content/sfx/standalone_sfx_tool_controller.h"
#include "app/content/show_downloader_controller.h"
#include "app/devices/audio_manager_controller.h"
#include "app/devices/midi_manager_controller.h"
#include "app/devices/output_paths_manager_controller.h"
#include "app/osc/osc_manager_controller.h"
#include "app/osc/osc_settings.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/show_manager.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/bars_beats_event_sequence.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/edit_tool_controller.h"
#include "app/timeline/primary_sfx_tool_controller.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/editor.h"
#include "core/events.h"
#include "networking_http/network_settings.h"
#include "networking_http/tests/fake_http_server.h"
#include "player_core/interface.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "sfx/audio_device.h"
#include "sfx/change_log_sfx_repository.h"
#include "sfx/sfx_player_controller.h"
#include "sfx/sfx_player_controller_impl.h"
#include "testing/eventually.h"
#include "testing/qml_warning_guard.h"
#include "testing/temp_dir.h"
#include "app/tests/xwd_image.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns the event loop until `done` holds, within the whole program's deadline.
bool Spin(const std::function<bool()>& done) {
  return test::Eventually(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
      },
      test::kProgramDeadline);
}
constexpr int kWaitMs = static_cast<int>(std::chrono::milliseconds(test::kProgramDeadline).count());

void SpinFor(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

QString Text(QObject* object, const char* property) {
  return object != nullptr ? object->property(property).toString() : QString();
}

// The product with every switch on: the audio manager, OSC and the fade button.
class SwitchesOnFactory : public VeloraPlayerFactory {
 public:
  SwitchesOnFactory() {
    oscEnabled = true;
    showAudioManager = true;
    showFade = true;
  }
};

// Outputs a stage machine might list, so the device windows show real choices.
class StageDevices : public audio::DeviceControlInterface {
 public:
  std::vector<audio::AudioDevice> GetOutputDevices() const override {
    return {{nullptr, "Built-in Speakers", "dev-1"},
            {nullptr, "USB Audio Interface (Outputs 1-2)", "dev-2"},
            {nullptr, "USB Audio Interface (Outputs 3-4)", "dev-3"}};
  }
};

// An environment variable set for the test's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
      m_old = old;
      m_had = true;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_had) {
      ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

// The demo show installed as the current show of a data folder of the test's own, on
// the loopback show server; pictures go to the build's screenshot folder.
class E2eWindows : public ::testing::Test {
 protected:
  E2eWindows() : m_pictures(QString::fromLatin1(QARN_SCREENSHOT_DIR)) {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    QDir().mkpath(m_pictures.absolutePath());
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    fs::create_directories(Data());
    fs::copy(QARN_DEMO_SHOW, Show(), fs::copy_options::recursive);
    CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", m_server.BaseUrl().toStdString()}
        .Save(Data().string());
    ShowCredentials credentials;
    credentials.serverCredential = core::ApiCredential::FromHex("5ec2e7c0de");
    credentials.editorCode = core::ApiCredential::FromHex("ed170c0de0");
    credentials.Save(Data().string());
    // Remote control on a free port of the test's own (the OSC build listens).
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    osc::OscSettings(false, probe.localPort()).save(QDir(QString::fromStdString(Data().string())).filePath("osc_settings.qarn"));
    m_savedNetwork = networking::GetNetworkSettings();
    networking::NetworkSettings settings = m_savedNetwork;
    settings.apiTimeout = 20s;
    networking::SetNetworkSettings(settings);
  }
  ~E2eWindows() override {
    m_release = true;
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    networking::SetNetworkSettings(m_savedNetwork);
    ExpectNoQmlWarnings("the end of the test");
  }

  // What QML reported since the last look fails the test, naming the step.
  void ExpectNoQmlWarnings(const std::string& step) {
    const QStringList warnings = m_qmlWarnings.Take();
    EXPECT_TRUE(warnings.empty()) << step << ": QML reported\n" << test::QmlWarningGuard::Lines(warnings);
  }

  fs::path Data() const { return m_home.dir().path() / "velora"; }
  fs::path Show() const { return Data() / "harbour_lights"; }
  fs::path DemoLog() const {
    for (const auto& entry : fs::directory_iterator(Show())) {
      if (entry.path().extension() == ".logdata")
        return entry.path();
    }
    return {};
  }

  // Saves the demo's change log changed by `change` under another version.
  void SaveLogVariant(uint16_t major, uint16_t minor, const std::function<void(CL::ChangeLog&)>& change,
                      bool newerFormat = false) {
    CL::ChangeLog log(DemoLog().string(), qarn_sec::KeyPathForShow(Show().string()));
    log.SetVersion(cmn::QARNVersion(major, minor));
    change(log);
    const std::string path = (Show() / ("Qarn_Demo_Company-Harbour_Lights-" + std::to_string(major) + "." +
                                        std::to_string(minor) + ".logdata"))
                                 .string();
    std::string plain = log.SaveToVector();
    if (newerFormat) {
      // The format's minor number, after the magic and the major number: a log a newer
      // program wrote, which this one reads but must not change.
      plain[CL::ChangeLog::magic.size() + 1] = 9;
    }
    core::WriteContentFile(path, core::ContentKind::ChangeLog, qarn_sec::KeyPathForShow(Show().string()), plain);
  }

  // The server: the start-up plan names a newer change log; three logs are on offer.
  void Serve() {
    m_server.SetHandler([this](const test::FakeRequest& request) {
      if (request.target.startsWith("/getallshowfiles") && m_upToDate) {
        return test::FakeReply{200, R"({"files":[],"customer_name":"Qarn Demo Company","show_name":"Harbour Lights",
          "license_id":"9"})"};
      }
      if (request.target.startsWith("/getallshowfiles")) {
        return test::FakeReply{200, R"({"files":[{"cloud_id":"c","file_type":"LOG","original_file_created":1,
          "file_uploaded":2,"size":100,"checksum":"","checksum_type":"","key":"","etype":"NONE",
          "link":"http://127.0.0.1:1/never","major_version":3,"minor_version":12,
          "recommended_filename":"Qarn_Demo_Company-Harbour_Lights-3.12.logdata"}],
          "customer_name":"Qarn Demo Company","show_name":"Harbour Lights","license_id":"9"})"};
      }
      if (m_logsStatus != 200) {
        return test::FakeReply{m_logsStatus.load(), "{}"};
      }
      return test::FakeReply{200, R"({"result":{"available_logs":[{"major":1,"minor":0,"update_time":1764000000},
        {"major":2,"minor":0,"update_time":1765000000},{"major":3,"minor":0,"update_time":1765600000}]}})"};
    });
  }

  // Starts the program; the start-up download reports half its files and waits for the
  // test to let it finish.
  void Launch(std::unique_ptr<PlayerFactory> factory) {
    auto download = [this](const core::ApiCredential&, std::shared_ptr<networking::DownloadCallbacks> c,
                           std::atomic<bool>* cancel, std::string, core::ProductType, DownloadPlan*) {
      c->totalSizeCallback(48L << 20);
      c->statusCallback("Downloading 1 of 1 files (Qarn_Demo_Company-Harbour_Lights-3.12.logdata)");
      // Reports closer together than the window's refresh are thinned away: a few, spaced.
      for (uint64_t mib = 2; mib <= 22; mib += 4) {
        c->progressCallback("log", mib << 20, 48u << 20);
        test::Eventually([&] { return cancel->load() || m_release.load(); }, 150ms);
      }
      // Held until the test lets it go, past every wait before that.
      test::Eventually([&] { return cancel->load() || m_release.load(); }, 2 * test::kProgramDeadline);
      return qarn::ShowInfo{"Qarn Demo Company", "Harbour Lights", "9", core::ProductType::Velora};
    };
    m_launcher = std::make_unique<Launcher>(&m_engine, std::move(factory), nullptr, download);
  }

  MusicalMainController& Main() { return *m_launcher->mainController(); }
  QQuickWindow* MainWindow() { return qobject_cast<QQuickWindow*>(m_launcher->mainWindow()); }
  QObject* Menu() { return MainWindow()->property("menu").value<QObject*>(); }
  QObject* Panel() { return MainWindow()->property("editPanelControl").value<QObject*>(); }
  QObject* EventList() { return Panel()->property("eventListControl").value<QObject*>(); }
  QObject* MarkerList() { return Panel()->property("markerListControl").value<QObject*>(); }
  QObject* Child(QObject* root, const char* name) {
    return root != nullptr ? root->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
  }
  // A menu entry chosen: the action's trigger, as a click on the entry does.
  void MenuEntry(const char* name) {
    QObject* action = Child(Menu(), name);
    ASSERT_NE(action, nullptr) << name;
    ASSERT_TRUE(action->property("enabled").toBool()) << name;
    ASSERT_TRUE(QMetaObject::invokeMethod(action, "trigger")) << name;
  }
  // A mouse click in the middle of an item on screen.
  void MouseClick(QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->window(), nullptr);
    ASSERT_TRUE(item->isVisible());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    SpinFor(50);
  }

  // The message dialog on screen, with this title.
  QQuickWindow* Dialog(const QString& title) {
    DialogController* dialog = Main().messageDialog();
    auto* window = dialog != nullptr ? qobject_cast<QQuickWindow*>(dialog->qmlObject()) : nullptr;
    // The dialog's "title" is its heading (the caption stays empty).
    return window != nullptr && window->isVisible() && Text(window, "title") == title ? window : nullptr;
  }
  std::string DialogSeen() {
    DialogController* dialog = Main().messageDialog();
    return dialog != nullptr && dialog->qmlObject() != nullptr
               ? (Text(dialog->qmlObject(), "title") + ": " + Text(dialog->qmlObject(), "text")).toStdString()
               : std::string("no dialog");
  }
  void CloseDialog() {
    if (DialogController* dialog = Main().messageDialog()) {
      if (dialog->qmlObject() != nullptr) {
        QMetaObject::invokeMethod(dialog->qmlObject(), "accept");
      }
    }
    SpinFor(50);
  }

  // The window is on screen (exposed, drawn) with this title; its picture is saved.
  void Picture(QQuickWindow* window, const std::string& name, const QString& title = {}, int settleMs = 400) {
    SCOPED_TRACE(name);
    ASSERT_NE(window, nullptr) << "no window for " << name;
    ASSERT_TRUE(Spin([&] { return window->isVisible() && window->isExposed(); })) << name << " is not on screen";
    if (!title.isNull()) {
      EXPECT_EQ(Text(window, "title"), title);
    }
    SpinFor(settleMs);
    const QImage picture = window->grabWindow();
    ASSERT_FALSE(picture.isNull());
    const QString path = m_pictures.absoluteFilePath(QString::fromStdString("e2e_" + name + ".png"));
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
    std::cout << "saved " << path.toStdString() << std::endl;
    ExpectWholeContent(window, name);
    ExpectOnTheScreen(window, name);
    ExpectNoQmlWarnings(name);
  }

  // The window as a viewer of the whole X screen sees it (xwd -root, as a screen-sharing
  // server reads the display) matches the window's own picture (xwd -id), where no
  // window stacked above it covers it. A caret or a spinner may change between the two
  // dumps: a few pixels may differ.
  void ExpectOnTheScreen(QWindow* window, const std::string& name) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      return;
    const QString folder = QString::fromStdString((m_home.dir().path() / "screen").string());
    QDir().mkpath(folder);
    const QString rootDump = folder + QStringLiteral("/root.xwd");
    const QString windowDump = folder + QStringLiteral("/window.xwd");
    const QString info = AskX(QStringLiteral("xwininfo"), window);
    const QRegularExpressionMatch at =
        QRegularExpression(QStringLiteral(R"(Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+))"))
            .match(info);
    ASSERT_TRUE(at.hasMatch()) << name << ": xwininfo said\n" << info.toStdString();
    bool rootOk = false;
    bool windowOk = false;
    RunX(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"), rootDump},
         &rootOk);
    RunX(QStringLiteral("xwd"),
         {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("-silent"), QStringLiteral("-out"),
          windowDump},
         &windowOk);
    ASSERT_TRUE(rootOk && windowOk) << name << ": xwd failed";
    auto read = [](const QString& path) {
      QFile file(path);
      return file.open(QIODevice::ReadOnly) ? test::ReadXwd(file.readAll(), path.toStdString()) : QImage();
    };
    const QImage screen = read(rootDump);
    const QImage own = read(windowDump);
    ASSERT_FALSE(screen.isNull() || own.isNull()) << name;
    // xwd keeps only the part of a window that lies on the screen.
    const QPoint origin(std::max(0, at.captured(1).toInt()), std::max(0, at.captured(2).toInt()));
    // What lies above the window: the program's windows stacked over it, frames included.
    QRegion covered;
    const QStringList stacking =
        RunX(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
            .section(QLatin1Char('#'), 1)
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool above = false;
    for (const QString& entry : stacking) {
      const WId id = entry.trimmed().toULongLong(nullptr, 16);
      if (id == window->winId()) {
        above = true;
        continue;
      }
      for (QWindow* other : QGuiApplication::topLevelWindows()) {
        // winId() would make a platform window for one that has none.
        if (above && other->isVisible() && other->handle() != nullptr && other->winId() == id)
          covered += other->frameGeometry();
      }
    }
    const auto [compared, differing] = test::CompareWithScreen(own, screen, origin, covered);
    ASSERT_GT(compared, 0) << name << ": nothing of the window is on the screen";
    if (differing * 100 > compared * 2) {
      const QString path = m_pictures.absoluteFilePath(QString::fromStdString("e2e_" + name + "_screen.png"));
      screen.save(path);
      ADD_FAILURE() << name << ": the screen shows " << differing << " of the window's " << compared
                    << " pixels otherwise than the window holds them (the whole screen: " << path.toStdString() << ")";
    }
  }

  // An item as a failure message names it: its type, object name and text.
  static std::string Describe(const QQuickItem* item) {
    std::string text = item->metaObject()->className();
    if (!item->objectName().isEmpty())
      text += " \"" + item->objectName().toStdString() + "\"";
    const QString shown = item->property("text").toString();
    if (!shown.isEmpty())
      text += " '" + shown.left(40).toStdString() + "'";
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return text + " at " + std::to_string(int(r.x())) + "," + std::to_string(int(r.y())) + " " +
           std::to_string(int(r.width())) + "x" + std::to_string(int(r.height()));
  }
  static std::string Sizes(const QWindow* window) {
    return std::to_string(window->width()) + "x" + std::to_string(window->height());
  }
  // Runs an X tool to its end within the deadline, the event loop turning meanwhile (the
  // program answers the tool's input as it comes); the tool dies with the test however
  // the test ends. Its output; empty when it failed or did not end in time.
  static QString RunX(const QString& tool, const QStringList& arguments, bool* ok = nullptr) {
    static const QString owner = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    QProcess process;
    if (owner.isEmpty()) {
      process.start(tool, arguments);
    } else {
      process.start(owner, QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"), tool} +
                               arguments);
    }
    const bool ended = process.waitForStarted(kWaitMs) && Spin([&] { return process.state() == QProcess::NotRunning; });
    if (!ended) {
      process.kill();
      process.waitForFinished(kWaitMs);
    }
    const bool done = ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok != nullptr)
      *ok = done;
    return done ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
  }
  // What an X tool says of the window, empty off X.
  static QString AskX(const QString& tool, QWindow* window, const QStringList& more = {}) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      return {};
    return RunX(tool, QStringList{QStringLiteral("-id"), QString::number(window->winId())} + more);
  }
  // Input from outside, as a user gives it: xdotool with these arguments after the
  // window is made the active one. Fails the test when the tool fails.
  static void XInput(QWindow* window, const QStringList& arguments) {
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb")) << "xdotool needs the X display";
    bool ok = false;
    RunX(QStringLiteral("xdotool"),
         QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId())} +
             arguments,
         &ok);
    ASSERT_TRUE(ok) << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString() << " failed";
    SpinFor(50);
  }
  // A click (or a double-click) in the middle of an item, with the X pointer.
  static void XClick(QQuickItem* item, int clicks = 1) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    XInput(item->window(), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                            QString::number(item->window()->winId()), QString::number(at.x()), QString::number(at.y()),
                            QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                            QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
  }
  // Keys typed into the window (xdotool key names: "ctrl+a", "BackSpace").
  static void XKeys(QWindow* window, const QStringList& keys) {
    XInput(window, QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys);
  }
  static void XType(QWindow* window, const QString& text) {
    XInput(window, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
  }
  static QSize SizeIn(const QString& text, const QString& pattern) {
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
  }
  // The size the X server shows the window at (what the window manager mapped).
  static QSize MappedSize(QWindow* window) {
    return SizeIn(AskX(QStringLiteral("xwininfo"), window), QStringLiteral(R"(Width: (\d+)\s+Height: (\d+))"));
  }
  // The sizes the program asked the window manager for (the normal hints the toolkit
  // sets from what the window asks): the size and the least size.
  static std::pair<QSize, QSize> AskedSizes(QWindow* window) {
    const QString hints = AskX(QStringLiteral("xprop"), window, {QStringLiteral("WM_NORMAL_HINTS")});
    return {SizeIn(hints, QStringLiteral(R"((?:user|program) specified size: (\d+) by (\d+))")),
            SizeIn(hints, QStringLiteral(R"(program specified minimum size: (\d+) by (\d+))"))};
  }
  // The window shows its whole content: mapped at least as large as the program asked
  // (a manager that kept a first, smaller size, or a size asked for after mapping, cuts
  // the content off), and every text, control and scrolling area lies inside the window
  // as it is on screen (a window smaller than its content cuts the bottom rows and
  // buttons off). Popups and what scrolls inside a clipping area are left out: they are
  // checked where they are opened.
  void ExpectWholeContent(QQuickWindow* window, const std::string& name) {
    QSize shown = window->size();
    const QSize mapped = MappedSize(window);
    // On X the server must say: a check that reads nothing would pass every window.
    EXPECT_TRUE(mapped.isValid() || QGuiApplication::platformName() != QLatin1String("xcb"))
        << name << ": xwininfo told no size for the window";
    if (mapped.isValid()) {
      const auto [asked, least] = AskedSizes(window);
      for (const QSize& wanted : {asked, least}) {
        if (wanted.isValid()) {
          EXPECT_TRUE(mapped.width() >= wanted.width() && mapped.height() >= wanted.height())
              << name << ": the window manager shows the window at " << mapped.width() << "x" << mapped.height()
              << ", smaller than the " << wanted.width() << "x" << wanted.height() << " the program asked for";
        }
      }
      EXPECT_TRUE(asked.isValid()) << name << ": the program asked the window manager for no size";
      shown = shown.boundedTo(mapped);
    }
    const QRectF inside(-1, -1, shown.width() + 2, shown.height() + 2);
    std::vector<std::string> outside;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (!item->isVisible() || item->inherits("QQuickOverlay"))
        return;
      const bool meaningful = (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) ||
                              item->inherits("QQuickControl") || item->clip();
      if (meaningful && item->width() > 0 && item->height() > 0 &&
          !inside.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))) {
        outside.push_back(Describe(item));
      }
      if (item->clip() || item->inherits("QQuickControl"))
        return;  // what it holds is its own business, drawn inside it
      for (QQuickItem* child : item->childItems())
        visit(child);
    };
    visit(window->contentItem());
    std::string list;
    for (size_t i = 0; i < outside.size() && i < 8; ++i)
      list += "\n  " + outside[i];
    EXPECT_TRUE(outside.empty()) << name << ": cut off by the window's edge (window " << shown.width() << "x"
                                 << shown.height() << "):" << list;
  }

  // Some visible text under `root` (in the item tree) holds this text.
  static bool ShowsText(QQuickItem* root, const QString& text) {
    if (root == nullptr || !root->isVisible())
      return false;
    if (root->inherits("QQuickText") && root->property("text").toString().contains(text))
      return true;
    for (QQuickItem* child : root->childItems()) {
      if (ShowsText(child, text))
        return true;
    }
    return false;
  }

  // A visible item in the item tree under `root` with this object name.
  static QQuickItem* FindItem(QQuickItem* root, const QString& name) {
    if (root == nullptr)
      return nullptr;
    for (QQuickItem* child : root->childItems()) {
      if (child->objectName() == name && child->isVisible())
        return child;
      if (QQuickItem* found = FindItem(child, name))
        return found;
    }
    return nullptr;
  }
  static QQuickItem* FindItem(QQuickWindow* window, const char* name) {
    return window != nullptr ? FindItem(window->contentItem(), QString::fromLatin1(name)) : nullptr;
  }

  // Opens a drop-down list with a click, as a user does, and reads the rows it draws:
  // each row shows the text the box has for that entry (not an empty row, not
  // "Undefined"). The window is pictured with the list open.
  void ExpectListRows(QQuickItem* box, const std::string& name, int atLeast = 1) {
    SCOPED_TRACE(name);
    ASSERT_NE(box, nullptr) << "no box " << name;
    auto* combo = box->property("comboControl").value<QQuickItem*>();
    ASSERT_NE(combo, nullptr) << name << " is no drop-down list";
    const int count = combo->property("count").toInt();
    EXPECT_GE(count, atLeast) << name << " has too few entries";
    auto* popup = combo->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    MouseClick(combo);
    ASSERT_TRUE(Spin([&] { return popup->property("opened").toBool(); })) << name << ": the list did not open";
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    auto* rowsParent = list->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(rowsParent, nullptr) << name << ": the list's rows are not in a list view";
    std::vector<QQuickItem*> rows;
    Spin(
        [&] {
          rows.clear();
          for (QQuickItem* row : rowsParent->childItems()) {
            if (row->isVisible() && row->inherits("QQuickItemDelegate"))
              rows.push_back(row);
          }
          return rows.size() >= size_t(std::min(count, 3));
        });
    EXPECT_GE(rows.size(), size_t(std::min(count, 3))) << name << ": the open list draws too few rows";
    const QRectF shownArea = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    EXPECT_GT(shownArea.height(), 0) << name << ": the open list has no height";
    std::vector<std::string> wrong;
    for (QQuickItem* row : rows) {
      QQmlContext* context = qmlContext(row);
      const int index = context != nullptr ? context->contextProperty("index").toInt() : -1;
      QString expected;
      QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, expected), Q_ARG(int, index));
      const QString shown = Text(row->property("contentItem").value<QObject*>(), "text");
      if (shown.isEmpty() || shown == QLatin1String("Undefined") || shown != expected) {
        wrong.push_back("row " + std::to_string(index) + " shows '" + shown.toStdString() + "', not '" +
                        expected.toStdString() + "'");
      }
    }
    std::string wrongRows;
    for (size_t i = 0; i < wrong.size() && i < 4; ++i)
      wrongRows += "\n  " + wrong[i];
    EXPECT_TRUE(wrong.empty()) << name << ": " << wrong.size() << " of the " << rows.size() << " rows drawn are wrong:"
                               << wrongRows;
    QQuickWindow* window = combo->window();
    SpinFor(200);
    const QImage picture = window->grabWindow();
    const QString path = m_pictures.absoluteFilePath(QString::fromStdString("e2e_list_" + name + ".png"));
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    // The open list lies inside its window.
    EXPECT_TRUE(QRectF(-1, -1, window->width() + 2, window->height() + 2).contains(shownArea))
        << name << ": the open list runs off its window (window " << Sizes(window) << ")";
    QMetaObject::invokeMethod(popup, "close");
    ASSERT_TRUE(Spin([&] { return !popup->property("visible").toBool(); }));
    ExpectNoQmlWarnings("the list " + name);
  }

  // Every entry of an open menu is read whole: no text elided or running past its
  // entry, every entry inside the window.
  void ExpectWholeEntries(QObject* menu, const std::string& name) {
    QQuickWindow* window = MainWindow();
    const QRectF inside(-1, -1, window->width() + 2, window->height() + 2);
    const int count = menu->property("count").toInt();
    EXPECT_GT(count, 0) << name;
    for (int i = 0; i < count; ++i) {
      QQuickItem* entry = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
      if (entry == nullptr || !entry->isVisible() || entry->height() <= 1)
        continue;  // a separator
      const QRectF entryArea = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
      EXPECT_TRUE(inside.contains(entryArea)) << name << ": " << Describe(entry) << " runs off the window";
      for (QQuickItem* item : entry->findChildren<QQuickItem*>()) {
        if (!item->inherits("QQuickText") || !item->isVisible() || item->property("text").toString().isEmpty())
          continue;
        EXPECT_FALSE(item->property("truncated").toBool()) << name << ": " << Describe(item) << " is cut short";
        const QRectF textArea = item->mapRectToScene(
            QRectF(0, 0, std::max(item->width(), item->property("contentWidth").toReal()), item->height()));
        EXPECT_LE(textArea.right(), entryArea.right() + 0.5)
            << name << ": " << Describe(item) << " runs past its entry " << Describe(entry);
        EXPECT_GE(textArea.left(), entryArea.left() - 0.5) << name << ": " << Describe(item);
      }
    }
  }
  // The main window's title: the product, the show and its company.
  static constexpr const char* kMainTitle = "Vel|ora - Harbour Lights - Qarn Demo Company";
  void PictureOfMain(const std::string& name, int settleMs = 400) {
    Picture(MainWindow(), name, QString::fromLatin1(kMainTitle), settleMs);
  }

  // The open tool of an event code, on screen.
  QQuickWindow* Tool(char code) {
    EditToolController* tool = Main().editTool(static_cast<unsigned char>(code));
    auto* window = tool != nullptr ? qobject_cast<QQuickWindow*>(tool->qmlObject()) : nullptr;
    return window != nullptr && window->isVisible() ? window : nullptr;
  }
  void CloseTool(char code) {
    if (QQuickWindow* window = Tool(code)) {
      window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Chooses the song's first event of a code in the event list (markers in the marker
  // list) and asks to edit it, as a double-click on its row does.
  void EditFromList(char code) {
    if (code == 'E') {
      MarkerList()->setProperty("currentIndex", 0);
      QMetaObject::invokeMethod(MarkerList(), "currentItemChanged", Q_ARG(int, 0));
      ASSERT_TRUE(QMetaObject::invokeMethod(MarkerList(), "editSelectedItem"));
      return;
    }
    const auto& events = Main().editModel()->panelEvents;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i]->code() == static_cast<unsigned char>(code)) {
        EventList()->setProperty("currentIndex", static_cast<int>(i));
        ASSERT_TRUE(QMetaObject::invokeMethod(EventList(), "editSelectedItem"));
        return;
      }
    }
    FAIL() << "the song has no event " << code;
  }

  // Top-level windows of the program that show a notice (MessageBox views), in order.
  std::vector<QQuickView*> Notices() {
    std::vector<QQuickView*> views;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      auto* view = qobject_cast<QQuickView*>(w);
      if (view != nullptr && view->isVisible() && view->rootObject() != nullptr &&
          !Text(view->rootObject(), "text").isEmpty()) {
        views.push_back(view);
      }
    }
    return views;
  }

  test::QmlWarningGuard m_qmlWarnings;
  test::ScopedDataHome m_home;
  QDir m_pictures;
  test::FakeHttpServer m_server;
  networking::NetworkSettings m_savedNetwork;
  std::atomic<bool> m_release{false};
  // The server has nothing newer than the show folder.
  bool m_upToDate = false;
  // What the server answers when asked for its logs.
  std::atomic<int> m_logsStatus{200};
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

TEST_F(E2eWindows, EveryWindowOfTheProduct) {
  // Older logs beside the demo's: one whose edits the player must mend, each of which
  // is told in a notice when it is chosen in the past-logs window.
  SaveLogVariant(0, 9, [](CL::ChangeLog& log) {
    CL::SongLog& song = log.GetSongLog("1");
    song.GetTempoScales().push_back(CL::TempoScale(5760, 7680, "D-notice", 3.0));
    song.GetVamps().push_back(CL::Vamp(11520, 9600, "V-notice", 0));
    log.GetSongLog("2").GetClicks().push_back(CL::Click(9000000, 9001920, "L-notice", 8));
  });
  Serve();

  // The start-up downloader, half-way; the main window once it has finished.
  Launch(std::make_unique<VeloraPlayerFactory>());
  ASSERT_EQ(m_launcher->mainController(), nullptr);
  ASSERT_NE(m_launcher->showDownloader(), nullptr);
  auto* downloader = qobject_cast<QQuickWindow*>(m_launcher->showDownloader()->qmlObject());
  ASSERT_TRUE(Spin([&] { return Text(Child(downloader, "downloadProgressLabel"), "text") == "22/48 MB"; }))
      << Text(Child(downloader, "downloadProgressLabel"), "text").toStdString();
  Picture(downloader, "startup_downloader", "Downloading Show", 800);
  m_release = true;
  ASSERT_TRUE(Spin([&] { return m_launcher->mainController() != nullptr; }));
  ASSERT_NE(Main().player(), nullptr) << Main().statusText().toStdString();
  ASSERT_TRUE(Spin([&] { return Dialog("Files Were Updated") != nullptr; })) << DialogSeen();
  Picture(Dialog("Files Were Updated"), "files_were_updated_notice");
  CloseDialog();

  // The main window: the music-edit page with the mixer beside the lists (this
  // product's first tab there), with the markers, and the score.
  ASSERT_TRUE(Spin([&] { return MainWindow()->title() == kMainTitle; }));
  QObject* mixerTab = Child(Panel(), "mixerTab");
  ASSERT_NE(mixerTab, nullptr);
  EXPECT_TRUE(mixerTab->property("checked").toBool());
  EXPECT_TRUE(MainWindow()->property("mixerControl").value<QQuickItem*>()->isVisible());
  PictureOfMain("main_music_edit_mixer");
  // The mixer's instrument list (a model with roles).
  ExpectListRows(FindItem(MainWindow(), "instrumentBox"), "mixer_instrument", 2);
  MouseClick(Child(Panel(), "markerTab"));
  ASSERT_TRUE(Spin([&] { return MarkerList()->property("visible").toBool(); }));
  PictureOfMain("main_music_edit_markers");
  MouseClick(Child(MainWindow(), "scoreTab"));
  QObject* score = MainWindow()->property("scoreControl").value<QObject*>();
  ASSERT_TRUE(Spin([&] { return score->property("visible").toBool(); }));
  EXPECT_EQ(Text(Child(score, "scorePageText"), "text").left(6), "Page 1");
  PictureOfMain("main_score");
  {
    // The zoom slider dragged to its largest zoom: the page grows in its view and the
    // window around it stays as it was.
    QQuickItem* view = FindItem(MainWindow(), "scoreFlickable");
    QQuickItem* zoom = FindItem(MainWindow(), "scoreZoomSlider");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(zoom, nullptr);
    const QSize windowSize = MainWindow()->size();
    // The share of the view the page covers.
    auto pageShown = [&] {
      const QRectF viewArea = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
      double covered = 0;
      for (const char* name : {"pageImageA", "pageImageB"}) {
        for (QQuickItem* image : view->findChildren<QQuickItem*>(QString::fromLatin1(name))) {
          if (!image->isVisible() || image->property("status").toInt() != 1 /* Ready */)
            continue;
          const double w = image->property("paintedWidth").toReal();
          const double h = image->property("paintedHeight").toReal();
          const QRectF page =
              image->mapRectToScene(QRectF((image->width() - w) / 2, (image->height() - h) / 2, w, h));
          const QRectF seen = page.intersected(viewArea);
          covered += seen.width() * seen.height();
        }
      }
      return viewArea.isEmpty() ? 0.0 : covered / (viewArea.width() * viewArea.height());
    };
    ASSERT_TRUE(Spin([&] { return pageShown() > 0.05; })) << "the score shows no page";
    const double before = pageShown();
    QTest::mouseClick(MainWindow(), Qt::LeftButton, Qt::NoModifier,
                      zoom->mapToScene(QPointF(zoom->width() - 2, zoom->height() / 2)).toPoint());
    ASSERT_TRUE(Spin([&] { return zoom->property("value").toReal() >= zoom->property("to").toReal() - 0.05; }))
        << "the zoom slider stands at " << zoom->property("value").toReal();
    double after = 0;
    EXPECT_TRUE(Spin([&] { return (after = pageShown()) > before; }))
        << "at the largest zoom the page covers no more of the view (" << after << ") than at the smallest (" << before
        << ")";
    EXPECT_EQ(MainWindow()->size(), windowSize) << "the zoom changed the window's size";
    PictureOfMain("main_score_zoomed");
  }
  MouseClick(Child(MainWindow(), "musicEditTab"));
  MouseClick(mixerTab);
  ASSERT_TRUE(Spin([&] { return MainWindow()->property("mixerControl").value<QQuickItem*>()->isVisible(); }));

  // The menu, opened by a click on its icon.
  QObject* dropDown = Child(Menu(), "dropDown");
  ASSERT_NE(dropDown, nullptr);
  MouseClick(Menu());
  ASSERT_TRUE(Spin([&] { return dropDown->property("opened").toBool(); }));
  PictureOfMain("main_menu");
  ExpectWholeEntries(dropDown, "main menu");
  // Each of its menus, opened with a click on its entry, every entry read whole.
  for (int i = 0; i < dropDown->property("count").toInt(); ++i) {
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(dropDown, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
    ASSERT_NE(entry, nullptr);
    auto* subMenu = entry->property("subMenu").value<QObject*>();
    ASSERT_NE(subMenu, nullptr) << Describe(entry);
    const std::string title = Text(subMenu, "title").toLower().toStdString();
    // Pointing at an entry opens its menu after a delay; that delay's timer would open
    // the menu again after the close below, so the test points first and waits for the
    // menu the pointer opens, and clicks only then.
    auto* entryItem = qobject_cast<QQuickItem*>(entry);
    QTest::mouseMove(entryItem->window(),
                     entryItem->mapToScene(QPointF(entryItem->width() / 2, entryItem->height() / 2)).toPoint());
    ASSERT_TRUE(Spin([&] { return subMenu->property("opened").toBool(); }))
        << "the menu " << title << " did not open under the pointer";
    MouseClick(entry);
    ASSERT_TRUE(Spin([&] { return subMenu->property("opened").toBool(); })) << "the menu " << title << " did not open";
    PictureOfMain("main_menu_" + title);
    ExpectWholeEntries(subMenu, "the menu " + title);
    QMetaObject::invokeMethod(subMenu, "close");
    ASSERT_TRUE(Spin([&] { return !subMenu->property("visible").toBool(); })) << "the menu " << title << " stayed open";
  }
  QMetaObject::invokeMethod(dropDown, "close");
  ASSERT_TRUE(Spin([&] { return !dropDown->property("visible").toBool(); }));

  // Jump to bar, from the menu.
  MenuEntry("jumpToBar");
  QObject* jump = Child(MainWindow(), "jumpToBarPopup");
  ASSERT_TRUE(Spin([&] { return jump != nullptr && jump->property("opened").toBool(); }));
  PictureOfMain("jump_to_bar");
  // A bar that is not there: what was typed stays, the reason shows under it, clear of
  // the field and the buttons, and the corrected number goes with Return.
  auto* barField = qobject_cast<QQuickItem*>(Child(MainWindow(), "barField"));
  auto* notFound = qobject_cast<QQuickItem*>(Child(MainWindow(), "barNotFound"));
  ASSERT_TRUE(barField != nullptr && notFound != nullptr);
  ASSERT_TRUE(Spin([&] { return barField->hasActiveFocus(); }));
  XType(MainWindow(), QStringLiteral("9999"));
  XKeys(MainWindow(), {QStringLiteral("Return")});
  ASSERT_TRUE(Spin([&] { return Text(notFound, "text") == QLatin1String("Bar not found!"); }))
      << "the field says '" << Text(barField, "text").toStdString() << "'";
  EXPECT_EQ(Text(barField, "text"), "9999");
  EXPECT_TRUE(jump->property("opened").toBool());
  auto area = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
  const QRectF reason(area(notFound).topLeft(), QSizeF(notFound->property("contentWidth").toReal(),
                                                       notFound->property("contentHeight").toReal()));
  for (const char* name : {"barField", "jumpToBarCancel", "jumpToBarOk"}) {
    EXPECT_FALSE(reason.intersects(area(qobject_cast<QQuickItem*>(Child(MainWindow(), name))))) << name;
  }
  auto* jumpBox = jump->property("background").value<QQuickItem*>();
  ASSERT_NE(jumpBox, nullptr);
  EXPECT_TRUE(area(jumpBox).contains(reason)) << "the reason runs out of the popup";
  PictureOfMain("jump_to_bar_not_found");
  XKeys(MainWindow(), {QStringLiteral("BackSpace"), QStringLiteral("2"), QStringLiteral("Return")});
  EXPECT_TRUE(Spin([&] { return !jump->property("visible").toBool(); }))
      << "the field says '" << Text(barField, "text").toStdString() << "'";
  MenuEntry("jumpToBar");
  ASSERT_TRUE(Spin([&] { return jump->property("opened").toBool(); }));
  EXPECT_EQ(Text(barField, "text"), "");
  EXPECT_EQ(Text(notFound, "text"), "");
  MouseClick(Child(MainWindow(), "jumpToBarCancel"));
  ASSERT_TRUE(Spin([&] { return !jump->property("visible").toBool(); }));

  // About, from the menu, and its acknowledgements.
  MenuEntry("about");
  QObject* about = Child(MainWindow()->property("aboutWindow").value<QObject*>(), "aboutPopup");
  ASSERT_TRUE(Spin([&] { return about != nullptr && about->property("opened").toBool(); }));
  EXPECT_TRUE(Text(Child(MainWindow(), "versionText"), "text").startsWith("Version 2.0"));
  PictureOfMain("about");
  const auto topLevels = QGuiApplication::topLevelWindows();
  MouseClick(Child(MainWindow(), "acknowledgementsButton"));
  QQuickWindow* acknowledgements = nullptr;
  Spin(
      [&] {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
          if (!topLevels.contains(w) && w->isVisible() && !Text(w, "acknowledgementText").isEmpty()) {
            acknowledgements = qobject_cast<QQuickWindow*>(w);
          }
        }
        return acknowledgements != nullptr;
      });
  EXPECT_NE(acknowledgements, nullptr) << "Acknowledgments opened no window";
  if (acknowledgements != nullptr) {
    Picture(acknowledgements, "acknowledgements");
    acknowledgements->close();
  }
  MouseClick(Child(MainWindow()->property("aboutWindow").value<QObject*>(), "closeButton"));
  ASSERT_TRUE(Spin([&] { return !about->property("visible").toBool(); }));

  // The MIDI manager, from the menu.
  MenuEntry("midiManager");
  ASSERT_NE(Main().midiManager(), nullptr);
  auto* midi = qobject_cast<QQuickWindow*>(Main().midiManager()->qmlObject());
  EXPECT_FALSE(Main().midiManager()->rows().empty());
  Picture(midi, "midi_manager", "MIDI Manager");
  // Its lists: the sources (a string list), and a command's status (a model with roles),
  // channel and note (script arrays).
  ExpectListRows(FindItem(midi, "sourceBox"), "midi_source", 1);
  ExpectListRows(FindItem(midi, "statusBox"), "midi_status", 3);
  ExpectListRows(FindItem(midi, "channelBox"), "midi_channel", 16);
  ExpectListRows(FindItem(midi, "noteBox"), "midi_note", 128);
  midi->close();

  // The effect manager, from the menu, with an instance chosen; the instance editor on
  // it and for a new one.
  MenuEntry("sfxManager");
  SfxManagerToolController* effects = Main().effectManager();
  ASSERT_NE(effects, nullptr);
  auto* effectWindow = qobject_cast<QQuickWindow*>(effects->qmlObject());
  QObject* instances = Child(effectWindow, "instanceList");
  ASSERT_NE(instances, nullptr);
  ASSERT_TRUE(Spin([&] { return instances->property("count").toInt() == 2; }));
  // Shown ready once the effect player has loaded their files.
  auto* instanceModel = effects->instanceModel();
  EXPECT_TRUE(Spin([&] {
    for (int row = 0; row < instanceModel->rowCount(); ++row) {
      if (!instanceModel->data(instanceModel->index(row), audio::SfxInstanceListModel::IsReadyRole).toBool())
        return false;
    }
    return true;
  }));
  instances->setProperty("currentIndex", 0);
  Picture(effectWindow, "sfx_manager", "SFX Manager", 800);
  MouseClick(Child(effectWindow, "editButton"));
  auto* instanceEditor = qobject_cast<QQuickWindow*>(effects->editor()->qmlObject());
  Picture(instanceEditor, "sfx_instance_editor_edit", "Edit Instance");
  ExpectListRows(FindItem(instanceEditor, "sourceFileBox"), "sfx_instance_source", 2);
  // The instance renamed there: the manager's list shows the new name at once.
  instanceEditor->setProperty("name", QStringLiteral("Harbour bell"));
  ASSERT_TRUE(QMetaObject::invokeMethod(instanceEditor, "accept"));
  EXPECT_TRUE(Spin([&] { return ShowsText(qobject_cast<QQuickItem*>(instances), QStringLiteral("Harbour bell")); }))
      << "the SFX Manager's list still shows the instance as it was";
  Picture(effectWindow, "sfx_manager_renamed", "SFX Manager");
  MouseClick(Child(effectWindow, "createButton"));
  Picture(instanceEditor, "sfx_instance_editor_create", "Create Instance");
  QMetaObject::invokeMethod(instanceEditor, "cancel");
  effectWindow->close();

  // Every event tool of the edit bar, new at the playhead and on the demo's own event of
  // its kind (chosen in the list, opened as a double-click on its row does).
  QObject* bar = Panel()->property("editBarControl").value<QObject*>();
  ASSERT_NE(bar, nullptr);
  struct Kind {
    const char* name;
    const char* button;
    char code;
    QString newTitle, editTitle;
  };
  const std::vector<Kind> kinds = {
      {"caesura", "caesuraButton", 'N', "Create Caesura", "Edit Caesura"},
      {"click", "clickButton", 'L', "Change Click Resolution", "Edit Click Resolution"},
      {"cut", "cutButton", 'B', "Create Cut", "Edit Cut"},
      {"marker", "markerButton", 'E', "Create Marker", "Edit Marker"},
      {"repeat", "repeatButton", 'A', "Create Repeat", "Edit Repeat"},
      {"skip", "skipButton", 'M', "Create Skip", "Edit Skip"},
      {"tempo", "tempoButton", 'D', "Scale Tempo", "Edit Tempo Scale"},
      {"transpose", "transposeButton", 'C', "Transpose Key", "Edit Transposition"},
      {"vamp", "vampButton", '@', "Create Vamp", "Edit Vamp"},
  };
  MouseClick(Child(Panel(), "markerTab"));
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    MouseClick(Child(bar, k.button));
    ASSERT_NE(Tool(k.code), nullptr) << DialogSeen();
    EXPECT_FALSE(Tool(k.code)->property("isEdit").toBool());
    if (k.code == 'L') {
      // The click tool first tells what a click edit does.
      QQuickWindow* notice = Main().messageDialog() != nullptr
                                 ? qobject_cast<QQuickWindow*>(Main().messageDialog()->qmlObject())
                                 : nullptr;
      ASSERT_NE(notice, nullptr);
      EXPECT_TRUE(Text(notice, "title").startsWith("About Click in ")) << Text(notice, "title").toStdString();
      Picture(notice, "click_notice");
      CloseDialog();
    }
    Picture(Tool(k.code), std::string("tool_") + k.name + "_new", k.newTitle);
    if (k.code == '@') {
      // A tool's bar and beat lists (models with roles).
      ExpectListRows(FindItem(Tool(k.code), "inBarInput"), "tool_bar", 2);
      ExpectListRows(FindItem(Tool(k.code), "inBeatInput"), "tool_beat", 1);
    }
    CloseTool(k.code);
    EditFromList(k.code);
    ASSERT_NE(Tool(k.code), nullptr) << DialogSeen();
    EXPECT_TRUE(Tool(k.code)->property("isEdit").toBool());
    Picture(Tool(k.code), std::string("tool_") + k.name + "_edit", k.editTitle);
    CloseTool(k.code);
    if (k.code == 'L') {
      CloseDialog();
    }
  }
  MouseClick(mixerTab);

  // The effect cue tools on the demo's cues of song 2, reached with "Next".
  MouseClick(Child(MainWindow(), "nextButton"));
  ASSERT_TRUE(Spin([&] { return Main().player()->GetCurrentSongNumber() == "2"; }));
  ASSERT_TRUE(Spin([&] { return Main().editModel()->panelEvents.size() >= 2; }));
  for (const auto& [code, name, title] : {std::tuple{'Q', "sfx", "Edit Sound Effect"},
                                          std::tuple{'R', "ambient", "Edit Ambient Sound Effect"}}) {
    SCOPED_TRACE(name);
    EditFromList(code);
    ASSERT_NE(Tool(code), nullptr) << DialogSeen();
    Picture(Tool(code), std::string("tool_") + name + "_edit", QString::fromLatin1(title));
    ExpectListRows(FindItem(Tool(code), "effectBox"), std::string(name) + "_effect", 1);
    CloseTool(code);
  }
  MouseClick(Child(MainWindow(), "prevButton"));
  ASSERT_TRUE(Spin([&] { return Main().player()->GetCurrentSongNumber() == "1"; }));

  // A vamp whose out lies before its in is refused in its window, which stays open and
  // says why; nothing is stored.
  MouseClick(Child(bar, "vampButton"));
  ASSERT_NE(Tool('@'), nullptr);
  {
    QObject* in = Child(Tool('@'), "inBarInput");
    QObject* out = Child(Tool('@'), "outBarInput");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    in->setProperty("currentIndex", 6);
    out->setProperty("currentIndex", 2);
    ASSERT_TRUE(QMetaObject::invokeMethod(Tool('@'), "accept"));
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(Tool('@'), nullptr) << "the refused tool closed";
  {
    QObject* refusal = Child(Tool('@'), "refusalText");
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->property("text").toString().toStdString(), "The Out position must come after the In position.");
  }
  Picture(Tool('@'), "tool_vamp_refused");
  CloseTool('@');

  // An edit that sticks: a marker, made in its tool.
  MouseClick(Child(bar, "markerButton"));
  ASSERT_NE(Tool('E'), nullptr);
  Tool('E')->setProperty("strValue", "Storm");
  ASSERT_TRUE(QMetaObject::invokeMethod(Tool('E'), "accept"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(Main().hasUnsavedChanges()) << DialogSeen();

  // Quit with the edit unsaved: the prompt asks; "not now" keeps the program running.
  MenuEntry("quit");
  ASSERT_TRUE(Spin([&] { return m_launcher->savePrompt() != nullptr && m_launcher->savePrompt()->window() != nullptr; }));
  auto* prompt = qobject_cast<QQuickWindow*>(m_launcher->savePrompt()->window());
  Picture(prompt, "unsaved_changes_prompt", "Unsaved Changes");
  QMetaObject::invokeMethod(prompt, "negate");
  ASSERT_TRUE(Spin([&] { return !prompt->isVisible(); }));
  EXPECT_TRUE(MainWindow()->isVisible());

  // Save, from the menu.
  MenuEntry("saveEdits");
  ASSERT_TRUE(Spin([&] { return Dialog("Save Complete") != nullptr; })) << DialogSeen();
  Picture(Dialog("Save Complete"), "save_complete");
  CloseDialog();
  EXPECT_FALSE(Main().hasUnsavedChanges());

  // The past-logs window from the menu: the show's logs and the server's.
  MouseClick(Child(bar, "markerButton"));
  ASSERT_NE(Tool('E'), nullptr);
  Tool('E')->setProperty("strValue", "Squall");
  ASSERT_TRUE(QMetaObject::invokeMethod(Tool('E'), "accept"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  MenuEntry("viewPastLogs");
  ASSERT_NE(Main().changelogManager(), nullptr);
  auto* pastLogs = qobject_cast<QQuickWindow*>(Main().changelogManager()->qmlObject());
  QObject* local = Child(pastLogs, "localLogList");
  QObject* server = Child(pastLogs, "serverLogList");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(Spin([&] { return Main().changelogManager()->serverModel()->rowCount() == 3; }));
  const QAbstractItemModel* localModel = Main().changelogManager()->localModel();
  int older = -1;
  for (int row = 0; row < localModel->rowCount(); ++row) {
    if (Main().changelogManager()->localModel()->Version(row) == "0.9")
      older = row;
  }
  ASSERT_GE(older, 0);
  local->setProperty("currentIndex", older);
  Picture(pastLogs, "past_logs", "Event Log Manager", 800);

  // Loading the older log with an edit unsaved: asked first; then the player's mends
  // of that log are told, one notice each.
  MouseClick(Child(pastLogs, "loadSelectedButton"));
  ASSERT_NE(Main().discardConfirmation(), nullptr);
  auto* discard = qobject_cast<QQuickWindow*>(Main().discardConfirmation()->promptWindow());
  ASSERT_NE(discard, nullptr);
  EXPECT_EQ(Text(discard, "negateButtonText"), "Discard and Switch");
  Picture(discard, "discard_prompt");
  const size_t noticesBefore = Notices().size();
  QMetaObject::invokeMethod(discard, "negate");
  ASSERT_TRUE(Spin([&] { return Notices().size() >= noticesBefore + 3; })) << DialogSeen();
  // A notice closed is let go at once: hold them by guarded pointers.
  std::vector<QPointer<QQuickView>> notices;
  for (QQuickView* view : Notices())
    notices.emplace_back(view);
  const std::vector<std::pair<QString, std::string>> expected = {
      {"This software will play the closest possible value", "notice_tempo_scale"},
      {"The following Click edits were modified or deleted", "notice_click"},
      {"We have detected and automatically fixed", "notice_repair"}};
  for (const auto& [text, name] : expected) {
    QQuickView* shown = nullptr;
    for (const QPointer<QQuickView>& view : notices) {
      if (view && Text(view->rootObject(), "text").contains(text))
        shown = view;
    }
    ASSERT_NE(shown, nullptr) << name;
    // Every line readable: the text wraps inside the window rather than running off it.
    for (QQuickItem* item : shown->rootObject()->findChildren<QQuickItem*>()) {
      if (item->inherits("QQuickText")) {
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->property("contentWidth").toReal(), 1));
        EXPECT_LE(area.right(), shown->width()) << name << ": the text runs off the window";
      }
    }
    Picture(shown, name);
    shown->close();
  }
  EXPECT_EQ(Main().player()->GetLogVersion(), "0.9");
}

TEST_F(E2eWindows, EveryWindowOfTheSwitchesOnBuild) {
  Serve();
  m_release = true;
  Launch(std::make_unique<SwitchesOnFactory>());
  ASSERT_TRUE(Spin([&] { return m_launcher->mainController() != nullptr; }));
  ASSERT_NE(Main().player(), nullptr) << Main().statusText().toStdString();
  ASSERT_TRUE(Spin([&] { return Dialog("Files Were Updated") != nullptr; })) << DialogSeen();
  CloseDialog();
  // The machine's outputs, as a stage machine lists them; the device windows take the
  // list at show load.
  Main().setDeviceLister(std::make_shared<StageDevices>());
  Main().loadShow();

  // The main window with the fade button; held while the song plays, it offers its times.
  QObject* fade = Child(MainWindow(), "fadeButton");
  ASSERT_NE(fade, nullptr);
  ASSERT_TRUE(qobject_cast<QQuickItem*>(fade)->isVisible());
  PictureOfMain("main_switches_on");
  MouseClick(Child(MainWindow(), "playButton"));
  ASSERT_TRUE(Spin([&] { return fade->property("enabled").toBool(); }));
  {
    auto* item = qobject_cast<QQuickItem*>(fade);
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mousePress(MainWindow(), Qt::LeftButton, Qt::NoModifier, centre);
    QObject* fadeMenu = nullptr;
    ASSERT_TRUE(Spin([&] {
      for (QObject* child : fade->findChildren<QObject*>()) {
        if (child->inherits("QQuickMenu") && child->property("visible").toBool())
          fadeMenu = child;
      }
      return fadeMenu != nullptr;
    })) << "holding Fade opened no menu";
    // Its four times, readable: each drawn in the theme's text colour.
    EXPECT_EQ(fadeMenu->property("count").toInt(), 4);
    const QColor textColour =
        fadeMenu->property("theme").value<QObject*>()->property("default_text_color").value<QColor>();
    for (int i = 0; i < fadeMenu->property("count").toInt(); ++i) {
      QQuickItem* entry = nullptr;
      QMetaObject::invokeMethod(fadeMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
      ASSERT_NE(entry, nullptr);
      QObject* label = entry->property("contentItem").value<QObject*>();
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->property("color").value<QColor>(), textColour) << Text(entry, "text").toStdString();
    }
    PictureOfMain("fade_menu", 800);
    QTest::mouseRelease(MainWindow(), Qt::LeftButton, Qt::NoModifier, centre);
    QMetaObject::invokeMethod(fadeMenu, "close");
  }
  MouseClick(Child(MainWindow(), "stopButton"));
  ASSERT_TRUE(Spin([&] { return !Main().player()->GetIsPlaying(); }));

  // The audio manager, from the menu.
  MenuEntry("audioManager");
  ASSERT_NE(Main().audioManager(), nullptr);
  auto* audioManager = qobject_cast<QQuickWindow*>(Main().audioManager()->qmlObject());
  Picture(audioManager, "audio_manager", "Audio Manager");
  audioManager->close();

  // The OSC manager, from the menu, with the demo's destinations; the destination editor
  // on the second.
  MenuEntry("oscManager");
  ASSERT_NE(Main().oscManager(), nullptr);
  auto* oscManager = qobject_cast<QQuickWindow*>(Main().oscManager()->qmlObject());
  QObject* destinations = oscManager->property("networkList").value<QObject*>();
  ASSERT_NE(destinations, nullptr);
  ASSERT_EQ(destinations->property("count").toInt(), 2);
  destinations->setProperty("currentIndex", 1);
  Picture(oscManager, "osc_manager", "OSC Manager");
  MouseClick(Child(oscManager, "editButton"));
  auto* destination = qobject_cast<QQuickWindow*>(oscManager->property("editWindow").value<QObject*>());
  Picture(destination, "osc_destination_editor", "Edit Network Destination");
  destination->close();
  oscManager->close();

  // The output paths (the menu item's request, which no menu entry offers), and the
  // path tool on the demo's path.
  ASSERT_TRUE(QMetaObject::invokeMethod(Menu(), "outputPaths"));
  ASSERT_NE(Main().outputPaths(), nullptr);
  auto* paths = qobject_cast<QQuickWindow*>(Main().outputPaths()->qmlObject());
  ASSERT_TRUE(Spin([&] { return paths->isVisible(); }));
  paths->setProperty("currentIndex", 0);
  Picture(paths, "output_paths", "Output Paths");
  MouseClick(Child(paths, "editButton"));
  auto* pathTool = qobject_cast<QQuickWindow*>(paths->property("pathTool").value<QObject*>());
  Picture(pathTool, "output_path_tool", "Edit Output Path");
  pathTool->close();
  paths->close();

  // The OSC cue tool: new from the edit bar, and on the demo's cue of song 2.
  QObject* bar = Panel()->property("editBarControl").value<QObject*>();
  MouseClick(Child(bar, "oscButton"));
  ASSERT_NE(Tool('S'), nullptr) << DialogSeen();
  Picture(Tool('S'), "tool_osc_new", "Create OSC Command");
  CloseTool('S');
  MouseClick(Child(MainWindow(), "nextButton"));
  ASSERT_TRUE(Spin([&] { return Main().player()->GetCurrentSongNumber() == "2"; }));
  EditFromList('S');
  ASSERT_NE(Tool('S'), nullptr) << DialogSeen();
  Picture(Tool('S'), "tool_osc_edit", "Edit OSC Command");
  CloseTool('S');

  // Started again on a change log a newer program wrote: playback only, and the user
  // is told why editing is off.
  m_launcher.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  SaveLogVariant(1, 1, [](CL::ChangeLog&) {}, true);
  m_upToDate = true;
  Launch(std::make_unique<SwitchesOnFactory>());
  ASSERT_NE(m_launcher->mainController(), nullptr);
  ASSERT_NE(Main().player(), nullptr) << Main().statusText().toStdString();
  ASSERT_TRUE(Spin([&] { return Dialog("Upgrade to Edit") != nullptr; })) << DialogSeen();
  Picture(Dialog("Upgrade to Edit"), "upgrade_to_edit");
  CloseDialog();
  EXPECT_FALSE(Main().admin());
  EXPECT_FALSE(Child(Menu(), "viewPastLogs")->property("enabled").toBool());
}


// The effect cues of song "2" on the timeline and in their tools, the instance editor's
// refusals and the past-logs window, driven from outside with xdotool as a user drives
// them, and read back from the program.
TEST_F(E2eWindows, EffectCueToolsAndPastLogs) {
  Serve();
  m_release = true;
  Launch(std::make_unique<VeloraPlayerFactory>());
  ASSERT_TRUE(Spin([&] { return m_launcher->mainController() != nullptr; }));
  ASSERT_NE(Main().player(), nullptr) << Main().statusText().toStdString();
  ASSERT_TRUE(Spin([&] { return Dialog("Files Were Updated") != nullptr; })) << DialogSeen();
  CloseDialog();
  ASSERT_TRUE(Spin([&] { return MainWindow()->title() == kMainTitle && MainWindow()->isExposed(); }));
  XClick(FindItem(MainWindow(), "nextButton"));
  ASSERT_TRUE(Spin([&] { return Main().player()->GetCurrentSongNumber() == "2"; }));
  const CL::SongLog* song = Main().player()->GetSongLog();
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(song->GetSfxs().size(), 1u);
  ASSERT_EQ(song->GetSfxAmbients().size(), 1u);

  // The rain bar lies in the "Effects" row at the row's full height, inside the strip,
  // at every zoom.
  auto* timeline = MainWindow()->property("timelineControl").value<QQuickItem*>();
  ASSERT_NE(timeline, nullptr);
  QQuickItem* flick = FindItem(timeline, QStringLiteral("timelineFlickable"));
  ASSERT_NE(flick, nullptr);
  QQuickItem* effectsLabel = nullptr;
  std::function<void(QQuickItem*)> findLabel = [&](QQuickItem* item) {
    if (item->inherits("QQuickText") && item->property("text").toString() == QLatin1String("Effects"))
      effectsLabel = item;
    for (QQuickItem* child : item->childItems())
      findLabel(child);
  };
  findLabel(timeline);
  ASSERT_NE(effectsLabel, nullptr) << "the timeline names no \"Effects\" row";
  const QRectF rowArea = effectsLabel->mapRectToScene(QRectF(0, 0, effectsLabel->width(), effectsLabel->height()));
  const QRectF strip = flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height()));
  auto rowItems = [&](const char* rowName) {
    std::vector<QQuickItem*> items;
    auto* row = timeline->property(rowName).value<QQuickItem*>();
    if (row != nullptr) {
      for (QQuickItem* item : row->childItems()) {
        if (item->isVisible() && item->width() > 0)
          items.push_back(item);
      }
    }
    return items;
  };
  for (double zoom : {1.0, 0.15, 4.0, 1.0}) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    timeline->setProperty("viewScale", zoom);
    std::vector<QQuickItem*> bars;
    ASSERT_TRUE(Spin([&] { return !(bars = rowItems("ambientSfxBar")).empty(); })) << "no rain bar is drawn";
    const QRectF bar = bars.front()->mapRectToScene(QRectF(0, 0, bars.front()->width(), bars.front()->height()));
    EXPECT_EQ(bar.top(), rowArea.top()) << "the rain bar's top is not the \"Effects\" row's";
    EXPECT_EQ(bar.height(), rowArea.height()) << "the rain bar is not as tall as the \"Effects\" row";
    EXPECT_LE(bar.bottom(), strip.bottom()) << "the strip cuts the rain bar off at " << strip.bottom();
    PictureOfMain("timeline_song2_zoom_" + std::to_string(static_cast<int>(zoom * 100)), 200);
  }

  // The instance editor: a refused OK keeps every field where it was and the window as it
  // was (a click aimed at a field lands on it), the reason shows under the content, and
  // it goes as the field is corrected.
  MenuEntry("sfxManager");
  SfxManagerToolController* effects = Main().effectManager();
  ASSERT_NE(effects, nullptr);
  auto* effectWindow = qobject_cast<QQuickWindow*>(effects->qmlObject());
  QObject* instances = Child(effectWindow, "instanceList");
  ASSERT_TRUE(Spin([&] { return instances->property("count").toInt() == 2; }));
  instances->setProperty("currentIndex", 0);
  ASSERT_TRUE(Spin([&] { return effectWindow->isExposed(); }));
  XClick(FindItem(effectWindow, "editButton"));
  auto* editor = qobject_cast<QQuickWindow*>(effects->editor()->qmlObject());
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(Spin([&] { return editor->isVisible() && editor->isExposed(); }));
  SpinFor(300);
  const QStringList fields = {"nameInput", "fadeInInput", "fadeOutInput", "panSlider", "volumeSlider", "okButton"};
  auto places = [&] {
    std::vector<QRectF> rects;
    for (const QString& name : fields) {
      QQuickItem* item = FindItem(editor, name.toLatin1().constData());
      rects.push_back(item != nullptr ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF());
    }
    return rects;
  };
  const std::vector<QRectF> before = places();
  const QRect frameBefore = editor->frameGeometry();
  const QSize mappedBefore = MappedSize(editor);
  const double pan = editor->property("pan").toDouble();
  struct Refusal {
    const char* field;
    const char* bad;
    const char* reason;
    const char* good;
  };
  for (const Refusal& r : {Refusal{"fadeInInput", "70", "Fade In takes seconds from 0 to 65.535, with at most 3 decimals.", "1.5"},
                           Refusal{"nameInput", "", "Enter a name for the instance.", "Bell"}}) {
    SCOPED_TRACE(r.field);
    QQuickItem* field = FindItem(editor, r.field);
    ASSERT_NE(field, nullptr);
    XClick(field);
    XKeys(editor, {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    if (*r.bad != '\0')
      XType(editor, QString::fromLatin1(r.bad));
    ASSERT_TRUE(Spin([&] { return field->property("text").toString() == QLatin1String(r.bad); }));
    XClick(FindItem(editor, "okButton"));
    ASSERT_TRUE(Spin([&] { return Text(editor, "refusal") == QLatin1String(r.reason); }))
        << "refusal: '" << Text(editor, "refusal").toStdString() << "'";
    ASSERT_TRUE(editor->isVisible());
    // What the window manager does with the window, given time.
    SpinFor(600);
    EXPECT_EQ(editor->frameGeometry(), frameBefore) << "the window moved or changed its size";
    EXPECT_EQ(MappedSize(editor), mappedBefore) << "the window manager shows the window at another size";
    const std::vector<QRectF> after = places();
    for (int i = 0; i < fields.size(); ++i)
      EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << fields[i].toStdString() << " moved";
    EXPECT_GE(after[0].top(), 10) << "the Name field touches the window's top";
    QQuickItem* reason = FindItem(editor, "refusalText");
    ASSERT_NE(reason, nullptr) << "the reason is not shown";
    const QRectF reasonArea = reason->mapRectToScene(QRectF(0, 0, reason->width(), reason->height()));
    EXPECT_GE(reasonArea.top(), after[5].bottom()) << "the reason covers the content";
    EXPECT_LE(reasonArea.bottom(), editor->height()) << "the reason runs off the window";
    Picture(editor, std::string("sfx_instance_editor_refused_") + r.field, "Edit Instance");
    // A click aimed at the field lands on it, and nothing else changes.
    XClick(field);
    auto* input = field->property("field").value<QQuickItem*>();
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(Spin([&] { return input->hasActiveFocus(); })) << "a click on " << r.field << " did not reach it";
    EXPECT_EQ(editor->property("pan").toDouble(), pan) << "a click aimed at " << r.field << " changed Pan";
    // Corrected: the reason goes as the text changes.
    XKeys(editor, {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
    XType(editor, QString::fromLatin1(r.good));
    ASSERT_TRUE(Spin([&] { return field->property("text").toString() == QLatin1String(r.good); }));
    EXPECT_EQ(Text(editor, "refusal"), "") << "the reason stays after the field was corrected";
    EXPECT_FALSE(reason->isVisible());
  }
  Picture(editor, "sfx_instance_editor_corrected", "Edit Instance");
  XClick(FindItem(editor, "okButton"));
  EXPECT_TRUE(Spin([&] { return !editor->isVisible(); })) << Text(editor, "refusal").toStdString();
  effectWindow->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The past-logs window: the loaded log's row says so; Escape closes the window.
  MenuEntry("viewPastLogs");
  ASSERT_NE(Main().changelogManager(), nullptr);
  auto* pastLogs = qobject_cast<QQuickWindow*>(Main().changelogManager()->qmlObject());
  ASSERT_TRUE(Spin([&] { return pastLogs->isVisible() && pastLogs->isExposed(); }));
  ASSERT_TRUE(Spin([&] { return Main().changelogManager()->serverModel()->rowCount() == 3; }));
  const ChangelogListModel* localModel = Main().changelogManager()->localModel();
  const QString loaded = QString::fromStdString(Main().player()->GetLogVersion());
  int marked = 0;
  for (int row = 0; row < localModel->rowCount(); ++row) {
    const bool isLoaded = localModel->data(localModel->index(row), ChangelogListModel::LoadedRole).toBool();
    EXPECT_EQ(isLoaded, localModel->Version(row) == loaded) << localModel->Version(row).toStdString();
    marked += isLoaded ? 1 : 0;
  }
  EXPECT_EQ(marked, 1) << "the list does not mark the loaded log " << loaded.toStdString();
  EXPECT_TRUE(Spin([&] { return ShowsText(FindItem(pastLogs, "localLogList"), loaded + " (loaded)"); }));
  EXPECT_FALSE(ShowsText(FindItem(pastLogs, "serverLogList"), QStringLiteral("show server")));
  // The loaded row's version reads whole and stands clear of its date.
  {
    QQuickItem* version = FindItem(FindItem(pastLogs, "localLogList"), QStringLiteral("versionText"));
    QQuickItem* date = FindItem(FindItem(pastLogs, "localLogList"), QStringLiteral("modifiedText"));
    ASSERT_TRUE(version != nullptr && date != nullptr);
    EXPECT_EQ(Text(version, "text"), loaded + " (loaded)");
    EXPECT_FALSE(version->property("truncated").toBool()) << "the version is cut short";
    const qreal versionEnd =
        version
            ->mapToScene(
                QPointF(version->property("leftPadding").toReal() + version->property("contentWidth").toReal(), 0))
            .x();
    const qreal dateStart = date->mapToScene(QPointF(0, 0)).x();
    EXPECT_GE(dateStart - versionEnd, 8) << "the version ends at " << versionEnd << ", its date starts at "
                                         << dateStart;
    EXPECT_FALSE(date->property("truncated").toBool()) << "the date is cut short";
  }
  Picture(pastLogs, "past_logs_loaded", "Event Log Manager");
  XKeys(pastLogs, {QStringLiteral("Escape")});
  EXPECT_TRUE(Spin([&] { return Main().changelogManager() == nullptr; })) << "Escape did not close the past logs";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Its server list says why it is empty: a server that fails, and none configured.
  m_logsStatus = 503;
  MenuEntry("viewPastLogs");
  ASSERT_NE(Main().changelogManager(), nullptr);
  pastLogs = qobject_cast<QQuickWindow*>(Main().changelogManager()->qmlObject());
  EXPECT_TRUE(Spin([&] {
    return ShowsText(FindItem(pastLogs, "serverLogList"), QStringLiteral("The show server answered with status 503."));
  }));
  pastLogs->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  CurrentShowRecord record = CurrentShowRecord::Load(Data().string());
  record.serverBaseUrl.clear();
  record.Save(Data().string());
  MenuEntry("viewPastLogs");
  ASSERT_NE(Main().changelogManager(), nullptr);
  pastLogs = qobject_cast<QQuickWindow*>(Main().changelogManager()->qmlObject());
  EXPECT_TRUE(Spin([&] {
    return ShowsText(FindItem(pastLogs, "serverLogList"), QString::fromLatin1(ChangelogManagerController::kNoServer));
  }));
  Picture(pastLogs, "past_logs_no_server", "Event Log Manager");

  // Ctrl+Q while it is open, typed into it and into the main window: the program asks
  // about the unsaved change of the instance, as it does without the window.
  ASSERT_TRUE(Main().hasUnsavedChanges());
  auto shownPrompt = [&]() -> QQuickWindow* {
    auto* window = m_launcher->savePrompt() != nullptr
                       ? qobject_cast<QQuickWindow*>(m_launcher->savePrompt()->window())
                       : nullptr;
    return window != nullptr && window->isVisible() ? window : nullptr;
  };
  for (QQuickWindow* focused : {pastLogs, MainWindow()}) {
    const std::string where = focused == pastLogs ? "the past logs" : "the main window";
    XKeys(focused, {QStringLiteral("ctrl+q")});
    ASSERT_TRUE(Spin([&] { return shownPrompt() != nullptr; }))
        << "Ctrl+Q on " << where << " did nothing while the past logs were open";
    QQuickWindow* prompt = shownPrompt();
    QMetaObject::invokeMethod(prompt, "negate");
    ASSERT_TRUE(Spin([&] { return !prompt->isVisible(); })) << where;
    EXPECT_TRUE(MainWindow()->isVisible()) << where;
    EXPECT_TRUE(pastLogs->isVisible()) << where;
  }
  if (Main().changelogManager() != nullptr && Main().changelogManager()->qmlObject() != nullptr) {
    qobject_cast<QQuickWindow*>(Main().changelogManager()->qmlObject())->close();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The knock cue, double-clicked on the timeline, opens its tool on it.
  song = Main().player()->GetSongLog();
  ASSERT_EQ(Main().player()->GetCurrentSongNumber(), "2");
  std::vector<QQuickItem*> glyphs;
  ASSERT_TRUE(Spin([&] {
    glyphs.clear();
    for (QQuickItem* item : rowItems("sfxBar")) {
      if (item->property("glyphPath").toString() == QLatin1String("qrc:/images/sfx.svg"))
        glyphs.push_back(item);
    }
    return !glyphs.empty();
  })) << "the knock cue is not drawn";
  XClick(glyphs.front(), 2);
  EXPECT_TRUE(Spin([&] { return Tool('Q') != nullptr; }))
      << "a double-click on the knock cue opened no tool (selected: " << (Main().editModel()->selectedEvent != nullptr)
      << ")";
  if (Tool('Q') == nullptr) {
    EditFromList('Q');  // what follows is about the tool itself
  }
  ASSERT_NE(Tool('Q'), nullptr) << DialogSeen();
  QQuickWindow* knock = Tool('Q');
  EXPECT_TRUE(knock->property("isEdit").toBool());
  EXPECT_EQ(Text(knock, "name"), "Knock at the door");
  ASSERT_TRUE(Spin([&] { return knock->isExposed(); }));

  // Its Name emptied: OK is refused in the window, which says why; nothing is stored. The
  // reason goes as a name is typed, and OK then takes it.
  XClick(FindItem(knock, "nameInput"));
  XKeys(knock, {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
  ASSERT_TRUE(Spin([&] { return Text(knock, "name").isEmpty(); }));
  XClick(FindItem(knock, "okButton"));
  QObject* knockRefusal = Child(knock, "refusalText");
  ASSERT_NE(knockRefusal, nullptr);
  ASSERT_TRUE(Spin([&] { return !Text(knock, "refusal").isEmpty(); }))
      << "an empty name was taken: the cue is now named '" << song->GetSfxs().front().sfx_properties().name() << "'";
  EXPECT_EQ(Text(knockRefusal, "text"), SfxCueToolBase::kNoName);
  EXPECT_TRUE(knockRefusal->property("visible").toBool());
  EXPECT_EQ(Tool('Q'), knock) << "the refused tool closed";
  EXPECT_EQ(song->GetSfxs().front().sfx_properties().name(), "Knock at the door");
  Picture(knock, "tool_sfx_no_name");
  XClick(FindItem(knock, "nameInput"));
  XType(knock, QStringLiteral("Knock twice"));
  ASSERT_TRUE(Spin([&] { return Text(knock, "name") == QLatin1String("Knock twice"); }));
  EXPECT_EQ(Text(knock, "refusal"), "");
  XClick(FindItem(knock, "okButton"));
  ASSERT_TRUE(Spin([&] { return Tool('Q') == nullptr; })) << Text(knock, "refusal").toStdString();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  song = Main().player()->GetSongLog();
  ASSERT_EQ(song->GetSfxs().size(), 1u);
  EXPECT_EQ(song->GetSfxs().front().sfx_properties().name(), "Knock twice");
}

// Ranges dragged on the timeline with the X pointer, as a hand drags them (a press, a
// run of motions past the drag threshold, a release), on the real-shape show's song
// "1" (120 ticks a quarter, drawn as wide a quarter as any song) zoomed with Ctrl and
// the wheel until a beat is about 25 pixels wide, then read in the cut tool. A range
// starts where the button went down and each end goes to the nearest bar or beat,
// dragged either way: a few pixels to either side of a bar line give the bar, further
// off the beat. Over a click edit of sixteenths (30 ticks) the ends stay on the
// sixteenths they were put on, none of which starts a view unit; and a range dragged
// while the song plays.
TEST_F(E2eWindows, RangesDraggedWithTheMouseOpenTheCutToolOnTheirBeats) {
  fs::copy(QARN_REAL_SHAPE_SHOW, Data() / "night_ferry", fs::copy_options::recursive);
  CurrentShowRecord{"night_ferry", "Night Ferry", "Riverside Players", ""}.Save(Data().string());
  m_release = true;
  Launch(std::make_unique<VeloraPlayerFactory>());
  ASSERT_TRUE(Spin([&] { return m_launcher->mainController() != nullptr; }));
  Interface* player = Main().player().get();
  ASSERT_NE(player, nullptr) << Main().statusText().toStdString();
  ASSERT_TRUE(Spin([&] { return MainWindow()->isVisible() && MainWindow()->isExposed(); }));
  ASSERT_EQ(player->GetCurrentSongNumber(), "1");
  const auto barTick = [&](const std::string& bar) -> uint32_t {
    for (const TL::BarsBeats& item : player->GetBarsBeats("1", false)) {
      if (item.bar_number() == bar)
        return item.tick;
    }
    ADD_FAILURE() << "no bar " << bar;
    return 0;
  };
  const uint32_t bar16 = barTick("16"), bar18 = barTick("18");
  ASSERT_EQ(barTick("6") - barTick("5"), 480u);
  player->GetChangeLogEditor()->AddEvent(CL::Click(bar16, barTick("19"), "click.1", 2));
  Main().onEditValueUpdated();
  ASSERT_TRUE(Spin([&] {
    const auto& beats = Main().editModel()->barsBeats;
    return beats && beats->nearestTick(bar16 + 31) == bar16 + 30;
  })) << "the timeline has no beats of the click";

  auto* timeline = MainWindow()->property("timelineControl").value<QQuickItem*>();
  QQuickItem* strip = FindItem(timeline, QStringLiteral("timelineStrip"));
  ASSERT_NE(strip, nullptr);
  const QString window = QString::number(MainWindow()->winId());
  const auto at = [&](const QPoint& p) {
    return QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(p.x()),
                       QString::number(p.y())};
  };
  // Zoomed in with Ctrl and the wheel, over the strip: 4 steps of 1/12.
  const QPoint wheelAt = strip->mapToScene(QPointF(200, strip->height() - 4)).toPoint();
  XInput(MainWindow(), at(wheelAt) + QStringList{QStringLiteral("keydown"), QStringLiteral("ctrl"),
                                                 QStringLiteral("click"), QStringLiteral("--repeat"),
                                                 QStringLiteral("4"), QStringLiteral("--delay"), QStringLiteral("30"),
                                                 QStringLiteral("4"), QStringLiteral("keyup"), QStringLiteral("ctrl")});
  ASSERT_TRUE(Spin([&] { return std::abs(timeline->property("viewScale").toDouble() - (1.0 + 4.0 / 12)) < 1e-6; }))
      << "zoomed to " << timeline->property("viewScale").toDouble();
  const double ticksPerUnit = timeline->property("ticksPerUnit").toDouble();
  const double beatPixels = 120 / ticksPerUnit * timeline->property("viewScale").toDouble();
  ASSERT_GT(beatPixels, 25.0);
  ASSERT_LT(beatPixels, 26.0);
  // The window point `dx` pixels right of a tick, in the strip's lowest row.
  const auto point = [&](uint32_t tick, int dx) {
    const double scale = timeline->property("viewScale").toDouble();
    const double padding = timeline->property("paddingBeforeTimelineStart").toDouble();
    return strip->mapToScene(QPointF(padding + tick / ticksPerUnit * scale + dx, strip->height() - 4)).toPoint();
  };
  // Bars 5 to 7 in view, or bars 16 to 19: the view scrolled so that bar 4, or bar 15,
  // stands 100 pixels into the strip.
  const auto bring = [&](uint32_t tick) {
    const double scale = timeline->property("viewScale").toDouble();
    const uint32_t left = tick >= bar16 ? barTick("15") : barTick("4");
    timeline->setProperty("contentX", 30 + left / ticksPerUnit * scale - 100);
  };
  bring(bar16);
  ASSERT_LT(point(barTick("19"), 0).x(), MainWindow()->width() - 40) << "bar 19 is not in view";
  const auto cutRange = [&] {
    QMetaObject::invokeMethod(Panel(), "cutButtonPressed");
    QQuickWindow* cut = nullptr;
    Spin([&] { return (cut = Tool('B')) != nullptr; });
    EditToolController* tool = Main().editTool('B');
    if (cut == nullptr || tool == nullptr)
      return std::string("no cut tool");
    const auto text = [&](const char* box) { return Text(tool->child(box), "displayText"); };
    const QString range =
        text("inBarInput") + ":" + text("inBeatInput") + "-" + text("outBarInput") + ":" + text("outBeatInput");
    CloseTool('B');
    Spin([&] { return Main().editTool('B') == nullptr; });
    return range.toStdString();
  };
  struct Case {
    uint32_t from, to;
    int fromDx, toDx;
    const char* range;
  };
  const uint32_t bar5 = barTick("5"), bar7 = barTick("7");
  const uint32_t beat5 = bar16 + 4 * 30, beat3 = bar18 + 2 * 30;  // 16:5 and 18:3
  const std::vector<Case> cases = {{bar5, bar7, 4, 4, "5:1-7:1"},       {bar7, bar5, 4, 4, "5:1-7:1"},
                                   {bar5, bar7, -4, -4, "5:1-7:1"},     {bar7, bar5, -4, -4, "5:1-7:1"},
                                   {bar5, bar7, 15, 15, "5:2-7:2"},     {bar7, bar5, -15, -15, "4:4-6:4"},
                                   {beat5, beat3, 0, 0, "16:5-18:3"},   {beat3, beat5, 0, 0, "16:5-18:3"},
                                   {beat5, beat3, -1, -1, "16:5-18:3"}, {beat3, beat5, 1, 1, "16:5-18:3"}};
  // The range the view tells when the button comes up, in ticks where the pointer went
  // down and came up. A selection stays once its tool closes, so the selection itself
  // says nothing of whether the next drag has been handled yet.
  QSignalSpy dragged(timeline, SIGNAL(rangeSelected(int,int)));
  ASSERT_TRUE(dragged.isValid());
  // Drags and waits for the view to tell the range; the drag must have landed where it
  // was aimed (within a pixel or so), or the range read says nothing of the snapping.
  const auto drag = [&](const Case& c) {
    const QPoint a = point(c.from, c.fromDx), b = point(c.to, c.toDx);
    const qsizetype told = dragged.count();
    // The pointer is at the start before the button goes down.
    QStringList input = QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")} + at(a).mid(1) +
                        QStringList{QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 10; ++step)
      input += QStringList{QStringLiteral("sleep"), QStringLiteral("0.02")} + at(a + (b - a) * step / 10);
    input += QStringList{QStringLiteral("mouseup"), QStringLiteral("1")};
    XInput(MainWindow(), input);
    ASSERT_TRUE(Spin([&] { return dragged.count() > told; })) << "the view told no range for the drag";
    ASSERT_EQ(dragged.count(), told + 1) << "one drag told more than one range";
    const double ticksPerPixel = ticksPerUnit / timeline->property("viewScale").toDouble();
    const auto aimed = [&](uint32_t tick, int dx) { return tick + dx * ticksPerPixel; };
    const double aimedStart = std::min(aimed(c.from, c.fromDx), aimed(c.to, c.toDx));
    const double aimedEnd = std::max(aimed(c.from, c.fromDx), aimed(c.to, c.toDx));
    const QList<QVariant> ticks = dragged.last();
    EXPECT_NEAR(ticks.at(0).toInt(), aimedStart, 2 * ticksPerPixel) << "the drag started elsewhere";
    EXPECT_NEAR(ticks.at(1).toInt(), aimedEnd, 2 * ticksPerPixel) << "the drag ended elsewhere";
    EXPECT_TRUE(timeline->property("selectionActive").toBool()) << "the drag left no range selected";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from tick " << c.from << " " << c.fromDx << " px to tick " << c.to << " "
                                    << c.toDx << " px");
    bring(std::min(c.from, c.to));
    drag(c);
    if (HasFatalFailure())
      return;
    EXPECT_EQ(cutRange(), c.range);
  }
  // While the song plays from bar 15 (the view follows the playhead there, and it stays
  // in view for the few bars it moves).
  player->Seek(barTick("15"));
  Main().Play_();
  ASSERT_TRUE(Spin([&] { return player->GetIsPlaying(); }));
  ASSERT_TRUE(Spin([&] {
    return point(barTick("15"), 0).x() >= strip->mapToScene(QPointF(0, 0)).x() &&
           point(barTick("19"), 0).x() < MainWindow()->width() - 40;
  })) << "bars 15 to 19 are not in view";
  for (const Case& c : {Case{bar18, bar16, -1, -1, "16:1-18:1"}, cases[6]}) {
    SCOPED_TRACE(testing::Message() << "playing, from tick " << c.from << " to " << c.to);
    drag(c);
    if (HasFatalFailure())
      return;
    EXPECT_EQ(cutRange(), c.range);
  }
  Main().Stop_();
  ExpectNoQmlWarnings("the dragged ranges");
}

}  // namespace
}  // namespace qarn::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The demo's effects installed in a system data folder of the process's own (the
  // effect player reads them once, when it is made).
  qarn::test::TempDir system;
  std::filesystem::create_directories(system.path() / "qarn_data");
  std::filesystem::copy(QARN_DEMO_EFFECTS, system.path() / "qarn_data" / "sfx",
                        std::filesystem::copy_options::recursive);
  qarn::qt::ScopedEnv systemData("XDG_DATA_DIRS", system.str());
  // As the program starts: the effect player before the GUI application, so the
  // effect manager's instances are loaded and shown ready.
  std::unique_ptr<qarn::audio::SfxRepository> repository = std::make_unique<qarn::audio::ChangeLogSfxRepository>();
  qarn::audio::SfxPlayerController effects(repository);
  ::testing::AddGlobalTestEnvironment(new qarn::test::StartTestEnvironment);
  const int result = RUN_ALL_TESTS();
  if (auto* controller = qarn::audio::SfxPlayerControllerImpl::existing()) {
    controller->ShutDown();
  }
  return result;
}
