// The download's progress bookkeeping: thinning to one report per 100 ms, file totals
// counted once, and eight file threads reporting at once (run under ThreadSanitizer).
#include "app/content/progress/download_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qarn::content {
namespace {

using namespace std::chrono_literals;

class ManualClock {
 public:
  DownloadProgress::Clock Function() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_ms.load())); };
  }
  void Set(long ms) { m_ms = ms; }

 private:
  std::atomic<long> m_ms{1000};
};

TEST(DownloadProgressTest, ReportsAreThinnedAndTheTotalWaitsForThePlansSize) {
  ManualClock clock;
  DownloadProgress progress(clock.Function());
  struct Step {
    long at;  // ms since construction
    const char* file;
    std::uint64_t received;
    std::uint64_t total;
    std::uint64_t planTotal;  // set before the report; 0 leaves it
    bool file_shown;
    bool overall_shown;
    std::uint64_t sum;
  };
  const Step steps[] = {
      {50, "a", 10, 100, 0, false, false, 0},    // within 100 ms of construction
      {100, "a", 20, 100, 0, true, false, 0},    // no plan total yet: the file only
      {150, "a", 30, 100, 0, true, false, 0},    // and the time was not taken
      {160, "a", 0, 0, 0, false, false, 0},      // a total of 0 is no report
      {170, "a", 40, 100, 300, true, true, 40},  // first reach of the sum
      {260, "b", 50, 200, 0, false, false, 40},  // 90 ms after it
      {270, "b", 50, 200, 0, true, true, 90},
      {400, "a", 70, 100, 0, true, true, 120},   // only the difference of "a" is added
      {500, "a", 70, 100, 0, true, true, 120},   // the same count again adds nothing
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    clock.Set(1000 + step.at);
    if (step.planTotal != 0) {
      progress.SetPlanTotal(step.planTotal);
    }
    const ProgressUpdate update = progress.Report(step.file, step.received, step.total);
    EXPECT_EQ(update.file, step.file_shown);
    EXPECT_EQ(update.overall, step.overall_shown);
    if (update.overall) {
      EXPECT_EQ(update.sum, step.sum);
      EXPECT_EQ(update.planTotal, 300u);
    }
    EXPECT_EQ(progress.Sum(), step.sum);
  }
}

TEST(DownloadProgressTest, EightFileThreadsReportAtOnceAndTheSumIsExact) {
  // Each reading of the clock moves it on by 100 ms, so no report is thinned away.
  std::atomic<long> now{0};
  DownloadProgress progress([&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now += 100)); });
  // Above 4 GiB, which 32-bit counts would wrap.
  const std::uint64_t fileSize = std::uint64_t{5} << 30;
  progress.SetPlanTotal(8 * fileSize);
  constexpr int kSteps = 500;
  std::atomic<std::uint64_t> largestSum{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = "file-" + std::to_string(t);
      for (int i = 1; i <= kSteps; ++i) {
        const ProgressUpdate update = progress.Report(name, fileSize / kSteps * static_cast<std::uint64_t>(i), fileSize);
        EXPECT_TRUE(update.overall);
        std::uint64_t seen = largestSum.load();
        while (update.sum > seen && !largestSum.compare_exchange_weak(seen, update.sum)) {
        }
        if (i % 50 == 0) {
          progress.SetStatus("Downloading " + name);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(progress.Sum(), 8 * (fileSize / kSteps * kSteps));
  EXPECT_EQ(largestSum.load(), progress.Sum());
  EXPECT_EQ(progress.Status().rfind("Downloading file-", 0), 0u);
}

}  // namespace
}  // namespace qarn::content
