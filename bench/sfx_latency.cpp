// Effect start-up latency on the audio server and the filter chain's cost.
//
// Latency: the time from SfxPlayerImpl::Play to the sink's first read of the
// effect's frames (the first progress report, which the stream gives on each
// read), for one effect at a time and for 16 started in a burst. Baseline in the
// same run: the time from handing a task to a thread pool to the task running.
//
// Filters: CPU time of reverb then pan over stereo audio in 1024-frame blocks, per
// second of audio. Baseline: copying the same blocks.
//
// Needs an audio server: start the private test daemon (sfx/tests/pulse_daemon.sh)
// and point XDG_RUNTIME_DIR at its folder.
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio_devices/output_devices.h"
#include "sfx/sfx_pan_filter.h"
#include "sfx/sfx_player_impl.h"
#include "sfx/sfx_reverb_filter.h"
#include "sfx/tests/memory_source.h"

namespace {

using Clock = std::chrono::steady_clock;
using qarn::audio::SfxPlayerImpl;
using qarn::audio::sfx::SfxDto;

// A stereo 44.1 kHz sine of that length.
qarn::sfx::test::MemorySource SineSource(double seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds * 44100) * 2);
  for (size_t i = 0; i < samples.size() / 2; ++i) {
    samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(i * 0.0627));
  }
  return qarn::sfx::test::MemorySource(std::move(samples), 2, 44100);
}

void PrintFigures(const char* name, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-34s no samples\n", name);
    return;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))]; };
  std::printf("%-34s n=%-4zu p50_ms=%7.2f p99_ms=%7.2f max_ms=%7.2f\n", name, ms.size(), at(0.5), at(0.99), ms.back());
}

// Starts `count` playbacks at once and returns each one's latency to its first read.
std::vector<double> Burst(int count, const qarn::sfx::test::MemorySource& source,
                          const std::shared_ptr<QThreadPool>& pool) {
  std::vector<std::unique_ptr<SfxPlayerImpl>> players;
  std::vector<std::atomic<int64_t>> firstRead(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    firstRead[static_cast<size_t>(i)] = 0;
    auto player = std::make_unique<SfxPlayerImpl>(SfxDto::builder().build(), pool, std::make_shared<QThreadPool>());
    player->SetFile(const_cast<qarn::sfx::test::MemorySource*>(&source));
    auto* slot = &firstRead[static_cast<size_t>(i)];
    QObject::connect(
        player.get(), &SfxPlayerImpl::progress, player.get(),
        [slot](double) {
          int64_t expected = 0;
          slot->compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
        },
        Qt::DirectConnection);
    players.push_back(std::move(player));
  }
  const auto start = Clock::now();
  for (auto& player : players) {
    player->Play(0);
  }
  const auto deadline = start + std::chrono::seconds(5);
  while (Clock::now() < deadline &&
         std::any_of(firstRead.begin(), firstRead.end(), [](const auto& t) { return t.load() == 0; })) {
    QCoreApplication::processEvents();
    std::this_thread::yield();
  }
  std::vector<double> ms;
  for (const auto& t : firstRead) {
    if (t.load() != 0) {
      ms.push_back(
          std::chrono::duration<double, std::milli>(Clock::duration(t.load()) - start.time_since_epoch()).count());
    }
  }
  for (auto& player : players) {
    player->Stop(true);
  }
  for (auto& player : players) {
    player->WaitUntilDone();
  }
  return ms;
}

std::vector<double> PoolBaseline(int rounds, QThreadPool& pool) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    std::atomic<int64_t> ran{0};
    const auto start = Clock::now();
    pool.start([&ran] { ran = Clock::now().time_since_epoch().count(); });
    pool.waitForDone();
    ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::duration(ran.load()) - start.time_since_epoch()).count());
  }
  return ms;
}

void FilterCost() {
  constexpr int64_t kSeconds = 20;
  constexpr int64_t kBlock = 1024;
  const auto source = SineSource(static_cast<double>(kSeconds));
  const auto [begin, end] = source.Read();
  const auto record = std::make_shared<SfxDto>(SfxDto::builder().reverb(0.5f).pan(0.3f).build());
  qarn::audio::SfxReverbFilter reverb(record);
  qarn::audio::SfxPanFilter pan(record);
  std::vector<int16_t> block(kBlock * 2);
  const int64_t frames = (end - begin) / 4;

  auto run = [&](bool filter) {
    const auto start = Clock::now();
    for (int64_t at = 0; at + kBlock <= frames; at += kBlock) {
      std::memcpy(block.data(), begin + at * 4, kBlock * 4);
      if (filter) {
        reverb.apply(block.data(), kBlock, 2);
        pan.apply(block.data(), kBlock, 2);
      }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kSeconds;
  };
  const double copyMs = run(false);
  const double filterMs = run(true);
  std::printf("filters (reverb + pan), stereo:     %7.3f ms CPU per second of audio (%.3f %% of real time)\n", filterMs,
              filterMs / 10.0);
  std::printf("baseline (copy only), stereo:       %7.3f ms CPU per second of audio\n", copyMs);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  FilterCost();
  if (QMediaDevices::audioOutputs().isEmpty()) {
    std::printf("no audio output: start sfx/tests/pulse_daemon.sh and set XDG_RUNTIME_DIR to measure latency\n");
    return 0;
  }
  std::printf("output: %s\n", QMediaDevices::defaultAudioOutput().description().toStdString().c_str());
  const auto source = SineSource(2.0);
  auto pool = std::make_shared<QThreadPool>();
  pool->setMaxThreadCount(16);

  std::vector<double> single;
  for (int i = 0; i < 50; ++i) {
    const auto ms = Burst(1, source, pool);
    single.insert(single.end(), ms.begin(), ms.end());
  }
  std::vector<double> burst;
  for (int i = 0; i < 10; ++i) {
    const auto ms = Burst(16, source, pool);
    burst.insert(burst.end(), ms.begin(), ms.end());
  }
  PrintFigures("play -> first read, one effect", single);
  PrintFigures("play -> first read, burst of 16", burst);
  PrintFigures("baseline: pool task start", PoolBaseline(200, *pool));
  return 0;
}
