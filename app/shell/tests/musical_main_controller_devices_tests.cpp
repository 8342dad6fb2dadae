// The devices and OSC windows through the main controller, over the demo show with the
// product's switches on (remote control and the audio manager): the windows open from
// the menu and their slots, confirmations reach the change log, the settings files and
// the OSC server, and write failures end in a dialog. Offscreen.
#include "app/shell/musical_main_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QUdpSocket>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/devices/audio_manager_controller.h"
#include "app/devices/output_paths_manager_controller.h"
#include "app/osc/osc_manager_controller.h"
#include "app/osc/osc_server.h"
#include "app/osc/osc_udp_client.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "sfx/audio_device.h"
#include "testing/eventually.h"
#include "testing/free_udp_port.h"
#include "testing/lock_holder.h"

namespace qarn::qt {
namespace {

// This product with the switches on that it leaves off: remote control and the audio
// output window.
class SwitchesOnFactory : public VeloraPlayerFactory {
 public:
  SwitchesOnFactory() {
    oscEnabled = true;
    showAudioManager = true;
  }
};

class FakeDevices : public audio::DeviceControlInterface {
 public:
  std::vector<audio::AudioDevice> GetOutputDevices() const override {
    return {audio::AudioDevice{nullptr, "Speakers", "dev-1"}, audio::AudioDevice{nullptr, "Headphones", "dev-2"}};
  }
};

using test::Spin;

using qarn::test::FreeUdpPort;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DevicesMainTest : public ::testing::Test {
 protected:
  DevicesMainTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const std::filesystem::path data = test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
    m_data = data;
    // A listening port of the test's own, so tests can run side by side.
    osc::OscSettings(true, FreeUdpPort()).save(QString::fromStdString((data / "osc_settings.qarn").string()));
  }
  ~DevicesMainTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  MusicalMainController* Launch() {
    m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<SwitchesOnFactory>());
    MusicalMainController* controller = m_launcher->mainController();
    EXPECT_NE(controller, nullptr);
    EXPECT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
    return controller;
  }

  // The message dialog's title and text, or empty.
  static std::string Dialog(const MusicalMainController& c) {
    const DialogController* dialog = c.messageDialog();
    if (dialog == nullptr || dialog->qmlObject() == nullptr) {
      return {};
    }
    return dialog->qmlObject()->property("title").toString().toStdString() + ": " +
           dialog->qmlObject()->property("text").toString().toStdString();
  }

  static QObject* OpenOscManager(MusicalMainController& c) {
    emit c.menu()->oscManagerClicked();
    EXPECT_NE(c.oscManager(), nullptr);
    QObject* window = c.oscManager() ? c.oscManager()->qmlObject() : nullptr;
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(window && window->property("visible").toBool());
    return window;
  }

  test::ScopedDataHome m_home;
  std::filesystem::path m_data;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

TEST_F(DevicesMainTest, StartUpListensOnlyOnTheConfiguredPort) {
  // The default port taken (by this test, or by anyone else already).
  QUdpSocket holder;
  holder.bind(QHostAddress::LocalHost, 55037);
  osc::OscSettings configured;
  configured.load(QString::fromStdString((m_data / "osc_settings.qarn").string()));
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(Dialog(*controller), "");
  ASSERT_NE(controller->oscServer(), nullptr);
  EXPECT_EQ(controller->oscServer()->port(), configured.oscListenPort);
}

TEST_F(DevicesMainTest, OscManagerOkRebindsTheServerStoresTheSettingsAndOscsendReachesIt) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  QObject* window = OpenOscManager(*controller);
  ASSERT_NE(window, nullptr);
  // The demo's two destinations.
  const NetworkListModel* model = controller->oscManager()->networkModel();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->dataStr(0, "name").toString(), "Sound Desk");
  EXPECT_EQ(model->dataStr(1, "second").toString(), "127.0.0.1:8000, UDP");

  const quint16 port = FreeUdpPort();
  ASSERT_NE(port, 0);
  window->setProperty("oscListenPortString", QString::number(port));
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "okay"));
  EXPECT_EQ(Dialog(*controller), "");
  ASSERT_NE(controller->oscServer(), nullptr);
  EXPECT_EQ(controller->oscServer()->port(), port);
  osc::OscSettings stored;
  stored.load(controller->oscSettingsPath());
  EXPECT_EQ(stored.oscListenPort, port);
  EXPECT_TRUE(stored.oscEnabled);

  if (QStandardPaths::findExecutable("oscsend").isEmpty()) {
    GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps.sh)";
  }
  QProcess send;
  send.start("oscsend", {"127.0.0.1", QString::number(port), "/qarn/song/10/play"});
  ASSERT_TRUE(send.waitForFinished(10000));
  EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
  EXPECT_TRUE(Spin([&] { return controller->player()->GetCurrentSongNumber() == "10"; }))
      << controller->player()->GetCurrentSongNumber();
  controller->Stop_();
}

TEST_F(DevicesMainTest, OscManagerOkReplacesTheDestinationsAndCancelLeavesThem) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  const CL::NetworkPathVectorT before = controller->player()->GetNetworks();
  ASSERT_EQ(before.size(), 2u);

  // Cancel after adding a destination: nothing changes, nothing is written.
  const QByteArray settingsBefore = ReadAll(controller->oscSettingsPath());
  QObject* window = OpenOscManager(*controller);
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "createNetwork", Q_ARG(QString, "10.0.0.9"), Q_ARG(int, 9000),
                                        Q_ARG(QString, "udp"), Q_ARG(QString, "Video")));
  ASSERT_EQ(controller->oscManager()->networkModel()->rowCount(), 3);
  QMetaObject::invokeMethod(window, "close");
  EXPECT_EQ(controller->player()->GetNetworks(), before);
  EXPECT_EQ(ReadAll(controller->oscSettingsPath()), settingsBefore);

  // OK after deleting one and adding one: the change log holds exactly the list.
  window = OpenOscManager(*controller);
  ASSERT_EQ(controller->oscManager()->networkModel()->rowCount(), 2);
  window->property("networkList").value<QObject*>()->setProperty("currentIndex", 0);
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "deleteSelected"));
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "createNetwork", Q_ARG(QString, "10.0.0.9"), Q_ARG(int, 9000),
                                        Q_ARG(QString, "udp"), Q_ARG(QString, "Video")));
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "okay"));
  // NETWORK0 was deleted; cues naming it must not be retargeted to the new one.
  const CL::NetworkPathVectorT expected = {before[1], CL::NetworkPath("Video", "NETWORK2", "10.0.0.9", 9000, 0)};
  EXPECT_EQ(controller->player()->GetNetworks(), expected);
  EXPECT_EQ(Dialog(*controller), "");
}

TEST_F(DevicesMainTest, AnUnwritableOscSettingsFileIsToldAndTheNewSettingsStillApply) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  // A folder where the settings file should be.
  QFile::remove(controller->oscSettingsPath());
  ASSERT_TRUE(QDir().mkpath(controller->oscSettingsPath() + "/taken"));
  QObject* window = OpenOscManager(*controller);
  const quint16 port = FreeUdpPort();
  window->setProperty("oscListenPortString", QString::number(port));
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "okay"));
  EXPECT_EQ(Dialog(*controller).rfind("OSC Settings Failed to Save: ", 0), 0u) << Dialog(*controller);
  ASSERT_NE(controller->oscServer(), nullptr);
  EXPECT_EQ(controller->oscServer()->port(), port);

  // A bad port: the window stays, the dialog says why, nothing is applied.
  window = OpenOscManager(*controller);
  window->setProperty("oscListenPortString", "70000");
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "okay"));
  EXPECT_TRUE(window->property("visible").toBool());
  EXPECT_EQ(Dialog(*controller), "OSC Settings: OSC Listening Port must be a number from 1 to 65535.");
  EXPECT_EQ(controller->oscServer()->port(), port);
}

TEST_F(DevicesMainTest, OutputPathsOpenFromTheWindowAndEditTheChangeLog) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  controller->setDeviceLister(std::make_shared<FakeDevices>());
  controller->loadShow();
  ASSERT_NE(controller->outputPaths(), nullptr);
  QObject* pathsWindow = controller->outputPaths()->qmlObject();
  ASSERT_NE(pathsWindow, nullptr);
  EXPECT_FALSE(pathsWindow->property("visible").toBool());
  EXPECT_FALSE(controller->hasUnsavedChanges());
  ASSERT_EQ(controller->outputPaths()->model()->rowCount(), 1);
  EXPECT_EQ(controller->outputPaths()->model()->PathName(0), "Stage");

  ASSERT_TRUE(QMetaObject::invokeMethod(m_launcher->mainWindow(), "outputPathsOpened"));
  EXPECT_TRUE(pathsWindow->property("visible").toBool());

  ASSERT_TRUE(QMetaObject::invokeMethod(pathsWindow, "createPathRequest", Q_ARG(QString, "Stage"),
                                        Q_ARG(QString, "Headphones")));
  const auto& paths = controller->player()->GetOutputPathMap();
  ASSERT_EQ(paths.size(), 2u);
  const CL::OutputPath created = controller->outputPaths()->model()->path(1);
  EXPECT_EQ(paths.at(created.Id()), CL::OutputPath(created.Id(), "Stage 2", "dev-2", "Headphones"));
  const std::string file = (m_data / "harbour_lights" / "outputpathdevices.json").string();
  EXPECT_TRUE(std::filesystem::exists(file));
  // A new path is a change of the log: closing now asks about it.
  EXPECT_TRUE(controller->hasUnsavedChanges());

  pathsWindow->setProperty("currentIndex", 0);
  ASSERT_TRUE(QMetaObject::invokeMethod(pathsWindow, "deleteOutputPath"));
  EXPECT_EQ(controller->player()->GetOutputPathMap().size(), 1u);
  EXPECT_EQ(controller->player()->GetOutputPathMap().count(created.Id()), 1u);

  // A show folder that cannot take the file: the dialog, and the row stays.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file + "/taken");
  ASSERT_TRUE(QMetaObject::invokeMethod(pathsWindow, "createPathRequest", Q_ARG(QString, "Booth"),
                                        Q_ARG(QString, "(default)")));
  EXPECT_EQ(controller->outputPaths()->model()->rowCount(), 2);
  EXPECT_EQ(controller->player()->GetOutputPathMap().size(), 2u);
  EXPECT_EQ(Dialog(*controller).rfind("Output Paths Not Saved: ", 0), 0u) << Dialog(*controller);
}

TEST_F(DevicesMainTest, AudioManagerStoresTheChoiceAndAFailedWriteIsTold) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  controller->setDeviceLister(std::make_shared<FakeDevices>());
  emit controller->menu()->audioManagerClicked();
  ASSERT_NE(controller->audioManager(), nullptr);
  QObject* window = controller->audioManager()->qmlObject();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->property("visible").toBool());
  EXPECT_EQ(window->property("outputDeviceModel").toStringList(), (QStringList{"(default)", "Speakers", "Headphones"}));
  window->setProperty("outputDeviceIndex", 0);
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "okay"));
  EXPECT_EQ(Dialog(*controller), "");
  // Saved off the window's thread.
  EXPECT_TRUE(Spin([&] { return QFile::exists(controller->generalSettingsPath()); }));

  // A folder where the settings file should be: the status line names the failure, once,
  // while the saver tries again; no message stops the show.
  QFile::remove(controller->generalSettingsPath());
  ASSERT_TRUE(QDir().mkpath(controller->generalSettingsPath() + "/taken"));
  emit controller->menu()->audioManagerClicked();
  ASSERT_TRUE(QMetaObject::invokeMethod(controller->audioManager()->qmlObject(), "okay"));
  const QString told = "The general settings file " + controller->generalSettingsPath() + " cannot be read (";
  EXPECT_TRUE(Spin([&] { return controller->statusText().contains(told); })) << controller->statusText().toStdString();
  EXPECT_EQ(controller->statusText().count(told), 1);
  EXPECT_EQ(Dialog(*controller), "");
  EXPECT_FALSE(controller->pendingSettingsSaves().empty());
}

// The close asks only about a settings save there is something to make, and says why it
// is not made: a pipe, a folder or a link in a loop where the learned commands' file
// belongs, or a first run while another copy holds the commands' and time code's locks,
// hold no close up when nothing was changed (and the program goes at once); a command
// learned over the pipe is named, with the pipe as the reason.
TEST_F(DevicesMainTest, TheCloseAsksOnlyAboutSettingsChangedHereAndSaysWhyTheyAreNotSaved) {
  const std::string commands = (m_data / "midiCommandSettings").string();
  const std::string timeCode = (m_data / "midiTimeCodeSettings").string();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool learn;
    std::string expected;
  };
  std::unique_ptr<qarn::test::LockHolder> commandsLock;
  std::unique_ptr<qarn::test::LockHolder> timeCodeLock;
  const auto fifo = [&] { ASSERT_EQ(::mkfifo(commands.c_str(), 0644), 0); };
  const std::vector<Case> cases = {
      {"a pipe, nothing changed", fifo, false, ""},
      {"a folder, nothing changed", [&] { std::filesystem::create_directories(commands + "/inside"); }, false, ""},
      {"a loop, nothing changed", [&] { std::filesystem::create_symlink("midiCommandSettings", commands); }, false,
       ""},
      {"a first run, another copy holding the locks",
       [&] {
         commandsLock = std::make_unique<qarn::test::LockHolder>(commands + ".lock");
         timeCodeLock = std::make_unique<qarn::test::LockHolder>(timeCode + ".lock");
       },
       false, ""},
      {"a pipe, a command learned", fifo, true,
       "The MIDI command settings cannot be saved while something other than a file stands in place of " + commands +
           "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(commands);
    std::filesystem::remove_all(timeCode);
    c.prepare();
    MusicalMainController* controller = Launch();
    ASSERT_NE(controller, nullptr);
    if (c.learn)
      controller->player()->SetMidiCommand(2, 0x90, 0, 60);
    controller->saveSettingsForClose();
    EXPECT_EQ(controller->pendingSettingsSaves(), c.expected);
    // As the close's question would: the reason stays as it is.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->pendingSettingsSaves(), c.expected);
    // Nothing changed: the program goes without waiting for another copy's lock.
    const auto closing = std::chrono::steady_clock::now();
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(10));
    // The later holder has the earlier one's end of its pipe too: let go of it first.
    timeCodeLock.reset();
    commandsLock.reset();
    // What stood there stays.
    if (!c.learn && std::string(c.name).rfind("a first run", 0) != 0)
      EXPECT_TRUE(std::filesystem::symlink_status(commands).type() != std::filesystem::file_type::regular);
  }
}

// While another copy of the program had the show open, it saved its audio choices and
// click level, and ended: when editing comes back here, the player takes the output
// device and the mixer plays and shows the click level, as a new start would.
TEST_F(DevicesMainTest, EditingComingBackAppliesTheGeneralSettingsAnotherCopySaved) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  // The mixer is made once the song the show opens on is loaded.
  ASSERT_TRUE(Spin([&] { return controller->mixerController() != nullptr; }));
  controller->setOpenInAnotherCopy(true);
  {
    QSettings other(controller->generalSettingsPath(), QSettings::IniFormat);
    other.setValue("defaultOutputDeviceString", "dev-2");
    other.setValue("defaultVolume", 0.5);
    other.setValue("clickVolumeLinear", 0.25);
  }
  controller->setOpenInAnotherCopy(false);
  EXPECT_EQ(controller->player()->GetOutputDeviceUid(), "dev-2");
  QObject* mixer = m_launcher->mainWindow()->property("mixerControl").value<QObject*>();
  ASSERT_NE(mixer, nullptr);
  EXPECT_NEAR(mixer->property("clickVolumeControlValueScaledDb").toDouble(), std::exp(20.0 * std::log10(0.25) / 25.0),
              1e-9);
}

TEST_F(DevicesMainTest, TheDemosOscCueReachesOscdump) {
  if (QStandardPaths::findExecutable("oscdump").isEmpty()) {
    GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps.sh)";
  }
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  // The lighting console moves to a port of this test's own.
  const quint16 port = FreeUdpPort();
  QObject* window = OpenOscManager(*controller);
  window->property("networkList").value<QObject*>()->setProperty("currentIndex", 1);
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "editNetwork", Q_ARG(int, 1), Q_ARG(QString, "127.0.0.1"),
                                        Q_ARG(int, port), Q_ARG(QString, "udp"), Q_ARG(QString, "Lighting Console"),
                                        Q_ARG(QString, "NETWORK1")));
  window->setProperty("oscListenPortString", QString::number(FreeUdpPort()));
  ASSERT_TRUE(QMetaObject::invokeMethod(window, "okay"));
  ASSERT_EQ(controller->player()->GetNetwork("NETWORK1").Port(), port);

  QProcess dump;
  dump.start("oscdump", {"-L", QString::number(port)});
  ASSERT_TRUE(dump.waitForStarted(10000));
  QByteArray output;
  // oscdump binds after it starts: probe until it prints, then play song 2 from its top.
  osc::OscUdpClient probe;
  ASSERT_TRUE(test::Eventually([&] {
    probe.send("/probe", QHostAddress::LocalHost, port);
    dump.waitForReadyRead(50);
    output += dump.readAllStandardOutput();
    return output.contains("/probe");
  }));
  controller->player()->LoadSong("2");
  controller->Play_();
  const bool printed = test::Eventually(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        dump.waitForReadyRead(20);
        output += dump.readAllStandardOutput();
        return output.contains("/lights/cue");
      },
      std::chrono::seconds(30));
  controller->Stop_();
  dump.kill();
  dump.waitForFinished(10000);
  EXPECT_TRUE(printed) << output.toStdString();
}

}  // namespace
}  // namespace qarn::qt
