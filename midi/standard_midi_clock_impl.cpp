#include "midi/standard_midi_clock_impl.h"

#include <algorithm>
#include <cmath>

#include "core/qarn_log_exception.h"
#include "kit/cout_buffer.h"
#include "midi/midi_failure.h"
#include "platform/mme/thread_priority.h"

namespace {

constexpr unsigned kTimerResolutionMs = 1;
constexpr uint32_t kChronoReportInterval = 100;
// The shortest wait after a step, however late the next deadline already is.
constexpr std::chrono::nanoseconds kMinimumWait = std::chrono::milliseconds(1);

}  // namespace

StandardMidiClockImpl::StandardMidiClockImpl()
    : m_ownTimer(std::make_unique<qarn::mme::ThreadTimer>()),
      m_timer(*m_ownTimer),
      m_chrono(kChronoReportInterval, [this] { return m_timer.Now(); }) {
  m_thread = std::thread([this] { RunLoop_(); });
}

StandardMidiClockImpl::StandardMidiClockImpl(qarn::mme::Timer& timer)
    : m_timer(timer), m_chrono(kChronoReportInterval, [this] { return m_timer.Now(); }) {
  m_thread = std::thread([this] { RunLoop_(); });
}

StandardMidiClockImpl::~StandardMidiClockImpl() {
  {
    std::scoped_lock lock(m_startMutex);
    m_running = false;
  }
  m_startCondition.notify_all();
  m_thread.join();

  qarn::mme::TimerId pending = 0;
  {
    std::scoped_lock lock(m_timerMutex);
    m_stopping = true;
    pending = m_timerId;
    m_timerId = 0;
  }
  // Waits when that request's step is running; it then sees m_stopping.
  if (pending != 0)
    m_timer.Cancel(pending);
  {
    std::unique_lock lock(m_timerMutex);
    m_stepsIdle.wait(lock, [this] { return m_stepsRunning == 0; });
  }
  std::scoped_lock lock(m_stepMutex);
  EndPeriod_();
}

void StandardMidiClockImpl::StartClock() {
  {
    std::scoped_lock lock(m_startMutex);
    m_startRequested = true;
  }
  m_startCondition.notify_one();
}

void StandardMidiClockImpl::RunLoop_() {
  qarn::mme::SetCurrentThreadPriority(qarn::mme::ThreadPriority::Highest);
  while (true) {
    {
      std::unique_lock lock(m_startMutex);
      m_startCondition.wait(lock, [this] { return m_startRequested || !m_running; });
      if (!m_running)
        return;
      m_startRequested = false;
    }
    // A failing run is logged and the thread waits for the next start: ending the
    // thread would leave the clock deaf to every later start.
    try {
      BeginRun_();
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
  }
}

void StandardMidiClockImpl::BeginRun_() {
  uint64_t run = 0;
  qarn::mme::TimerId previous = 0;
  {
    std::scoped_lock lock(m_timerMutex);
    run = ++m_run;
    previous = m_timerId;
    m_timerId = 0;
  }
  // The previous run's chain ends here; its step in progress is waited for below.
  if (previous != 0)
    m_timer.Cancel(previous);

  std::scoped_lock step(m_stepMutex);
  m_stepRun = run;
  if (!m_periodBegun) {
    if (m_timer.BeginPeriod(kTimerResolutionMs) == qarn::mme::kNoError) {
      m_periodBegun = true;
    } else {
      kit::CoutBuffer out;
      out << "timeBeginPeriod(1) failed." << kit::endl;
    }
  }
  m_chrono.ResetErrorCorrection();
  // The run's chain starts now: its first clock is this step.
  m_deadline = m_timer.Now();
  m_deadlineFraction = 0.0;
  m_period = std::chrono::nanoseconds(0);
  DoTimerCallback();
}

void StandardMidiClockImpl::DoTimerCallbackFromThread(uint64_t run) {
  {
    std::scoped_lock lock(m_timerMutex);
    if (m_stopping || run != m_run)
      return;
    m_timerId = 0;
    ++m_stepsRunning;
  }
  struct Finished {
    StandardMidiClockImpl& clock;
    ~Finished() {
      std::scoped_lock lock(clock.m_timerMutex);
      --clock.m_stepsRunning;
      clock.m_stepsIdle.notify_all();
    }
  } finished{*this};

  try {
    std::scoped_lock step(m_stepMutex);
    {
      std::scoped_lock lock(m_timerMutex);
      // Replaced by a new run while waiting for the step lock.
      if (run != m_run)
        return;
    }
    m_stepRun = run;
    ReanchorWhenLate_(m_timer.Now());
    DoTimerCallback();
  } catch (...) {
    QarnLogCurrentException(__FILE__, __LINE__);
  }
}

void StandardMidiClockImpl::DoTimerCallback() {
  // Called with m_stepMutex held.
  bool scheduled = false;
  try {
    m_chrono.Start(GetClockState().GetClockTime());
    scheduled = AdvanceClock();
  } catch (...) {
    EndPeriod_();
    throw;
  }
  if (!scheduled)
    EndPeriod_();
}

void StandardMidiClockImpl::ReanchorWhenLate_(std::chrono::nanoseconds now) {
  // Called with m_stepMutex held. Catching up would mean a burst of clocks.
  if (now - m_deadline > m_period) {
    m_deadline = now;
    m_deadlineFraction = 0.0;
  }
}

void StandardMidiClockImpl::SetClockTimer(double secondsUntilNextClock) {
  // Called with m_stepMutex held, from the step's AdvanceClock.
  const double period = secondsUntilNextClock > 0.0 ? secondsUntilNextClock * 1e9 : 0.0;
  const double exact = m_deadlineFraction + period;
  const double whole = std::floor(exact);
  m_deadlineFraction = exact - whole;
  m_period = std::chrono::nanoseconds(static_cast<int64_t>(whole));
  m_deadline += m_period;
  const auto fireAt = std::max(m_deadline, m_timer.Now() + kMinimumWait);
  {
    std::scoped_lock lock(m_timerMutex);
    if (m_stopping || m_stepRun != m_run)
      return;
    const uint64_t run = m_stepRun;
    m_timerId = m_timer.SetOneShotAt(fireAt, [this, run] { DoTimerCallbackFromThread(run); });
    if (m_timerId != 0)
      return;
  }
  ThrowMidiFailure(__FILE__, __LINE__, "timeSetEvent", "");
}

void StandardMidiClockImpl::EndPeriod_() {
  if (!m_periodBegun)
    return;
  m_periodBegun = false;
  m_timer.EndPeriod(kTimerResolutionMs);
}
