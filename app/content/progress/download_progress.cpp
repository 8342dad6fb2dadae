/*
 * Turns byte counts reported by several threads into thinned progress updates. Report checks the
 * interval, replaces the file's last count, adjusts the sum and fills the returned update under
 * one lock, so the figures in an update belong together.
 */
#include "app/content/progress/download_progress.h"

#include <utility>

namespace qarn::content {

// m_clock is declared before m_lastReport, so it is ready when the first time is read.
DownloadProgress::DownloadProgress(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_lastReport(m_clock()) {}

void DownloadProgress::SetPlanTotal(std::uint64_t total) {
  std::scoped_lock lock(m_mutex);
  m_planTotal = total;
}

std::uint64_t DownloadProgress::PlanTotal() const {
  std::scoped_lock lock(m_mutex);
  return m_planTotal;
}

void DownloadProgress::SetStatus(std::string text) {
  std::scoped_lock lock(m_mutex);
  m_status = std::move(text);
}

std::string DownloadProgress::Status() const {
  std::scoped_lock lock(m_mutex);
  return m_status;
}

std::uint64_t DownloadProgress::Sum() const {
  std::scoped_lock lock(m_mutex);
  return m_sum;
}

ProgressUpdate DownloadProgress::Report(const std::string& name, std::uint64_t received, std::uint64_t total) {
  ProgressUpdate update;
  if (total == 0) {
    return update;
  }
  // Read under the lock, so reports pass it in the order of their times.
  std::scoped_lock lock(m_mutex);
  const auto now = m_clock();
  if (now - m_lastReport < kInterval) {
    return update;
  }
  update.file = true;
  update.received = received;
  update.total = total;
  if (m_planTotal == 0) {
    return update;
  }
  // The sum follows each file's latest count, also when a retried file starts again.
  auto& [lastReceived, lastTotal] = m_files[name];
  // Swaps the file's old share for the new one: with a at 40 and b at 50, a report of 70 for a
  // gives 90 - 40 + 70 = 120. A new name starts at 0, and counts dropped by thinning are made up
  // by the file's next report that gets here.
  m_sum = m_sum - lastReceived + received;
  lastReceived = received;
  lastTotal = total;
  update.overall = true;
  update.sum = m_sum;
  update.planTotal = m_planTotal;
  // One time serves all files, so a report for b 90 ms after one for a is dropped.
  m_lastReport = now;
  return update;
}

}  // namespace qarn::content
