// A preview pressed in the effect manager is heard: it plays into the private
// PulseAudio daemon's null sink (started by the test fixture), at the instance's
// level, the window hears when it has finished, and it ends with the window and with
// the show's Stop.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/content/sfx/tests/sfx_screens_fixture.h"
#include "app/shell/tests/gui_test_environment.h"
#include "sfx/change_log_sfx_repository.h"
#include "sfx/sfx_player_controller.h"
#include "sfx/sfx_player_controller_impl.h"
#include "sfx/sfx_player_impl.h"

namespace qarn::qt {
namespace {

using namespace std::chrono_literals;

// Records the null sink's monitor with parec.
class Recorder {
 public:
  explicit Recorder(const std::string& file) : m_file(file) {
    m_process.setStandardOutputFile(QString::fromStdString(file));
    m_process.start("parec",
                    {"-d", "nullsink.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=10"});
  }
  ~Recorder() { Stop(); }
  size_t Bytes() const {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(m_file, ignored);
    return ignored ? 0 : static_cast<size_t>(size);
  }
  bool RecordFor(double seconds) {
    if (!qarn::qt::test::Spin([&] { return Bytes() > 0; })) {
      return false;
    }
    const size_t target = Bytes() + static_cast<size_t>(seconds * 44100) * 4;
    return qarn::qt::test::Spin([&] { return Bytes() >= target; });
  }
  int Peak() {
    Stop();
    std::ifstream in(m_file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      int16_t s;
      std::memcpy(&s, bytes.data() + i, 2);
      peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return peak;
  }

 private:
  void Stop() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.terminate();
      m_process.waitForFinished(5000);
    }
  }
  std::string m_file;
  QProcess m_process;
};

// The streams the private daemon plays now, as `pactl list short sink-inputs` lists them.
int SinkInputs() {
  QProcess pactl;
  pactl.start("pactl", {"list", "short", "sink-inputs"});
  if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
    return -1;
  }
  int streams = 0;
  for (const QByteArray& line : pactl.readAllStandardOutput().split('\n')) {
    streams += line.trimmed().isEmpty() ? 0 : 1;
  }
  return streams;
}

CL::Sfx Looping(CL::Sfx instance, uint16_t fadeOutMs = 0) {
  CL::SfxProperties properties = instance.sfx_properties();
  properties.setRepeats(-1);
  properties.setFadeOut(fadeOutMs);
  instance.SetSfxProperties(properties);
  return instance;
}

class SfxPreviewTest : public ::testing::Test {
 protected:
  static constexpr const char* kBroken = "sfx.4";
  SfxPreviewTest()
      : m_show({test::Instance("sfx.1", "bell", "Loud bell", 1.0f), test::Instance("sfx.2", "bell", "Soft bell", 0.25f),
                Looping(test::Instance("sfx.3", "bell", "Bell loop", 0.5f)),
                test::Instance(kBroken, "car", "Broken car", 1.0f),
                Looping(test::Instance("sfx.5", "bell", "Fading loop", 0.5f), 300)}) {
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  }
  void SetUp() override {
    if (QMediaDevices::audioOutputs().isEmpty()) {
      GTEST_SKIP() << "no audio server: run through ctest, whose fixture starts the private daemon";
    }
    // A bell of 0.6 s, long enough to be recorded whole.
    sfx::test::WriteBytes(m_installed.Folder() + "/bell.sfx", sfx::test::SineEffectFile(2, 44100, 26460));
    // An effect file that holds no sound: its player never gets ready.
    std::ofstream(m_installed.Folder() + "/car.sfx") << "no sound here";
    m_effects = audio::SfxPlayerControllerImpl::MakeStandalone(std::make_unique<audio::ChangeLogSfxRepository>(),
                                                               m_installed.Folder());
    m_manager = std::make_unique<SfxManagerToolController>(&m_engine, QUrl(SfxManagerToolController::kWindowUrl),
                                                           nullptr, nullptr, true, m_effects.get());
    m_manager->setInterface(m_show.face);
  }
  void TearDown() override {
    m_manager.reset();
    qarn::test::GuiTestEnvironment::RunDeferredDeletes();
    if (m_effects) {
      m_effects->ShutDown();
    }
    m_effects.reset();
  }
  bool AllReady() {
    auto* model = m_manager->instanceModel();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row);
      if (model->data(index, audio::SfxInstanceListModel::EventIdRole).toString() != kBroken &&
          !model->data(index, audio::SfxInstanceListModel::IsReadyRole).toBool()) {
        return false;
      }
    }
    return model->rowCount() == 5;
  }
  // Presses the row's play button as the window does and returns the peak heard.
  int PeakOfPreview(const std::string& eventId) {
    Recorder recorder(m_dir.File(eventId + ".raw"));
    QObject* window = m_manager->qmlObject();
    QMetaObject::invokeMethod(window, "togglePreview", Q_ARG(QVariant, QString::fromStdString(eventId)));
    EXPECT_TRUE(window->property("anyPlaying").toBool());
    EXPECT_TRUE(recorder.RecordFor(1.0));
    // The finished preview is no longer counted: Create, Edit and Delete come back.
    EXPECT_TRUE(test::Spin([&] { return !window->property("anyPlaying").toBool(); }))
        << "the window never heard that " << eventId << " finished";
    return recorder.Peak();
  }

  // The active-audio list's row of the effect with that name: whether it shows it playing
  // (nullopt when it has no row).
  std::optional<bool> ListedPlaying(const QString& name) {
    const auto list = m_effects->getActiveAudioList();
    for (int row = 0; row < list->rowCount(); ++row) {
      const QModelIndex index = list->index(row);
      if (list->data(index, qarn::sfx::ActiveAudioListModel::NameRole).toString() == name) {
        return list->data(index, qarn::sfx::ActiveAudioListModel::IsPlayingRole).toBool();
      }
    }
    return std::nullopt;
  }

  test::InstalledEffects m_installed;
  test::ShowWithInstances m_show;
  qarn::test::TempDir m_dir;
  QQmlEngine m_engine;
  std::unique_ptr<audio::SfxPlayerControllerImpl> m_effects;
  std::unique_ptr<SfxManagerToolController> m_manager;
};

// [GIVEN] two instances of one bell at volumes 1.0 and 0.25 [WHEN] each is previewed
// [THEN] each is heard in the sink, the soft one a quarter as loud (12 dB down).
TEST_F(SfxPreviewTest, APreviewIsHeardAtTheInstancesLevel) {
  ASSERT_TRUE(test::Spin([&] { return AllReady(); })) << "the effect player never loaded the bell";
  const int loud = PeakOfPreview("sfx.1");
  const int soft = PeakOfPreview("sfx.2");
  EXPECT_GT(loud, 3000) << "the loud preview was not heard";
  ASSERT_GT(soft, 0) << "the soft preview was not heard";
  // Within about 1 dB of the 4:1 gain ratio (codec and resampling ripple).
  const double ratio = static_cast<double>(loud) / soft;
  EXPECT_NEAR(ratio, 4.0, 0.5) << "loud " << loud << ", soft " << soft;
}

// [GIVEN] an instance whose effect file holds no sound [WHEN] it is previewed, again and
// again [THEN] each preview ends at once, on a pool thread, and the window hears of it:
// it counts nothing as playing, and Create, Edit and Delete come back.
TEST_F(SfxPreviewTest, APreviewThatEndsAtOnceReachesTheWindow) {
  ASSERT_TRUE(test::Spin([&] { return AllReady(); })) << "the effect player never loaded the bell";
  audio::SfxPlayerController facade(m_effects.get());
  const std::optional<audio::SfxPlayerInterface*> player = facade.GetPlayer(kBroken);
  ASSERT_TRUE(player.has_value() && *player != nullptr) << "the effect without sound has no player";
  QObject* window = m_manager->qmlObject();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    QMetaObject::invokeMethod(window, "togglePreview", Q_ARG(QVariant, QString::fromLatin1(kBroken)));
    ASSERT_TRUE(test::Spin([&] { return !window->property("anyPlaying").toBool(); }))
        << "the window never heard that the preview of an effect without sound ended";
  }
}

// [GIVEN] the manager open and a looping instance previewing into the daemon [WHEN] the
// manager is closed [THEN] the preview ends: the effect player is done and the daemon
// plays no stream, and the window counts nothing as playing.
TEST_F(SfxPreviewTest, ClosingTheManagerStopsItsLoopingPreview) {
  ASSERT_TRUE(test::Spin([&] { return AllReady(); })) << "the effect player never loaded the bell";
  ASSERT_EQ(SinkInputs(), 0) << "the daemon plays something already";
  m_manager->show();
  QObject* window = m_manager->qmlObject();
  QMetaObject::invokeMethod(window, "togglePreview", Q_ARG(QVariant, QStringLiteral("sfx.3")));
  audio::SfxPlayerController facade(m_effects.get());
  const std::optional<audio::SfxPlayerInterface*> player = facade.GetPlayer("sfx.3");
  ASSERT_TRUE(player.has_value() && *player != nullptr);
  ASSERT_TRUE(test::Spin([&] { return SinkInputs() == 1; })) << "the preview never reached the daemon";
  // Endless: without a stop it would outlast every deadline below.
  ASSERT_EQ((*player)->SfxData().repeats(), -1);
  ASSERT_FALSE((*player)->Done());

  QMetaObject::invokeMethod(window, "close");
  EXPECT_FALSE(window->property("visible").toBool());
  EXPECT_TRUE(test::Spin([&] { return SinkInputs() == 0; })) << "the preview plays on after the manager closed";
  EXPECT_TRUE(test::Spin([&] { return (*player)->Done(); }));
  EXPECT_FALSE(window->property("anyPlaying").toBool());
}

// [GIVEN] a looping instance previewing into the daemon [WHEN] the show is stopped
// (every Stop of the program, its button, key, menu, pedal or remote command, ends in
// the player's Stop) [THEN] the preview is silenced: the daemon plays no stream, the
// effect player is done, its list row no longer plays, and the window counts nothing as
// playing.
TEST_F(SfxPreviewTest, TheShowsStopSilencesAPreview) {
  ASSERT_TRUE(test::Spin([&] { return AllReady(); })) << "the effect player never loaded the bell";
  ASSERT_EQ(SinkInputs(), 0) << "the daemon plays something already";
  m_manager->show();
  QObject* window = m_manager->qmlObject();
  QMetaObject::invokeMethod(window, "togglePreview", Q_ARG(QVariant, QStringLiteral("sfx.3")));
  audio::SfxPlayerController facade(m_effects.get());
  const std::optional<audio::SfxPlayerInterface*> player = facade.GetPlayer("sfx.3");
  ASSERT_TRUE(player.has_value() && *player != nullptr);
  ASSERT_TRUE(test::Spin([&] { return SinkInputs() == 1; })) << "the preview never reached the daemon";
  ASSERT_EQ(ListedPlaying("Bell loop"), std::optional<bool>(true));

  m_show.face->Stop();
  EXPECT_TRUE(test::Spin([&] { return SinkInputs() == 0; })) << "the preview plays on after the show's Stop";
  EXPECT_TRUE(test::Spin([&] { return (*player)->Done(); }));
  EXPECT_TRUE(test::Spin([&] { return !window->property("anyPlaying").toBool(); }))
      << "the window still counts the preview as playing";
  EXPECT_NE(ListedPlaying("Bell loop"), std::optional<bool>(true)) << "the list still shows the preview playing";
}

// [GIVEN] a looping instance with a fade-out previewing [WHEN] its preview is stopped
// and at once played again from the window [THEN] once the first playback's end has
// arrived (its fade-out done), the second plays on: the daemon plays one stream, the
// window counts it as playing and the list shows it playing; stopped from the window,
// it ends there too.
TEST_F(SfxPreviewTest, APreviewStoppedAndPlayedAgainAtOncePlaysOn) {
  ASSERT_TRUE(test::Spin([&] { return AllReady(); })) << "the effect player never loaded the bell";
  ASSERT_EQ(SinkInputs(), 0) << "the daemon plays something already";
  m_manager->show();
  QObject* window = m_manager->qmlObject();
  const auto toggle = [&] {
    QMetaObject::invokeMethod(window, "togglePreview", Q_ARG(QVariant, QStringLiteral("sfx.5")));
  };
  toggle();
  audio::SfxPlayerController facade(m_effects.get());
  const std::optional<audio::SfxPlayerInterface*> found = facade.GetPlayer("sfx.5");
  ASSERT_TRUE(found.has_value() && *found != nullptr);
  auto* player = dynamic_cast<audio::SfxPlayerImpl*>(*found);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(test::Spin([&] { return SinkInputs() == 1; })) << "the preview never reached the daemon";
  const std::uint64_t first = player->LastPlayback();
  // Heard here after the manager and the effect controller heard it: ends are queued to
  // this thread, in the order the connections were made.
  bool firstEndArrived = false;
  QObject::connect(player, &audio::SfxPlayerImpl::sfxFinished, window,
                   [&](const QString&, quint64 playback) { firstEndArrived = firstEndArrived || playback == first; });

  toggle();
  toggle();
  ASSERT_TRUE(window->property("anyPlaying").toBool());
  ASSERT_TRUE(test::Spin([&] { return firstEndArrived; })) << "the stopped playback never told its end";
  EXPECT_TRUE(window->property("anyPlaying").toBool()) << "the first playback's end ended the second in the window";
  EXPECT_EQ(ListedPlaying("Fading loop"), std::optional<bool>(true)) << "the list no longer shows the second playing";
  EXPECT_FALSE(player->Done());
  // The second playback's stream may still be opening.
  EXPECT_TRUE(test::Spin([&] { return SinkInputs() == 1; })) << "the second playback is not heard";
  EXPECT_TRUE(window->property("anyPlaying").toBool());

  toggle();
  EXPECT_TRUE(test::Spin([&] { return SinkInputs() == 0; }));
  EXPECT_TRUE(test::Spin([&] { return player->Done(); }));
  EXPECT_FALSE(window->property("anyPlaying").toBool());
}

}  // namespace
}  // namespace qarn::qt
