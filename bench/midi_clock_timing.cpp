// Timing of the MIDI clock as heard: plays a generated song through the real clock,
// the MIDI output and the virtual device at 60, 120 and 240 quarter notes per minute
// and compares the capture time of every clock's event with the ideal schedule.
//
//   midi_clock_timing [--seconds N]    (N seconds per tempo, 10 by default)
//
// One line per tempo: the absolute deviation of each clock from its ideal time
// (median, 99th percentile, maximum, microseconds) and the drift, the deviation of
// the last clock scaled to one minute.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/midi_buffer.h"
#include "midi/midi_output_win32.h"
#include "midi/standard_midi_clock_impl.h"
#include "platform/mme/virtual/virtual_midi_backend.h"

namespace {

constexpr int kClocksPerQuarter = 24;
constexpr unsigned kTicksPerClock = 20;

struct Figures {
  double p50 = 0, p99 = 0, max = 0, driftMsPerMinute = 0;
  std::size_t clocks = 0;
};

// One event per clock, so the n-th captured event is the n-th clock.
void FillOneClock(MidiBuffer& buffer, unsigned& sequence) {
  const unsigned n = sequence++;
  buffer.SetTickIndex(n * kTicksPerClock);
  buffer.SetClockNumber(static_cast<int>(n % kClocksPerQuarter));
  const auto status = static_cast<uint8_t>(n % 2 == 0 ? 0x90 : 0x80);
  buffer.AddEventToBuffer(0, qarn_midi::VoiceEvent(0, status, static_cast<uint8_t>(60 + n % 12), 100));
  buffer.SetHasData(true);
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty())
    return 0.0;
  const auto index = static_cast<std::size_t>(std::llround(fraction * static_cast<double>(values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}

Figures Play(double quartersPerMinute, double seconds) {
  qarn::mme::VirtualMidiBackend backend;
  StandardMidiClockImpl clock;
  std::recursive_mutex playerLock;
  unsigned sequence = 0;  // touched by the queue thread, and by priming before it runs
  const double clockTime = 60.0 / (quartersPerMinute * kClocksPerQuarter);
  {
    MidiOutputWin32 output(
        1, [&](MidiBuffer& buffer) { FillOneClock(buffer, sequence); }, [](unsigned) {}, [] {}, [] {},
        [](unsigned) { return false; }, clock, &playerLock, backend);
    output.Initialize(1);
    output.CreateSynthOutput();
    {
      std::unique_lock lock(output.GetMutex());
      output.PrimeBuffers(lock);
    }
    clock.ArmPlayback(kTicksPerClock, kClocksPerQuarter, clockTime, 0, 0);
    output.ArmPlayback();
    clock.ContinuousMode();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    output.DisarmPlayback();
  }
  const auto captured = backend.Captured();
  Figures figures;
  figures.clocks = captured.size();
  if (captured.size() < 2)
    return figures;
  const auto start = captured.front().time;
  std::vector<double> deviations;
  deviations.reserve(captured.size());
  double last = 0.0;
  for (std::size_t n = 0; n < captured.size(); ++n) {
    const double ideal = static_cast<double>(n) * clockTime * 1e6;
    const double actual = std::chrono::duration<double, std::micro>(captured[n].time - start).count();
    last = actual - ideal;
    deviations.push_back(std::fabs(last));
  }
  figures.p50 = Percentile(deviations, 0.5);
  figures.p99 = Percentile(deviations, 0.99);
  figures.max = *std::max_element(deviations.begin(), deviations.end());
  const double minutes = static_cast<double>(captured.size() - 1) * clockTime / 60.0;
  figures.driftMsPerMinute = last / 1000.0 / minutes;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
      return 2;
    }
  }
  if (!(seconds > 0.0)) {
    std::fprintf(stderr, "--seconds needs a positive number\n");
    return 2;
  }
  for (const double tempo : {60.0, 120.0, 240.0}) {
    const Figures f = Play(tempo, seconds);
    std::printf("tempo=%.0f p50_us=%.1f p99_us=%.1f max_us=%.1f drift_ms_per_min=%.3f clocks=%zu\n", tempo, f.p50,
                f.p99, f.max, f.driftMsPerMinute, f.clocks);
    std::fflush(stdout);
  }
  return 0;
}
