#pragma once
// The progress bookkeeping of a show download: the last status text, per file the
// bytes last reported, their sum and the plan's total, and the thinning of reports to
// one per 100 ms. The download's file threads report at the same time, so every
// operation takes the one mutex; callers emit what a report returns after it has
// returned, never under the lock. Counts are 64-bit (shows pass 4 GiB).
//
// Qt-free, so the ThreadSanitizer build tests it with real threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qarn::content {

struct ProgressUpdate {
  // Emit the file's own progress (received, total).
  bool file = false;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  // Emit the whole download's progress (sum, planTotal).
  bool overall = false;
  std::uint64_t sum = 0;
  std::uint64_t planTotal = 0;
};

class DownloadProgress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{100};

  // The construction time counts as the last report, so nothing shows in the first
  // 100 ms. An empty clock is the steady clock.
  explicit DownloadProgress(Clock clock = {});

  void SetPlanTotal(std::uint64_t total);
  std::uint64_t PlanTotal() const;
  void SetStatus(std::string text);
  std::string Status() const;
  // The bytes received over all files, as last reported per file.
  std::uint64_t Sum() const;

  // One file's report. Nothing for a total of 0 or within 100 ms of the last report
  // that reached the whole download's progress; before the plan's total is known, the
  // file's progress only (and the time is not taken).
  ProgressUpdate Report(const std::string& name, std::uint64_t received, std::uint64_t total);

 private:
  Clock m_clock;
  mutable std::mutex m_mutex;
  std::string m_status;
  std::chrono::steady_clock::time_point m_lastReport;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> m_files;
  std::uint64_t m_sum = 0;
  std::uint64_t m_planTotal = 0;
};

}  // namespace qarn::content
