// The effect player controller against a small show: a change log with two effect
// instances (a short chime, an endless drone) over an installed manifest, and a
// user's WAV file. Plays into the private PulseAudio daemon's null sinks.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/active_change_log.h"
#include "core/events.h"
#include "sfx/active_audio_list_model.h"
#include "sfx/change_log_sfx_repository.h"
#include "sfx/sfx_exceptions.h"
#include "sfx/sfx_player.h"
#include "sfx/sfx_player_connection_mediator.h"
#include "sfx/sfx_player_controller.h"
#include "sfx/sfx_player_controller_impl.h"
#include "sfx/sfx_player_proxy.h"
#include "sfx/tests/sfx_fixtures.h"
#include "testing/qt_message_capture.h"
#include "testing/temp_dir.h"

namespace qarn::audio {
namespace {

using namespace std::chrono_literals;
using qarn::sfx::ActiveAudioListModel;
using qarn::sfx::test::SpinUntil;
using sfx::SfxDto;

[[maybe_unused]] const bool kQt = qarn::sfx::test::InstallQtEnvironment();

constexpr int kRate = 44100;

void WriteWav(const std::string& path, double seconds) {
  const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
  std::vector<int16_t> pcm(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440.0 * i / kRate));
  }
  const uint32_t bytes = frames * 4;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

CL::Sfx Instance(const std::string& eventId, const std::string& effectId, int repeats, float volume = 0.8f,
                 const std::string& outputPath = "") {
  CL::SfxProperties properties("Name of " + eventId, outputPath, effectId, 0, volume, 0.5f, 0.0f);
  properties.setRepeats(repeats);
  return CL::Sfx(0, eventId, properties);
}

// Records one sink's monitor with parec.
class Recorder {
 public:
  Recorder(const std::string& sink, const std::string& file) : m_file(file) {
    m_process.setStandardOutputFile(QString::fromStdString(file));
    m_process.start("parec", {"-d", QString::fromStdString(sink + ".monitor"), "--format=s16le", "--rate=44100",
                              "--channels=2", "--latency-msec=10"});
  }
  ~Recorder() { Stop(); }
  size_t Bytes() const {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(m_file, ignored);
    return ignored ? 0 : static_cast<size_t>(size);
  }
  bool WaitUntilRecording() {
    return SpinUntil([&] { return Bytes() > 0; }, 10s);
  }
  bool RecordFor(double seconds) {
    const size_t target = Bytes() + static_cast<size_t>(seconds * kRate) * 4;
    return SpinUntil([&] { return Bytes() >= target; }, 10s);
  }
  // The loudest sample recorded from byte `from` on.
  int Peak(size_t from = 0) {
    Stop();
    std::ifstream in(m_file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int peak = 0;
    for (size_t i = from & ~size_t{1}; i + 1 < bytes.size(); i += 2) {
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

class SfxControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QMediaDevices::audioOutputs().isEmpty()) {
      GTEST_SKIP() << "no audio server: run through ctest, whose fixture starts the private daemon";
    }
    using qarn::sfx::test::SineEffectFile;
    using qarn::sfx::test::WriteBytes;
    WriteBytes(m_dir.File("chime.sfx"), SineEffectFile(2, kRate, kRate * 3 / 10));
    WriteBytes(m_dir.File("drone.sfx"), SineEffectFile(2, kRate, kRate / 2));
    WriteWav(m_dir.File("user.wav"), 2.0);
    std::ofstream(m_dir.File("manifest.json")) << R"({"metadata": {"count": 2, "ambientCount": 0, "version": "1.1"},
      "sfx": [{"id": "chime", "name": "Chime", "path": "chime.sfx"}, {"id": "drone", "name": "Drone", "path": "drone.sfx"}],
      "ambient": []})";
    auto log = std::make_shared<CL::ChangeLog>();
    log->SetOutputPath(CL::OutputPath("P2", "Stage left", "nullsink2", "Null Output 2"));
    log->AddSoundEffect(Instance("sfx.1", "chime", 0));
    log->AddSoundEffect(Instance("sfx.2", "drone", -1));
    SetActiveChangeLog(log);
    m_controller = SfxPlayerControllerImpl::MakeStandalone(std::make_unique<ChangeLogSfxRepository>(), m_dir.path());
    m_facade = std::make_unique<SfxPlayerController>(m_controller.get());
  }
  void TearDown() override {
    m_facade.reset();
    m_controller.reset();
    SetActiveChangeLog(nullptr);
  }

  template <typename Edit>
  static void EditLog(Edit edit) {
    ActiveChangeLogExclusive access;
    edit(access.Get());
  }
  // Starts a reload and waits until it has been applied.
  bool Reload() {
    QSignalSpy applied(m_controller.get(), &SfxPlayerControllerImpl::reloaded);
    SfxPlayerConnectionMediator::instance()->onSoundEffectsChanged();
    return SpinUntil([&] { return applied.count() > 0; });
  }
  bool Listed(std::uint64_t id) { return m_controller->getActiveAudioList()->contains(id); }
  bool Playing(std::uint64_t id) { return m_controller->getActiveAudioList()->isPlaying(id); }
  CustomAudioParameters UserSound() {
    CustomAudioParameters p;
    p.file(QString::fromStdString(m_dir.File("user.wav")));
    p.volume(0.1);
    return p;
  }

  qarn::test::TempDir m_dir;
  std::unique_ptr<SfxPlayerControllerImpl> m_controller;
  std::unique_ptr<SfxPlayerController> m_facade;
};

// [GIVEN] a fresh controller [WHEN] an effect is played by its event id
// [THEN] the effects are loaded first, the id is not 0, and the row comes and goes.
TEST_F(SfxControllerTest, FirstPlayByKeyLoadsAndPlays) {
  const std::uint64_t id = m_facade->play("sfx.1");
  ASSERT_GE(id, 1u) << "0 means nothing played";
  ASSERT_TRUE(m_facade->GetPlayer("sfx.1").has_value());
  EXPECT_TRUE(Playing(id));
  EXPECT_TRUE(SpinUntil([&] { return !Listed(id); })) << "the finished row is removed; done: " << m_facade->Done(id);
  {
    // The effect manager, cues and remote commands all ask by key: what the console is
    // told about a key no player has names the key and no caller.
    qarn::test::QtMessageCapture console;
    EXPECT_EQ(m_facade->play("abc"), 0u);
    EXPECT_EQ(m_facade->play("987654321"), 0u);
    EXPECT_EQ(m_facade->play("99999999999999999999999"), 0u);
    // As strings: a bare literal would take the stop(bool) overload and stop everything.
    m_facade->stop(std::string("abc"));
    m_facade->stop(std::string("987654321"));
    EXPECT_EQ(console.Lines().filter("abc").size(), 2) << "the play and the stop each name the key";
    EXPECT_TRUE(console.Matching("OSC").isEmpty()) << console.Matching("OSC").toStdString();
  }
  EXPECT_THROW(m_facade->Volume(987654321), std::out_of_range);
  m_facade->SetPosition(987654321, 0.5);
}

// [GIVEN] a default facade and no process controller [THEN] it answers as unbound.
TEST(SfxFacadeTest, DefaultFacadeWithoutControllerDoesNothing) {
  if (SfxPlayerControllerImpl::existing() != nullptr) {
    GTEST_SKIP() << "a process controller exists";
  }
  SfxPlayerController facade;
  EXPECT_FALSE(facade.IsBound());
  EXPECT_EQ(facade.play("sfx.1"), 0u);
  EXPECT_FALSE(facade.GetPlayer("sfx.1").has_value());
  EXPECT_EQ(facade.getActiveAudioList(), nullptr);
  facade.stop();
  EXPECT_EQ(SfxPlayerControllerImpl::existing(), nullptr) << "the default facade made a controller";
}

// [GIVEN] an effect routed to output path P2, bound to the second null sink
// [WHEN] it is played by key [THEN] the second sink's monitor hears it.
TEST_F(SfxControllerTest, PlaysOnTheDeviceOfItsOutputPath) {
  EditLog([](CL::ChangeLog& log) {
    log.GetSoundEffects()[0]->SetSfxProperties(Instance("sfx.1", "chime", 0, 0.8f, "P2").sfx_properties());
  });
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  const std::uint64_t id = m_facade->play("sfx.1");
  ASSERT_GE(id, 1u);
  ASSERT_TRUE(SpinUntil([&] { return m_facade->Done(id); }));
  ASSERT_TRUE(recorder.RecordFor(0.2));
  EXPECT_GT(recorder.Peak(), 3000) << "the effect was not heard on its path's device";
}

// [GIVEN] the endless drone playing [WHEN] its instance is deleted and a reload runs
// [THEN] it stops, leaves the tables and is destroyed once its playback has ended.
TEST_F(SfxControllerTest, ReloadRetiresADeletedPlayingEffect) {
  const std::uint64_t drone = m_facade->play("sfx.2");
  ASSERT_GE(drone, 1u);
  SpinUntil([] { return false; }, 300ms);
  ASSERT_FALSE(m_facade->Done(drone));
  EditLog([](CL::ChangeLog& log) { log.GetSoundEffects().pop_back(); });
  ASSERT_TRUE(Reload());
  EXPECT_FALSE(m_facade->GetPlayer("sfx.2").has_value());
  EXPECT_FALSE(Listed(drone));
  EXPECT_TRUE(SpinUntil([&] { return m_controller->RetiredCount() == 0; }, 2s))
      << "the stopped player was never destroyed";
  EXPECT_TRUE(m_facade->GetPlayer("sfx.1").has_value());
}

// [GIVEN] loaded effects [WHEN] an instance's volume, then its effect, changes
// [THEN] the volume edit keeps the player; the effect edit gives the key a new player.
TEST_F(SfxControllerTest, ReloadKeepsEditedPlayersAndRebindsChangedEffects) {
  ASSERT_TRUE(Reload());
  SfxPlayerInterface* chime = *m_facade->GetPlayer("sfx.1");
  EditLog([](CL::ChangeLog& log) {
    log.GetSoundEffects()[0]->SetSfxProperties(Instance("sfx.1", "chime", 0, 0.3f).sfx_properties());
  });
  ASSERT_TRUE(Reload());
  EXPECT_EQ(*m_facade->GetPlayer("sfx.1"), chime);
  EXPECT_FLOAT_EQ(chime->Volume(), 0.3f);
  EditLog([](CL::ChangeLog& log) {
    log.GetSoundEffects()[0]->SetSfxProperties(Instance("sfx.1", "drone", 0).sfx_properties());
  });
  ASSERT_TRUE(Reload());
  auto moved = m_facade->GetPlayer("sfx.1");
  ASSERT_TRUE(moved.has_value());
  EXPECT_NE(*moved, chime);
  EXPECT_EQ((*moved)->SfxData().effectId(), "drone");
  const std::uint64_t id = m_facade->play("sfx.1");
  ASSERT_GE(id, 1u);
  QSignalSpy errors(m_controller.get(), &SfxPlayerControllerImpl::soundEffectError);
  EXPECT_TRUE(SpinUntil([&] { return !Listed(id); }));
  EXPECT_EQ(errors.count(), 0);
}

// [GIVEN] an instance whose effect is not installed, before a good one
// [THEN] the good one still loads and plays.
TEST_F(SfxControllerTest, StaleInstanceDoesNotStopTheOthersLoading) {
  EditLog([](CL::ChangeLog& log) {
    log.GetSoundEffects().insert(log.GetSoundEffects().begin(),
                                 std::make_unique<CL::Sfx>(Instance("sfx.9", "gone", 0)));
  });
  ASSERT_TRUE(Reload());
  EXPECT_FALSE(m_facade->GetPlayer("sfx.9").has_value());
  EXPECT_GE(m_facade->play("sfx.1"), 1u);
}

// [GIVEN] a worker thread playing and stopping by key, and reading the players
// [WHEN] reloads run meanwhile while the instances come and go
// [THEN] every call returns, nothing crashes, and every stopped player is destroyed.
TEST_F(SfxControllerTest, PlayAndStopFromAWorkerWhileReloading) {
  std::atomic<bool> finish{false};
  std::atomic<int> calls{0};
  std::thread worker([&] {
    SfxPlayerController facade(m_controller.get());
    while (!finish) {
      for (const char* key : {"sfx.1", "sfx.2"}) {
        facade.play(key);
        facade.GetPlayer(key);
        facade.stop(key);
        ++calls;
      }
    }
    facade.stop(true);
  });
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  bool present = true;
  while (std::chrono::steady_clock::now() < until) {
    EditLog([&](CL::ChangeLog& log) {
      if (present) {
        log.GetSoundEffects().pop_back();
      } else {
        log.AddSoundEffect(Instance("sfx.2", "drone", -1));
      }
    });
    present = !present;
    SfxPlayerConnectionMediator::instance()->onSoundEffectsChanged();
    SpinUntil([] { return false; }, 30ms);
  }
  finish = true;
  // The worker's calls are served by this thread: keep its event loop turning.
  EXPECT_TRUE(SpinUntil([&] { return calls.load() > 0; }));
  std::atomic<bool> joined{false};
  std::thread joiner([&] {
    worker.join();
    joined = true;
  });
  EXPECT_TRUE(SpinUntil([&] { return joined.load(); }));
  joiner.join();
  m_facade->stop(true);
  EXPECT_TRUE(SpinUntil([&] { return m_controller->RetiredCount() == 0; }));
}

// [GIVEN] a user's WAV previewing [WHEN] a reload runs [THEN] it keeps playing and
// can be stopped; once ended, the same sound played again reuses its player.
TEST_F(SfxControllerTest, ReloadWhilePreviewingAUserSound) {
  const auto list = m_controller->getActiveAudioList();
  m_facade->play(UserSound());
  ASSERT_EQ(list->rowCount(), 1);
  const std::uint64_t id = list->data(list->index(0), ActiveAudioListModel::IdRole).toULongLong();
  EXPECT_EQ(list->data(list->index(0), ActiveAudioListModel::NameRole).toString().toStdString(),
            m_dir.File("user.wav"));
  ASSERT_TRUE(Reload());
  EXPECT_FALSE(m_facade->Done(id)) << "the reload ended the preview";
  m_facade->stop(UserSound());
  ASSERT_TRUE(SpinUntil([&] { return !Listed(id) && m_facade->Done(id); }));
  m_facade->play(UserSound());
  EXPECT_TRUE(Playing(id)) << "the finished player was not reused";
  EXPECT_EQ(list->rowCount(), 1);
  m_facade->stop(UserSound());
  ASSERT_TRUE(SpinUntil([&] { return !Listed(id) && m_facade->Done(id); }));
  ASSERT_TRUE(Reload());
  EXPECT_THROW(m_facade->Done(id), std::out_of_range) << "a finished user sound outlived the reload";
}

// [GIVEN] a pinned row [WHEN] its effect ends [THEN] the row stays, not playing;
// unpinning removes it. Pins keep working after the list has grown.
TEST_F(SfxControllerTest, PinnedRowsOutliveTheirPlayback) {
  const auto list = m_controller->getActiveAudioList();
  const std::uint64_t id = m_facade->play("sfx.1");
  ASSERT_GE(id, 1u);
  for (quint64 extra = 1; extra <= 40; ++extra) {
    list->addOrPlayTrack(1000000 + extra, "x", "x", 1, 1, 0, false, false);
  }
  list->setData(id, true, ActiveAudioListModel::IsPinnedRole);
  ASSERT_TRUE(SpinUntil([&] { return m_facade->Done(id) && !Playing(id); }));
  SpinUntil([] { return false; }, 50ms);
  EXPECT_TRUE(Listed(id));
  list->setData(id, false, ActiveAudioListModel::IsPinnedRole);
  EXPECT_TRUE(SpinUntil([&] { return !Listed(id); }));
}

// [GIVEN] requests that fail on the controller's thread
// [THEN] the asker's promise fails, a queued slot reports instead of throwing, and a
// proxy that cannot get its player fails on its own thread instead of waiting.
TEST_F(SfxControllerTest, FailingRequestsAnswerTheirAskers) {
  auto promise = std::make_shared<std::promise<float>>();
  auto answer = promise->get_future();
  m_controller->onVolume(987654321, promise);
  ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
  EXPECT_THROW(answer.get(), std::out_of_range);

  QSignalSpy errors(m_controller.get(), &SfxPlayerControllerImpl::soundEffectError);
  QMetaObject::invokeMethod(m_controller.get(), "onPlaySfx", Qt::QueuedConnection, Q_ARG(qulonglong, 987654321));
  EXPECT_TRUE(SpinUntil([&] { return errors.count() == 1; }));

  std::atomic<int> outcome{0};
  std::thread worker([&] {
    try {
      SfxPlayer player(SfxDto::builder().type(SfxType::USER_PROVIDED).effectId("none").build());
      outcome = 1;
    } catch (const std::exception&) {
      outcome = 2;
    }
  });
  EXPECT_TRUE(SpinUntil([&] { return outcome.load() != 0; }, 2s));
  worker.join();
  EXPECT_EQ(outcome.load(), 2);
}

// [GIVEN] the endless drone and a user's sound fading out [WHEN] the program shuts the
// effects down on its way out [THEN] every playback and stop task has ended within the
// deadline, so no audio sink outlives the application, and a second call is harmless.
TEST_F(SfxControllerTest, ShutDownEndsEveryPlaybackWithinItsDeadline) {
  const std::uint64_t drone = m_facade->play("sfx.2");
  ASSERT_GE(drone, 1u);
  CustomAudioParameters user = UserSound();
  user.fadeOut(1500);
  m_controller->play(user);
  ASSERT_TRUE(SpinUntil([&] { return m_controller->getActiveAudioList()->rowCount() == 2; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(m_controller->ShutDown(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(m_facade->Done(drone));
  EXPECT_TRUE(m_controller->ShutDown(100ms));
}

// [GIVEN] a user's sound named by a network address
// [THEN] the file refuses it at once and the user is told, once.
TEST_F(SfxControllerTest, ANetworkAddressForAUserSoundIsReported) {
  QSignalSpy errors(m_controller.get(), &SfxPlayerControllerImpl::soundEffectError);
  m_controller->PreloadFile("http://192.0.2.1/x.ogg");
  EXPECT_TRUE(SpinUntil([&] { return errors.count() >= 1; }));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_TRUE(errors[0][1].toString().startsWith("Only local audio files can be played"));
  EXPECT_EQ(errors[0][2].toString(), "http://192.0.2.1/x.ogg");
}

// [GIVEN] a cross-thread player for an ambient effect the change log does not hold
// [THEN] it survives reloads while it lives, and its id is gone after it is deleted.
TEST_F(SfxControllerTest, ProxyPlayersLiveAsLongAsTheirProxy) {
  const SfxDto ambient =
      SfxDto::builder().type(SfxType::AMBIENT).effectId("drone").eventId("amb.1").volume(0.4f).build();
  std::unique_ptr<SfxPlayerInterface> player;
  std::atomic<bool> made{false};
  std::thread worker([&] {
    player.reset(sfx::GetSfxPlayer(ambient));
    made = true;
  });
  ASSERT_TRUE(SpinUntil([&] { return made.load(); }));
  worker.join();
  ASSERT_TRUE(Reload());
  std::atomic<float> volume{0};
  std::thread asker([&] { volume = player->Volume(); });
  ASSERT_TRUE(SpinUntil([&] { return volume.load() != 0; }));
  asker.join();
  EXPECT_FLOAT_EQ(volume.load(), 0.4f);
  auto id = m_facade->GetPlayer("amb.1");
  ASSERT_TRUE(id.has_value());
  player.reset();
  SpinUntil([] { return false; }, 20ms);
  ASSERT_TRUE(Reload());
  EXPECT_FALSE(m_facade->GetPlayer("amb.1").has_value());
}

// [GIVEN] an endless effect playing [WHEN] it is played again and the controller goes
// before the restart's short timer fires [THEN] nothing of it is left: the leak check
// at exit finds no timer or list kept alive by the restart.
TEST_F(SfxControllerTest, ControllerGoneBeforeARestartSettlesLeavesNothingBehind) {
  const std::uint64_t id = m_facade->play("sfx.2");
  ASSERT_TRUE(Playing(id));
  EXPECT_EQ(m_facade->play("sfx.2"), id);
  const std::weak_ptr<ActiveAudioListModel> list = m_controller->getActiveAudioList();
  m_facade->stop(true);
  m_facade.reset();
  m_controller.reset();
  EXPECT_TRUE(list.expired());
}

// --- cross-thread players -------------------------------------------------------------

SfxDto EndlessAmbient(const std::string& eventId) {
  return SfxDto::builder().type(SfxType::AMBIENT).effectId("drone").eventId(eventId).volume(0.1f).repeats(-1).build();
}

// Runs `make` on a worker while this thread keeps serving the controller.
template <typename Make>
auto MadeOnAWorker(Make make) -> decltype(make()) {
  decltype(make()) made;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    made = make();
    done = true;
  });
  EXPECT_TRUE(SpinUntil([&] { return done.load(); }));
  worker.join();
  return made;
}

// Restores the controller's answer deadline however the test ends.
struct AnswerDeadline {
  explicit AnswerDeadline(std::chrono::milliseconds shortened) {
    SfxPlayerControllerImpl::SetAnswerTimeoutForTesting(shortened);
  }
  ~AnswerDeadline() { SfxPlayerControllerImpl::SetAnswerTimeoutForTesting(SfxPlayerControllerImpl::kAnswerTimeout); }
};

// [GIVEN] a worker waiting until its cross-thread player of an endless effect is done
// [WHEN] this (the controller's) thread keeps turning, then stops the effect by key
// [THEN] the wait never blocked the controller, and it returns once the stop came.
TEST_F(SfxControllerTest, WaitingThroughAProxyEndsWithTheStopAndNeverBlocksTheController) {
  std::unique_ptr<SfxPlayerInterface> player;
  std::atomic<int> stage{0};
  std::thread worker([&] {
    player.reset(sfx::GetSfxPlayer(EndlessAmbient("amb.1")));
    player->Play(0);
    stage = 1;
    player->WaitUntilDone();
    stage = 2;
  });
  ASSERT_TRUE(SpinUntil([&] { return stage.load() == 1; }));
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  SpinUntil([] { return false; }, 500ms);
  ticker.stop();
  EXPECT_GE(ticks, 10) << "the controller's thread stalled while the worker waited";
  EXPECT_EQ(stage.load(), 1) << "the wait for an endless effect returned before any stop";
  m_facade->stop(std::string("amb.1"));  // a bare literal would pick stop(bool)
  EXPECT_TRUE(SpinUntil([&] { return stage.load() == 2; }, 3s)) << "the wait outlived the stop";
  if (stage.load() != 2) {
    m_facade->stop(true);
    SpinUntil([&] { return stage.load() == 2; });
  }
  worker.join();
  player.reset();
}

// [GIVEN] a shortened answer deadline [WHEN] a worker queries through a proxy and through
// a facade while the controller's thread is blocked
// [THEN] both fail with "Sound effect controller did not answer" at the deadline instead
// of hanging, and the late answers do no harm once the thread turns again.
TEST_F(SfxControllerTest, QueriesToABlockedControllerFailAtTheDeadline) {
  auto proxy = MadeOnAWorker([] { return std::make_unique<SfxPlayerProxy>(EndlessAmbient("amb.2")); });
  ASSERT_NE(proxy, nullptr);
  const std::uint64_t id = proxy->Id();
  AnswerDeadline deadline(200ms);
  std::vector<std::string> failures;
  std::vector<std::chrono::steady_clock::duration> waits;
  std::thread asker([&] {
    SfxPlayerController facade(m_controller.get());
    const std::vector<std::function<void()>> calls{[&] { proxy->Volume(); }, [&] { facade.Volume(id); },
                                                   [&] { proxy->SfxData(); }};
    for (const auto& call : calls) {
      const auto start = std::chrono::steady_clock::now();
      try {
        call();
        failures.emplace_back("answered");
      } catch (const std::exception& error) {
        failures.emplace_back(error.what());
      }
      waits.push_back(std::chrono::steady_clock::now() - start);
    }
  });
  // Blocks the controller's thread longer than all three deadlines.
  std::this_thread::sleep_for(1500ms);
  asker.join();
  EXPECT_EQ(failures, std::vector<std::string>(3, "Sound effect controller did not answer"));
  for (const auto& wait : waits) {
    EXPECT_LT(wait, 1s);
  }
  SpinUntil([] { return false; }, 100ms);
  EXPECT_FLOAT_EQ(proxy->Volume(), 0.1f) << "the controller did not recover";
  proxy.reset();
}

// [GIVEN] a worker holding the record its cross-thread player handed out
// [WHEN] the player behind it is released, pruned by a reload and destroyed
// [THEN] the worker still reads that record (its own copy), and its next query fails
// with std::out_of_range instead of waiting for ever.
TEST_F(SfxControllerTest, ARecordReadOnAWorkerOutlivesThePlayerAReloadRemoved) {
  std::unique_ptr<SfxPlayerProxy> proxy;
  std::atomic<int> stage{0};
  std::string effectId;
  float volume = 0;
  bool refused = false;
  std::thread worker([&] {
    proxy = std::make_unique<SfxPlayerProxy>(EndlessAmbient("amb.3"));
    const SfxDto& record = proxy->SfxData();
    stage = 1;
    while (stage.load() != 2) {
      std::this_thread::sleep_for(5ms);
    }
    effectId = record.effectId();
    volume = record.volume();
    try {
      proxy->Volume();
    } catch (const std::out_of_range&) {
      refused = true;
    }
    stage = 3;
  });
  ASSERT_TRUE(SpinUntil([&] { return stage.load() == 1; }));
  m_controller->onProxyReleased(proxy->Id());
  ASSERT_TRUE(Reload());
  EXPECT_TRUE(SpinUntil([&] { return m_controller->RetiredCount() == 0; })) << "the player was never destroyed";
  EXPECT_FALSE(m_facade->GetPlayer("amb.3").has_value());
  stage = 2;
  EXPECT_TRUE(SpinUntil([&] { return stage.load() == 3; }));
  worker.join();
  EXPECT_EQ(effectId, "drone");
  EXPECT_FLOAT_EQ(volume, 0.1f);
  EXPECT_TRUE(refused) << "a query for the removed player did not fail";
  proxy.reset();
}

// [GIVEN] no effect player controller [WHEN] a cross-thread player is made on a worker
// and on this thread [THEN] each fails at once with "No sound effect player controller
// registered".
TEST(SfxProxyTest, ACrossThreadPlayerWithoutAControllerFails) {
  if (SfxPlayerControllerImpl::existing() != nullptr) {
    GTEST_SKIP() << "a process controller exists";
  }
  // The mediator belongs to this thread, as in the program.
  SfxPlayerConnectionMediator::instance();
  const auto make = [] {
    try {
      SfxPlayer player(EndlessAmbient("amb.4"));
      return std::string("made");
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
  };
  EXPECT_EQ(MadeOnAWorker(make), "No sound effect player controller registered");
  EXPECT_EQ(make(), "No sound effect player controller registered");
}

// [GIVEN] a user's sound whose pinned row has ended [WHEN] the list asks to play that
// row again [THEN] it plays, and no error is reported.
TEST_F(SfxControllerTest, AFinishedPinnedUserRowPlaysAgainFromTheList) {
  WriteWav(m_dir.File("short.wav"), 0.3);
  CustomAudioParameters sound;
  sound.file(QString::fromStdString(m_dir.File("short.wav")));
  sound.volume(0.1);
  const auto list = m_controller->getActiveAudioList();
  m_facade->play(sound);
  ASSERT_EQ(list->rowCount(), 1);
  const std::uint64_t id = list->data(list->index(0), ActiveAudioListModel::IdRole).toULongLong();
  list->setData(id, true, ActiveAudioListModel::IsPinnedRole);
  ASSERT_TRUE(SpinUntil([&] { return m_facade->Done(id) && !Playing(id); }));
  ASSERT_TRUE(Listed(id));
  QSignalSpy errors(m_controller.get(), &SfxPlayerControllerImpl::soundEffectError);
  emit list->playTrack(id);
  EXPECT_TRUE(Playing(id));
  EXPECT_FALSE(m_facade->Done(id));
  EXPECT_EQ(errors.count(), 0) << (errors.isEmpty() ? "" : errors[0][1].toString().toStdString());
  ASSERT_TRUE(SpinUntil([&] { return m_facade->Done(id) && !Playing(id); }));
  EXPECT_EQ(errors.count(), 0);
}

// [GIVEN] an effect install whose manifest is broken [WHEN] the controller is made as at
// start-up [THEN] it is made, says so in one line on standard error, and has no effects.
TEST_F(SfxControllerTest, ABrokenEffectInstallLeavesEffectsUnavailable) {
  m_facade.reset();
  m_controller.reset();
  std::ofstream(m_dir.File("manifest.json"), std::ios::trunc)
      << R"({"metadata": {"count": 1, "version": "1.1"}, "sfx": 5, "ambient": []})";
  EXPECT_THROW(SfxPlayerControllerImpl::MakeStandalone(std::make_unique<ChangeLogSfxRepository>(), m_dir.path()),
               std::runtime_error);
  testing::internal::CaptureStderr();
  m_controller =
      SfxPlayerControllerImpl::MakeStandalone(std::make_unique<ChangeLogSfxRepository>(), m_dir.path(), true);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(m_controller, nullptr);
  EXPECT_EQ(said, "Sound effects are unavailable: Error parsing sound effects manifest\n");
  m_facade = std::make_unique<SfxPlayerController>(m_controller.get());
  ASSERT_TRUE(Reload());
  EXPECT_EQ(m_facade->play("sfx.1"), 0u);
  EXPECT_FALSE(m_facade->GetPlayer("sfx.2").has_value());
  EXPECT_EQ(m_controller->getActiveAudioList()->rowCount(), 0);
}

// [GIVEN] a worker's cross-thread player of an endless effect, sounding on its path's
// device [WHEN] the worker fades it to silence [THEN] the device falls silent while the
// effect goes on playing.
TEST_F(SfxControllerTest, AFadeThroughAProxyFadesThePlayer) {
  SfxDto record = EndlessAmbient("amb.5");
  record.setVolume(0.8f);
  record.setOutputPath("P2");
  auto proxy = MadeOnAWorker([&] { return std::make_unique<SfxPlayerProxy>(record); });
  ASSERT_NE(proxy, nullptr);
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  std::thread([&] { proxy->Play(0); }).join();
  ASSERT_TRUE(SpinUntil([&] { return m_controller->getActiveAudioList()->rowCount() == 1; }));
  ASSERT_TRUE(recorder.RecordFor(0.4));
  std::thread([&] { proxy->FadeTo(0.0f, 0); }).join();
  // Past what the server and the monitor still hold from before the fade.
  SpinUntil([] { return false; }, 400ms);
  const size_t faded = recorder.Bytes();
  ASSERT_TRUE(recorder.RecordFor(0.3));
  EXPECT_FALSE(m_facade->Done(proxy->Id())) << "the fade stopped the effect";
  m_facade->stop(true);
  EXPECT_GT(recorder.Peak(), 3000) << "the effect was never heard";
  EXPECT_LT(recorder.Peak(faded), 300) << "the effect still sounded after its fade to silence";
  proxy.reset();
}

// [GIVEN] effects loaded and an effect file preloaded by its path [WHEN] an instance is
// deleted and the effects reload [THEN] the deleted effect's decoded file goes, the
// others' stay, and so does the preloaded one.
TEST_F(SfxControllerTest, AReloadDropsTheFilesOfDeletedEffectsOnly) {
  ASSERT_TRUE(Reload());
  m_controller->PreloadFile(m_dir.File("chime.sfx"));
  ASSERT_TRUE(m_controller->HoldsFile("chime"));
  ASSERT_TRUE(m_controller->HoldsFile(m_dir.File("chime.sfx")));
  EditLog([](CL::ChangeLog& log) { log.GetSoundEffects().erase(log.GetSoundEffects().begin()); });
  ASSERT_TRUE(Reload());
  EXPECT_FALSE(m_controller->HoldsFile("chime")) << "a deleted effect stayed decoded";
  EXPECT_TRUE(m_controller->HoldsFile("drone"));
  EXPECT_TRUE(m_controller->HoldsFile(m_dir.File("chime.sfx"))) << "a reload dropped a preloaded file";
  EXPECT_GE(m_facade->play("sfx.2"), 1u);
  m_facade->stop(true);
}

}  // namespace
}  // namespace qarn::audio
