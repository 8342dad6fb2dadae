// Figures of the MIDI platform layer: what one port's send costs the clock step on
// the virtual device (out, then wait for "done"), and how late the timer thread
// runs one-shot callbacks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mme/manual_timer.h"
#include "platform/mme/thread_timer.h"
#include "platform/mme/virtual/virtual_midi_backend.h"

namespace {

using namespace std::chrono_literals;
using namespace qarn::mme;

void BM_VirtualStreamOutUntilDone(benchmark::State& state) {
  VirtualMidiBackend backend;
  backend.SetRecording(true);  // as the tests and the command-line player's capture use it
  std::mutex mutex;
  std::condition_variable doneSignal;
  bool done = false;
  std::unique_ptr<MidiStreamOut> stream;
  backend.OpenStreamOut(
      0,
      [&](StreamHeader&) {
        std::scoped_lock lock(mutex);
        done = true;
        doneSignal.notify_one();
      },
      stream);
  stream->Restart();
  std::vector<std::uint8_t> bytes(kStreamEventBytes * 8);
  for (std::size_t i = 0; i < 8; ++i) {
    WriteStreamEvent(bytes.data() + i * kStreamEventBytes, {0, 0, MakeShortEvent(0x90, 60, 100)});
  }
  StreamHeader header;
  header.data = bytes.data();
  header.bytesUsed = static_cast<std::uint32_t>(bytes.size());
  stream->Prepare(header);
  for (auto _ : state) {
    if (backend.CapturedCount() > 60000) {
      state.PauseTiming();
      backend.ClearCaptured();
      state.ResumeTiming();
    }
    stream->Out(header);
    std::unique_lock lock(mutex);
    doneSignal.wait(lock, [&] { return done; });
    done = false;
  }
  stream.reset();
}
BENCHMARK(BM_VirtualStreamOutUntilDone);

// One step of a driver of the manual timer (what the fast mode and the engine tests
// do per MIDI clock: ask what is pending, fire it, the step asks for the next) after
// `range(0)` earlier requests. The row with none is the baseline: the cost of a step
// must not grow with the length of the song played so far.
void BM_ManualTimerDriverStepAfterLongHistory(benchmark::State& state) {
  ManualTimer timer;
  std::function<void()> step = [&] { timer.SetOneShot(std::chrono::microseconds(20833), step); };
  for (int64_t i = 0; i < state.range(0); ++i) {
    timer.SetOneShot(std::chrono::microseconds(1), [] {});
    timer.FireNext();
  }
  timer.SetOneShot(std::chrono::microseconds(20833), step);
  for (auto _ : state) {
    benchmark::DoNotOptimize(timer.Pending());
    timer.FireNext();
  }
}
BENCHMARK(BM_ManualTimerDriverStepAfterLongHistory)->Arg(0)->Arg(10000)->Arg(100000);

// Lateness of a callback behind its 1 ms deadline, as the MIDI clock would see it.
void BM_ThreadTimerLateness(benchmark::State& state) {
  ThreadTimer timer;
  std::mutex mutex;
  std::condition_variable firedSignal;
  bool fired = false;
  std::chrono::nanoseconds lateness{0};
  std::chrono::nanoseconds worst{0};
  for (auto _ : state) {
    const auto deadline = timer.Now() + 1ms;
    timer.SetOneShotAt(deadline, [&] {
      std::scoped_lock lock(mutex);
      const auto late = MonotonicNow() - deadline;
      lateness += late;
      worst = std::max(worst, late);
      fired = true;
      firedSignal.notify_one();
    });
    std::unique_lock lock(mutex);
    firedSignal.wait(lock, [&] { return fired; });
    fired = false;
  }
  state.counters["mean_late_us"] =
      static_cast<double>(lateness.count()) / 1000.0 / static_cast<double>(state.iterations());
  state.counters["worst_late_us"] = static_cast<double>(worst.count()) / 1000.0;
}
BENCHMARK(BM_ThreadTimerLateness)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace
