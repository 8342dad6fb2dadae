#pragma once
// What the MIDI timing benchmarks share: a percentile, and the machine's own limit
// measured in the same run (how late a bare loop of absolute-deadline sleeps at the
// clock's priority and period wakes, at worst and how often by more than a period).

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

#include "platform/mme/mme_types.h"
#include "platform/mme/thread_priority.h"

namespace qarn::bench {

inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty())
    return 0.0;
  const auto index = static_cast<std::size_t>(std::llround(fraction * static_cast<double>(values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}

// How late a bare sleep loop wakes, in microseconds: the 99th percentile, the worst
// wake-up, and how many wake-ups came more than a whole period late (a stall of the
// machine, which the clock cannot help).
struct Baseline {
  double p99 = 0.0;
  double max = 0.0;
  std::size_t lateByAPeriod = 0;
  std::size_t wakeups = 0;
};

// How late, in microseconds, each wake of a bare sleep loop is.
inline std::vector<double> BaselineLateness(double clockTime, double seconds) {
  std::vector<double> lateness;
  lateness.reserve(static_cast<std::size_t>(seconds / clockTime) + 2);
  std::thread thread([&] {
    qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Highest);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const auto period = std::chrono::nanoseconds(std::llround(clockTime * 1e9));
    const auto start = qarn::mme::MonotonicNow();
    const auto count = static_cast<long>(seconds / clockTime);
    for (long n = 1; n <= count; ++n) {
      const auto deadline = start + n * period;
      qarn::mme::SleepUntil(deadline);
      lateness.push_back(std::chrono::duration<double, std::micro>(qarn::mme::MonotonicNow() - deadline).count());
    }
    qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Normal);
  });
  thread.join();
  return lateness;
}

inline Baseline MeasureBaseline(double clockTime, double seconds) {
  std::vector<double> lateness = BaselineLateness(clockTime, seconds);
  Baseline baseline;
  baseline.wakeups = lateness.size();
  for (const double late : lateness) {
    baseline.max = std::max(baseline.max, late);
    if (late > clockTime * 1e6)
      ++baseline.lateByAPeriod;
  }
  baseline.p99 = Percentile(std::move(lateness), 0.99);
  return baseline;
}

// The 99th percentile alone.
inline double BaselineP99(double clockTime, double seconds) { return MeasureBaseline(clockTime, seconds).p99; }

// Threads that keep every core they get busy until destroyed.
class Load {
 public:
  explicit Load(int threads) {
    for (int i = 0; i < threads; ++i) {
      m_threads.emplace_back([this] {
        volatile unsigned long sink = 0;
        while (!m_stop.load(std::memory_order_relaxed)) {
          for (int j = 0; j < 10000; ++j)
            sink = sink + static_cast<unsigned long>(j);
        }
      });
    }
  }
  ~Load() {
    m_stop = true;
    for (std::thread& thread : m_threads)
      thread.join();
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

}  // namespace qarn::bench
