/*
 * Limits error output by time, sharing one counter between report, which raises or tells it, and
 * flush, which tells what is left.
 */
#include "app/osc/dispatch/osc_report_throttle.h"

#include <iostream>

namespace qarn::osc {

namespace {

constexpr std::chrono::seconds kInterval{1};

std::string heldText(std::uint64_t held) { return std::to_string(held) + " more OSC errors not shown"; }

}  // namespace

OscReportThrottle::OscReportThrottle(Clock clock) : m_clock(std::move(clock)) {}

void OscReportThrottle::setClock(Clock clock) { m_clock = std::move(clock); }

std::chrono::steady_clock::time_point OscReportThrottle::now() const {
  return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void OscReportThrottle::report(const std::string& text, const std::string& ending) {
  const auto at = now();
  // m_wrote lets the first report through while m_lastWrite holds no real time. After a write at 0
  // s, reports at 0.4 s and 0.9 s are counted, and one at 1.0 s is written with a count of 2.
  if (m_wrote && at - m_lastWrite < kInterval) {
    ++m_held;
    return;
  }
  std::string line = text;
  if (m_held > 0) {
    line += " (" + heldText(m_held) + ")";
  }
  line += ending;
  std::cerr << line << std::flush;
  m_wrote = true;
  m_lastWrite = at;
  m_held = 0;
}

void OscReportThrottle::flush() {
  if (m_held > 0) {
    std::cerr << heldText(m_held) + "\n" << std::flush;
    m_held = 0;
  }
}

}  // namespace qarn::osc
