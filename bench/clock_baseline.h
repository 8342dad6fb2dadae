#pragma once
// What the MIDI timing benchmarks share: a percentile, and the machine's own limit
// measured in the same run (how late a bare loop of absolute-deadline sleeps at the
// clock's priority and period wakes).

#include <sys/prctl.h>

#include <algorithm>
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

// The 99th percentile, in microseconds, of how late a bare sleep loop wakes.
inline double BaselineP99(double clockTime, double seconds) {
  return Percentile(BaselineLateness(clockTime, seconds), 0.99);
}

}  // namespace qarn::bench
