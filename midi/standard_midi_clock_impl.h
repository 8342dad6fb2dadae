#pragma once
// The platform clock behind StandardMidiClock: one one-shot timer per MIDI clock on
// absolute CLOCK_MONOTONIC deadlines that form a chain: each clock's deadline is the
// previous clock's deadline plus the period of the clock state at that step (tempo
// and tempo-scale changes included). A late wake-up therefore delays that one clock
// and never the ones after it, and the tempo holds to the timer's own precision.
//
// A run's chain starts at the run's start (play, continue after a caesura or a
// pause). A wake-up more than one whole period late (a stalled machine, a fill that
// held the clock step) re-anchors the chain at that moment: catching up would send a
// burst of clocks, which a drum machine or a click hears worse than one late beat.
// Whatever the deadline, the timer is never set sooner than 1 ms after a step ends,
// so a late step never re-takes the player lock at once and a Stop waiting for that
// lock gets it.
//
// The period measurement (MidiClockChrono) still times every clock and reports; its
// learned correction is not applied, because a deadline chain has no systematic
// error to correct and the correction of one noisy sample would only become a lasting
// tempo error.
//
// A start (StartClock, or ContinuousMode) wakes the clock thread, which requests a
// 1 ms timer resolution, resets the error learning and runs the first clock step
// itself; the following steps run on the timer's thread until a step's AdvanceClock
// returns false (disarmed, or the pending caesura reached), which ends the run and
// releases the resolution. A start while a run is still going ends that run first,
// so one chain of timers at most paces the clock: two would play at twice the tempo.
//
// Threads: the clock thread, the timer's thread and the player threads that call the
// StandardMidiClock operations. Steps never overlap. The clock callback runs inside
// the step with no clock lock held. The clock's own part of a step allocates nothing
// and logs only on failure.
//
// Destruction stops the clock thread, cancels the pending timer and waits for a step
// in progress, so no timer fires into a destroyed clock. It must not run inside the
// clock callback, and the caller must not hold a lock that the callback takes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "midi/midi_clock_chrono.h"
#include "midi/standard_midi_clock.h"
#include "platform/mme/thread_timer.h"
#include "platform/mme/timer.h"

class StandardMidiClockImpl : public StandardMidiClock {
 public:
  // Paced by a timer thread of its own.
  StandardMidiClockImpl();
  // Paced by `timer`, which must outlive the clock (tests hand a ManualTimer).
  explicit StandardMidiClockImpl(qarn::mme::Timer& timer);
  ~StandardMidiClockImpl() override;

  // One clock step of the current run; the clock thread and the timer call it.
  void DoTimerCallback();
  // The timer's entry: a step of run `run`, ignored once that run has been replaced or
  // the clock is being destroyed. Exceptions are logged here and end the run.
  void DoTimerCallbackFromThread(uint64_t run);

  MidiClockChrono& GetChrono() { return m_chrono; }

 protected:
  // Schedules the next step at the previous deadline plus `secondsUntilNextClock`,
  // and no sooner than 1 ms from now. A timer that refuses the request throws
  // QarnMidiError (logged "[ERROR] ...").
  void SetClockTimer(double secondsUntilNextClock) override;
  // Wakes the clock thread for a new run; returns at once.
  void StartClock() override;

 private:
  void RunLoop_();
  void BeginRun_();
  // Re-anchors the chain at `now` when this step's deadline lies more than a period back.
  void ReanchorWhenLate_(std::chrono::nanoseconds now);
  void EndPeriod_();

  std::unique_ptr<qarn::mme::ThreadTimer> m_ownTimer;
  qarn::mme::Timer& m_timer;
  MidiClockChrono m_chrono;

  // The clock thread's start requests.
  std::mutex m_startMutex;
  std::condition_variable m_startCondition;
  bool m_startRequested = false;
  bool m_running = true;

  // Serialises steps; guards m_stepRun, m_periodBegun and the deadline chain.
  std::mutex m_stepMutex;
  uint64_t m_stepRun = 0;  // the run of the step in progress
  bool m_periodBegun = false;
  // The deadline of the step in progress (timer's clock), the fraction of a
  // nanosecond carried so rounding never accumulates, and the period that led to it.
  std::chrono::nanoseconds m_deadline{0};
  double m_deadlineFraction = 0.0;
  std::chrono::nanoseconds m_period{0};

  // The timer chain: which run is current, its pending request and the steps running.
  std::mutex m_timerMutex;
  std::condition_variable m_stepsIdle;
  uint64_t m_run = 0;
  qarn::mme::TimerId m_timerId = 0;
  int m_stepsRunning = 0;
  bool m_stopping = false;

  std::thread m_thread;
};
