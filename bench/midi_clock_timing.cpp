// Timing of the MIDI clock as heard: plays a generated song through the real clock,
// the MIDI output and the virtual device at 60, 120 and 240 quarter notes per minute
// and compares the capture time of every clock's event with the ideal grid.
//
//   midi_clock_timing [--seconds N] [--load N]
//
// --seconds: seconds per tempo and per measurement (10 by default); --load: that many
// busy threads (normal priority) spin through every measurement.
//
// One line per tempo:
//   p50_us, p99_us, max_us  the absolute deviation of each clock from the ideal grid
//                           (the first clock and then one period per clock);
//   drift_ms_per_min        the slope of the deviations over the run (least squares),
//                           in milliseconds per minute;
//   interval_p99_us         the absolute deviation of the time between two clocks
//                           from the period;
//   late_clocks             clocks that came more than a period after the one before;
//   baseline_p99_us         in the same run, this machine's limit: how late a bare
//                           loop of absolute-deadline clock_nanosleep calls wakes, at
//                           the clock's priority and period;
//   baseline_max_us, baseline_late   the bare loop's worst wake-up and how many of its
//                           wake-ups came more than a period late: a machine that
//                           stalled shows here as well as in the clock's figures,
//                           the clock's own lateness only there;
//   clocks                  clocks captured.

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/clock_baseline.h"
#include "midi/midi_buffer.h"
#include "midi/midi_output_win32.h"
#include "midi/standard_midi_clock_impl.h"
#include "platform/mme/mme_types.h"
#include "platform/mme/thread_priority.h"
#include "platform/mme/virtual/virtual_midi_backend.h"

namespace {

using qarn::bench::Percentile;

constexpr int kClocksPerQuarter = 24;
constexpr unsigned kTicksPerClock = 20;

struct Figures {
  double p50 = 0, p99 = 0, max = 0, driftMsPerMinute = 0, intervalP99 = 0;
  std::size_t lateClocks = 0;
  qarn::bench::Baseline baseline;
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

using qarn::bench::Load;

// The machine's limit: absolute deadlines one period apart, slept through with
// clock_nanosleep on a thread of the clock's priority and timer slack. Microseconds
// late, 99th percentile.
Figures Play(double quartersPerMinute, double seconds) {
  qarn::mme::VirtualMidiBackend backend;
  backend.SetRecording(true);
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
    clock.ArmPlayback(ClockGrid(24 * kTicksPerClock), kClocksPerQuarter, clockTime, 0, 0);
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
  std::vector<double> intervals;
  deviations.reserve(captured.size());
  intervals.reserve(captured.size());
  // Least-squares slope of the signed deviation against the ideal time: one late
  // clock at the end does not pass for a drift.
  double sumT = 0, sumD = 0, sumTT = 0, sumTD = 0;
  for (std::size_t n = 0; n < captured.size(); ++n) {
    const double ideal = static_cast<double>(n) * clockTime * 1e6;
    const double actual = std::chrono::duration<double, std::micro>(captured[n].time - start).count();
    const double deviation = actual - ideal;
    sumT += ideal;
    sumD += deviation;
    sumTT += ideal * ideal;
    sumTD += ideal * deviation;
    deviations.push_back(std::fabs(deviation));
    if (n > 0) {
      const double interval =
          std::chrono::duration<double, std::micro>(captured[n].time - captured[n - 1].time).count();
      intervals.push_back(std::fabs(interval - clockTime * 1e6));
      if (interval > 2.0 * clockTime * 1e6)
        ++figures.lateClocks;
    }
  }
  figures.p50 = Percentile(deviations, 0.5);
  figures.p99 = Percentile(deviations, 0.99);
  figures.max = *std::max_element(deviations.begin(), deviations.end());
  figures.intervalP99 = Percentile(intervals, 0.99);
  const double count = static_cast<double>(captured.size());
  const double slope = (count * sumTD - sumT * sumD) / (count * sumTT - sumT * sumT);  // µs per µs
  figures.driftMsPerMinute = slope * 60.0 * 1000.0;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10.0;
  int load = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc) {
      load = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--load N]\n", argv[0]);
      return 2;
    }
  }
  if (!(seconds > 0.0) || load < 0) {
    std::fprintf(stderr, "--seconds needs a positive number, --load a count of threads\n");
    return 2;
  }
  const Load busy(load);
  for (const double tempo : {60.0, 120.0, 240.0}) {
    const double clockTime = 60.0 / (tempo * kClocksPerQuarter);
    Figures f = Play(tempo, seconds);
    f.baseline = qarn::bench::MeasureBaseline(clockTime, seconds);
    std::printf(
        "tempo=%.0f p50_us=%.1f p99_us=%.1f max_us=%.1f drift_ms_per_min=%.3f interval_p99_us=%.1f late_clocks=%zu "
        "baseline_p99_us=%.1f baseline_max_us=%.1f baseline_late=%zu clocks=%zu\n",
        tempo, f.p50, f.p99, f.max, f.driftMsPerMinute, f.intervalP99, f.lateClocks, f.baseline.p99,
        f.baseline.max, f.baseline.lateByAPeriod, f.clocks);
    std::fflush(stdout);
  }
  return 0;
}
