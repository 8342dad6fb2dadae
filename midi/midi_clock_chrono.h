#pragma once
// Period measurement of the MIDI clock: timestamps every clock, learns the average
// error of the actual clock periods against the expected ones, and corrects the next
// period by it, so a timer that fires late keeps the tempo on average.
//
// Learning: the first measured error is taken whole as the periodic error; later
// errors enter a window of the last 20, and once more than 20 have entered, the
// next correction adds the window's mean to the periodic error and empties the
// window. A correction that would make a period negative resets the learning.
//
// Statistics (StopOverhead, StopTotal, ReportClockTime) feed a report that a thread
// of its own sends as the MIDI-clock debug message every `reportInterval` samples.
//
// Threads: every public operation takes the chrono's lock and allocates nothing, so
// the clock step may call them.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class MidiClockChrono {
 public:
  // Monotonic nanoseconds; the steady clock unless a test's timer supplies them.
  using NowFunction = std::function<std::chrono::nanoseconds()>;
  static constexpr int kWindowSize = 20;

  explicit MidiClockChrono(uint32_t reportInterval, NowFunction now = {});
  ~MidiClockChrono();
  MidiClockChrono(const MidiClockChrono&) = delete;
  MidiClockChrono& operator=(const MidiClockChrono&) = delete;

  // Measures the period that has just ended (against the expected period given at the
  // previous Start) and starts timing the next one.
  void Start(double expectedSeconds);
  double GetSecondsSinceStart();
  // When the current period began (the last Start).
  std::chrono::nanoseconds GetStartTime();
  double CorrectClockPeriodForAverageError(double seconds);
  void ResetErrorCorrection();

  void StopOverhead();
  void StopTotal();
  void ReportClockTime(double seconds);

  // The correction subtracted from every period, and the mean of the error window.
  double GetPeriodicError();
  double GetAverageError();

 private:
  void RunLoop_();
  void AddTotalNanoSeconds_(uint64_t nanoseconds);
  double GetAverageError_() const;
  void ReportPeriodicError_(double expected, double actual);
  void ResetPeriodicErrors_();
  void ResetErrorCorrection_();
  std::chrono::nanoseconds Now_() const;

  const NowFunction m_now;
  std::mutex m_mutex;
  const uint32_t m_reportInterval;
  uint32_t m_sampleCount = 0;
  uint64_t m_overheadNanoSeconds = 0;
  uint64_t m_totalNanoSeconds = 0;
  uint32_t m_reportedClockTimeCount = 0;
  double m_reportedClockTimeSum = 0.0;
  std::chrono::nanoseconds m_startTime{0};
  bool m_reportRequested = false;
  bool m_reportRunning = true;
  std::condition_variable m_reportCondition;
  // Fixed storage, so pushing an error never allocates: the oldest entry is
  // overwritten, which is the window's push-back-and-drop-front.
  std::array<double, kWindowSize> m_window{};
  int m_windowNext = 0;
  int m_windowSampleCount = 0;
  bool m_hasInitialError = false;
  double m_periodicError = 0.0;
  double m_expectedPeriod = 0.0;
  std::thread m_reportThread;
};
