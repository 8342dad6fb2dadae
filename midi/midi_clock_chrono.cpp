/*
 * Measures each clock period from one Start to the next and turns the differences into a
 * correction for later periods. Start feeds ReportPeriodicError_, whose results
 * CorrectClockPeriodForAverageError later subtracts, while StopOverhead and StopTotal add up times
 * since the same start for the report thread. One mutex guards this shared state. It is not
 * recursive, so the private helpers that touch the state expect it held, except RunLoop_, which
 * takes it itself.
 */
#include "midi/midi_clock_chrono.h"

#include <numeric>
#include <sstream>

#include "core/notify/gui_dispatcher.h"
#include "core/qarn_log_exception.h"

MidiClockChrono::MidiClockChrono(uint32_t reportInterval, NowFunction now)
    : m_now(std::move(now)), m_reportInterval(reportInterval) {
  m_startTime = Now_();
  m_reportThread = std::thread([this] { RunLoop_(); });
}

MidiClockChrono::~MidiClockChrono() {
  {
    // Cleared under the lock, so the report thread cannot miss it between testing its condition
    // and going to sleep.
    std::scoped_lock lock(m_mutex);
    m_reportRunning = false;
  }
  m_reportCondition.notify_all();
  m_reportThread.join();
}

std::chrono::nanoseconds MidiClockChrono::Now_() const {
  if (m_now)
    return m_now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void MidiClockChrono::Start(double expectedSeconds) {
  // Read before taking the lock, so that a wait for the mutex does not lengthen the measured
  // period.
  const auto now = Now_();
  std::scoped_lock lock(m_mutex);
  // Zero before the first Start and after a reset: there is then no period to compare, and this
  // call only begins timing.
  if (m_expectedPeriod > 0.0) {
    const double actual = std::chrono::duration<double>(now - m_startTime).count();
    ReportPeriodicError_(m_expectedPeriod, actual);
  }
  m_expectedPeriod = expectedSeconds;
  m_startTime = now;
}

double MidiClockChrono::GetSecondsSinceStart() {
  const auto now = Now_();
  std::scoped_lock lock(m_mutex);
  return std::chrono::duration<double>(now - m_startTime).count();
}

std::chrono::nanoseconds MidiClockChrono::GetStartTime() {
  std::scoped_lock lock(m_mutex);
  return m_startTime;
}

double MidiClockChrono::CorrectClockPeriodForAverageError(double seconds) {
  std::scoped_lock lock(m_mutex);
  if (!m_hasInitialError)
    return seconds;
  // The count passes 20 only with the 21st error, so the mean covers a full window. With a
  // periodic error of 0.001 s and a window mean of 0.0002 s, the correction becomes 0.0012 s and a
  // period of 0.020 s is returned as 0.0188 s.
  if (m_windowSampleCount > kWindowSize) {
    m_periodicError += GetAverageError_();
    ResetPeriodicErrors_();
  }
  const double corrected = seconds - m_periodicError;
  if (corrected < 0.0) {
    ResetErrorCorrection_();
    return seconds;
  }
  return corrected;
}

void MidiClockChrono::ResetErrorCorrection() {
  std::scoped_lock lock(m_mutex);
  ResetErrorCorrection_();
}

void MidiClockChrono::ResetErrorCorrection_() {
  // Makes the next Start skip its measurement, so the period under way teaches nothing.
  m_expectedPeriod = 0.0;
  m_hasInitialError = false;
  m_periodicError = 0.0;
  ResetPeriodicErrors_();
}

void MidiClockChrono::StopOverhead() {
  const auto now = Now_();
  std::scoped_lock lock(m_mutex);
  // Does not raise m_sampleCount; only StopTotal does, and the report divides both sums by that
  // count.
  m_overheadNanoSeconds += static_cast<uint64_t>((now - m_startTime).count());
}

void MidiClockChrono::StopTotal() {
  const auto now = Now_();
  bool wake = false;
  {
    std::scoped_lock lock(m_mutex);
    AddTotalNanoSeconds_(static_cast<uint64_t>((now - m_startTime).count()));
    wake = m_reportRequested;
  }
  // Notified after the lock is released, so the woken thread does not run straight into a held
  // mutex.
  if (wake)
    m_reportCondition.notify_one();
}

void MidiClockChrono::ReportClockTime(double seconds) {
  std::scoped_lock lock(m_mutex);
  ++m_reportedClockTimeCount;
  m_reportedClockTimeSum += seconds;
}

double MidiClockChrono::GetPeriodicError() {
  std::scoped_lock lock(m_mutex);
  return m_periodicError;
}

double MidiClockChrono::GetAverageError() {
  std::scoped_lock lock(m_mutex);
  return GetAverageError_();
}

void MidiClockChrono::AddTotalNanoSeconds_(uint64_t nanoseconds) {
  ++m_sampleCount;
  m_totalNanoSeconds += nanoseconds;
  if (m_sampleCount >= m_reportInterval) {
    m_reportRequested = true;
  }
}

double MidiClockChrono::GetAverageError_() const {
  // Divides by 20 however few errors have entered: five errors of 0.001 s give 0.00025 s.
  return std::accumulate(m_window.begin(), m_window.end(), 0.0) / kWindowSize;
}

void MidiClockChrono::ReportPeriodicError_(double expected, double actual) {
  const double error = actual - expected;
  if (!m_hasInitialError) {
    m_periodicError = error;
    m_hasInitialError = true;
    return;
  }
  m_window[static_cast<std::size_t>(m_windowNext)] = error;
  m_windowNext = (m_windowNext + 1) % kWindowSize;
  ++m_windowSampleCount;
}

void MidiClockChrono::ResetPeriodicErrors_() {
  m_window.fill(0.0);
  m_windowNext = 0;
  m_windowSampleCount = 0;
}

void MidiClockChrono::RunLoop_() {
  try {
    std::unique_lock lock(m_mutex);
    while (true) {
      m_reportCondition.wait(lock, [this] { return m_reportRequested || !m_reportRunning; });
      // Tested before the request, so a report still waiting at destruction is dropped.
      if (!m_reportRunning)
        return;
      m_reportRequested = false;
      if (m_sampleCount == 0)
        continue;
      const uint64_t averageOverhead = m_overheadNanoSeconds / m_sampleCount;
      const uint64_t averageTotal = m_totalNanoSeconds / m_sampleCount;
      const uint32_t reportedCount = m_reportedClockTimeCount;
      const double reportedSum = m_reportedClockTimeSum;
      const double averageError = GetAverageError_();
      const double periodicError = m_periodicError;
      // Copied and zeroed under one hold of the lock, so each sample counts in exactly one report.
      m_sampleCount = 0;
      m_overheadNanoSeconds = 0;
      m_totalNanoSeconds = 0;
      m_reportedClockTimeCount = 0;
      m_reportedClockTimeSum = 0.0;
      // Formatting and sending run unlocked, so they do not hold up the clock's calls.
      lock.unlock();

      std::ostringstream text;
      text << "MidiClockChrono averageOverheadNanoSeconds = " << averageOverhead << '\n';
      text << "averageTotalNanoSeconds = " << averageTotal << '\n';
      if (reportedCount > 0) {
        const double expectedNanoSeconds = reportedSum / reportedCount * 1e9;
        text << "averageExpectedClockTime nanoseconds = " << static_cast<uint64_t>(expectedNanoSeconds) << '\n';
        if (averageTotal > 0) {
          // Relative to the measured time: 20 ms measured against 19 ms expected gives 5%.
          text << "Percent Error = "
               << (static_cast<double>(averageTotal) - expectedNanoSeconds) / static_cast<double>(averageTotal) * 100
               << "%" << '\n';
        }
        if (expectedNanoSeconds > 0) {
          text << "Overhead as percentage of expected clock time = "
               << static_cast<double>(averageOverhead) * 100 / expectedNanoSeconds << "%" << '\n';
        }
        text << "GetAverageError() = " << averageError << '\n';
        text << "initialPeriodicError = " << periodicError << '\n';
      }
      notify::guiDispatcher.SendMidiClockDebugMessage(text.str());
      lock.lock();
    }
  } catch (...) {
    // An exception leaving the thread would end the program; caught here, it ends only the
    // reports.
    QarnLogCurrentException(__FILE__, __LINE__);
  }
}
