// The effect manager's figures.
//
// Preview latency: the time from the manager's preview (onPlaySfx with an instance's
// event id, as the window's play button calls it) to the sink's first read of the
// effect (the player's first progress report), as bench/sfx_latency measures the
// library. Baselines in the same run: the library's own path on the same player
// (SfxPlayerImpl::Play to its first read) and the start-up time of a thread-pool task.
//
// Refresh: refreshInstances over a show of 200 instances. Baselines in the same run:
// reading the installed manifest alone (which the refresh does once) and copying the
// 200 instances out of the change log under its lock.
//
// The instances name the demo's effects (installed from the build's demo/effects).
// The preview needs an audio server: start the private test daemon
// (sfx/tests/pulse_daemon.sh) and point XDG_RUNTIME_DIR at its folder; without one only
// the refresh is measured.
#include <QtQml/qqmlextensionplugin.h>
#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "core/active_change_log.h"
#include "core/content_codec.h"
#include "core/testing/builders.h"
#include "player_core/tests/interface_fixture.h"
#include "sfx/change_log_sfx_repository.h"
#include "sfx/sfx_manifest.h"
#include "sfx/sfx_player_controller.h"
#include "sfx/sfx_player_controller_impl.h"
#include "sfx/sfx_player_impl.h"
#include "testing/temp_dir.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void PrintFigures(const char* name, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-40s no samples\n", name);
    return;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))]; };
  std::printf("%-40s n=%-4zu p50_ms=%8.3f p99_ms=%8.3f max_ms=%8.3f\n", name, ms.size(), at(0.5), at(0.99), ms.back());
}

template <typename Predicate>
bool SpinUntil(Predicate done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (done())
      return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return done();
}

// A one-song show whose change log holds `count` instances of the demo's effects.
struct Show {
  explicit Show(int count) {
    qarn::core::SetContentCodec(nullptr);
    const qarn_midi::ShowData data = qarn::core::test::BuildShow(1);
    folder.WriteShow(data);
    CL::ChangeLog log = qarn::core::test::BuildChangeLog(data, false);
    log.GetSoundEffects().clear();
    const char* effects[] = {"bell", "knock", "rain"};
    for (int i = 1; i <= count; ++i) {
      CL::SfxProperties properties("Instance " + std::to_string(i), "", effects[i % 3], 0, 0.8f, 0.5f, 0.0f);
      log.AddSoundEffect(CL::Sfx(0, "sfx." + std::to_string(i), properties));
    }
    folder.WriteLog(log, "show-1.0.logdata");
    face = std::make_shared<qarn::player_test::TestInterface>(folder.show(), folder.settings());
  }
  qarn::player_test::ShowFolder folder;
  std::shared_ptr<qarn::player_test::TestInterface> face;
};

void RefreshFigures(QQmlEngine& engine, int rounds) {
  Show show(200);
  qarn::qt::SfxManagerToolController manager(&engine, QUrl(qarn::qt::SfxManagerToolController::kWindowUrl), nullptr,
                                             nullptr, true, nullptr);
  manager.setInterface(show.face);
  std::printf("refresh: %d instances listed\n", manager.instanceModel()->rowCount());
  std::vector<double> refresh, manifest, copy;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    manager.refreshInstances();
    refresh.push_back(Ms(Clock::now() - start));

    start = Clock::now();
    qarn::sfx::SfxManifest read;
    manifest.push_back(Ms(Clock::now() - start));

    start = Clock::now();
    std::vector<CL::Sfx> instances;
    {
      ActiveChangeLogShared access;
      for (const auto& effect : access.Get().GetSoundEffects())
        instances.push_back(*effect);
    }
    copy.push_back(Ms(Clock::now() - start));
  }
  PrintFigures("refreshInstances (200 instances)", refresh);
  PrintFigures("baseline: manifest read", manifest);
  PrintFigures("baseline: copy 200 instances", copy);
}

// The first progress report of the player after `start` is called.
double FirstRead(qarn::audio::SfxPlayerImpl& player, const std::function<void()>& start) {
  std::atomic<int64_t> first{0};
  const auto connection = QObject::connect(
      &player, &qarn::audio::SfxPlayerImpl::progress, &player,
      [&first](double) {
        int64_t expected = 0;
        first.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
      },
      Qt::DirectConnection);
  const auto t0 = Clock::now();
  start();
  SpinUntil([&] { return first.load() != 0; }, std::chrono::seconds(5));
  QObject::disconnect(connection);
  player.Stop(true);
  SpinUntil([&] { return player.Done(); }, std::chrono::seconds(5));
  return first.load() == 0 ? -1.0 : Ms(Clock::duration(first.load()) - t0.time_since_epoch());
}

void PreviewFigures(QQmlEngine& engine, const std::filesystem::path& effects, int rounds) {
  if (QMediaDevices::audioOutputs().isEmpty()) {
    std::printf("preview: no audio output (start the private daemon, see the header); not measured\n");
    return;
  }
  Show show(3);
  auto controller = qarn::audio::SfxPlayerControllerImpl::MakeStandalone(
      std::make_unique<qarn::audio::ChangeLogSfxRepository>(), effects);
  {
    qarn::qt::SfxManagerToolController manager(&engine, QUrl(qarn::qt::SfxManagerToolController::kWindowUrl), nullptr,
                                               nullptr, true, controller.get());
    manager.setInterface(show.face);
    qarn::audio::SfxPlayerController facade(controller.get());
    // sfx.1 is the knock (the first instance names effects[1]).
    if (!SpinUntil([&] { return facade.GetPlayer("sfx.1").has_value(); }, std::chrono::seconds(10))) {
      std::printf("preview: the effect player never made the instance's player\n");
      return;
    }
    auto* player = dynamic_cast<qarn::audio::SfxPlayerImpl*>(*facade.GetPlayer("sfx.1"));
    SpinUntil([&] { return false; }, std::chrono::milliseconds(300));
    std::vector<double> preview, library, pool;
    for (int i = 0; i < rounds; ++i) {
      const double viaManager = FirstRead(*player, [&] { manager.onPlaySfx("sfx.1"); });
      if (viaManager >= 0)
        preview.push_back(viaManager);
      const double direct = FirstRead(*player, [&] { player->Play(0); });
      if (direct >= 0)
        library.push_back(direct);
      std::atomic<int64_t> ran{0};
      const auto start = Clock::now();
      QThreadPool::globalInstance()->start([&ran] { ran = Clock::now().time_since_epoch().count(); });
      QThreadPool::globalInstance()->waitForDone();
      pool.push_back(Ms(Clock::duration(ran.load()) - start.time_since_epoch()));
    }
    PrintFigures("preview press to first read", preview);
    PrintFigures("baseline: library Play to first read", library);
    PrintFigures("baseline: thread-pool task start", pool);
  }
  controller->ShutDown();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 50;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  qarn::test::TempDir home;
  const std::filesystem::path system = home.path() / "sys";
  std::filesystem::create_directories(system / "qarn_data");
  std::filesystem::copy(QARN_DEMO_EFFECTS, system / "qarn_data" / "sfx", std::filesystem::copy_options::recursive);
  ::setenv("XDG_DATA_HOME", home.File("home").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", system.c_str(), 1);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  QGuiApplication app(argc, argv);
  {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    RefreshFigures(engine, rounds);
    PreviewFigures(engine, system / "qarn_data" / "sfx", rounds);
  }
  return 0;
}
