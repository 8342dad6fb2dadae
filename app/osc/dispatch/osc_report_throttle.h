#pragma once
// Keeps the reports of bad remote input to at most one line a second: anyone on the
// network can send thousands of bad datagrams a second, and each report is a write to
// standard error. A report that comes within a second of the last one written is only
// counted; the next one written carries that count, and Flush writes a count still
// untold (the server does when it closes).
//
// Threads: the server's thread only. The clock is injectable so tests drive time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qarn::osc {

class OscReportThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // An empty clock means std::chrono::steady_clock.
  explicit OscReportThrottle(Clock clock = {});
  OscReportThrottle(const OscReportThrottle&) = delete;
  OscReportThrottle& operator=(const OscReportThrottle&) = delete;

  void setClock(Clock clock);

  // Writes `text` followed by `ending` to standard error in one write, with
  // " (N more OSC errors not shown)" after the text when reports were held back, or
  // only counts it.
  void report(const std::string& text, const std::string& ending = "\n");
  // Writes "N more OSC errors not shown" on a line of its own when reports are held.
  void flush();
  // Reports held back and not yet told.
  std::uint64_t held() const { return m_held; }

 private:
  std::chrono::steady_clock::time_point now() const;

  Clock m_clock;
  bool m_wrote = false;
  std::chrono::steady_clock::time_point m_lastWrite;
  std::uint64_t m_held = 0;
};

}  // namespace qarn::osc
