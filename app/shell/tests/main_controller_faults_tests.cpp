// The main controller over the demo show when the engine gives it less than it
// expects: an OSC cue queued while there was no player, then a player whose show has
// no songs; and a player that refuses the stored output device at start-up.
// Offscreen, on the virtual MIDI backend.
#include "app/shell/musical_main_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QUdpSocket>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "velora2_interface/velora2_interface.h"

namespace qarn::qt {
namespace {

// The demo show's player, with some answers replaced.
class AlteredInterface : public Velora2Interface {
 public:
  AlteredInterface(const std::string& folder, const std::string& settings, std::shared_ptr<PlayerOscCallback> cb,
                   bool noSongs, bool refuseDevice)
      : Velora2Interface(folder, settings, std::move(cb)), m_noSongs(noSongs), m_refuseDevice(refuseDevice) {}

  std::map<std::string, std::string, kit::NumericStringCompare> GetSongNamesBySongNumber() override {
    if (m_noSongs) {
      return {};
    }
    return Velora2Interface::GetSongNamesBySongNumber();
  }
  void SetOutputDeviceUid(const char* uid) override {
    if (m_refuseDevice) {
      throw std::runtime_error("The output device is gone.");
    }
    Velora2Interface::SetOutputDeviceUid(uid);
  }

 private:
  bool m_noSongs;
  bool m_refuseDevice;
};

// This product with remote control on; the next player it makes is chosen by the test.
class AlteringFactory : public VeloraPlayerFactory {
 public:
  enum class Next { Refused, NoSongs, RefusesTheDevice };

  AlteringFactory() { oscEnabled = true; }
  std::unique_ptr<Interface> createInterface(const QString& folder, std::shared_ptr<PlayerOscCallback> cb) override {
    if (next == Next::Refused) {
      throw std::runtime_error("The show cannot be opened yet.");
    }
    return std::make_unique<AlteredInterface>(folder.toStdString(), showDataPath().toStdString(), std::move(cb),
                                              next == Next::NoSongs, next == Next::RefusesTheDevice);
  }

  Next next = Next::Refused;
};

bool Spin(const std::function<bool()>& done, std::chrono::milliseconds timeout = test::kDeadline) {
  return test::Eventually(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
      },
      timeout);
}

class MainControllerFaultsTest : public ::testing::Test {
 protected:
  MainControllerFaultsTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_data = m_home.dir().path() / "velora";
    std::filesystem::create_directories(m_data);
    std::filesystem::copy(QARN_DEMO_SHOW, m_data / "harbour_lights", std::filesystem::copy_options::recursive);
    CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", ""}.Save(m_data.string());
    // Cues without a network go to localhost on the listening port: here, to the test's
    // socket (remote control off, so nothing else binds it).
    EXPECT_TRUE(m_cues.bind(QHostAddress::LocalHost, 0));
    QFile file(QString::fromStdString((m_data / "osc_settings.qarn").string()));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral(R"({"version":"1.0","oscEnabled":false,"oscListenPort":%1})").arg(m_cues.localPort()).toUtf8());
  }
  ~MainControllerFaultsTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  MusicalMainController* Launch() {
    auto factory = std::make_unique<AlteringFactory>();
    m_factory = factory.get();
    m_launcher = std::make_unique<Launcher>(&m_engine, std::move(factory));
    return m_launcher->mainController();
  }

  // The OSC messages received so far.
  std::vector<std::string> CuesSent() {
    while (m_cues.hasPendingDatagrams()) {
      const QByteArray data = m_cues.receiveDatagram().data();
      m_sent.emplace_back(data.constData());  // the address, up to its first zero
    }
    return m_sent;
  }

  static std::string Dialog(const MusicalMainController& c) {
    const DialogController* dialog = c.messageDialog();
    if (dialog == nullptr || dialog->qmlObject() == nullptr) {
      return {};
    }
    return dialog->qmlObject()->property("title").toString().toStdString() + ": " +
           dialog->qmlObject()->property("text").toString().toStdString();
  }

  test::ScopedDataHome m_home;
  std::filesystem::path m_data;
  QUdpSocket m_cues;
  std::vector<std::string> m_sent;
  QQmlApplicationEngine m_engine;
  AlteringFactory* m_factory = nullptr;
  std::unique_ptr<Launcher> m_launcher;
};

// A cue that came while there was no player waits for the show's first song; a show
// without songs has none, so Play sends it nowhere and drops it.
TEST_F(MainControllerFaultsTest, ACueQueuedWithoutAPlayerIsDroppedByAShowWithoutSongs) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->player(), nullptr);
  controller->onEnqueueOscCommand(CL::Osc(0, "early", CL::OscProperties("/early", "")), 0);
  ASSERT_EQ(controller->oscQueue().size(), 1U);
  EXPECT_EQ(controller->oscQueue().front().songNumber, "");

  m_factory->next = AlteringFactory::Next::NoSongs;
  controller->loadShow();
  ASSERT_NE(controller->player(), nullptr);
  ASSERT_EQ(controller->oscQueue().size(), 1U);
  controller->Play_();
  EXPECT_TRUE(controller->oscQueue().empty());
  ASSERT_TRUE(controller->player()->GetIsPlaying());

  // A cue while playing goes out at once; the queued one never went before it.
  controller->onEnqueueOscCommand(CL::Osc(0, "late", CL::OscProperties("/late", "")), 0);
  ASSERT_TRUE(Spin([&] { return !CuesSent().empty(); }));
  EXPECT_EQ(CuesSent(), std::vector<std::string>{"/late"});
  controller->Stop_();
}

// The stored output device that the player refuses at start-up is said in a dialog;
// the window opens with its player all the same.
TEST_F(MainControllerFaultsTest, ADeviceThePlayerRefusesAtStartUpIsToldAndTheWindowOpens) {
  QSettings stored(QString::fromStdString((m_data / "general_settings.qarn").string()), QSettings::IniFormat);
  stored.setValue("defaultOutputDeviceString", "gone-device");
  stored.setValue("defaultVolume", 0.5);
  stored.sync();
  ASSERT_EQ(stored.status(), QSettings::NoError);

  auto factory = std::make_unique<AlteringFactory>();
  factory->next = AlteringFactory::Next::RefusesTheDevice;
  m_launcher = std::make_unique<Launcher>(&m_engine, std::move(factory));
  MusicalMainController* controller = m_launcher->mainController();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  EXPECT_EQ(Dialog(*controller), "Error Setting Audio: The output device is gone.");
  EXPECT_TRUE(controller->qmlObject()->property("visible").toBool());
}

}  // namespace
}  // namespace qarn::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new qarn::test::StartTestEnvironment);
  return RUN_ALL_TESTS();
}
