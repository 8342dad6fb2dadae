#pragma once
// The platform clock behind StandardMidiClock: one one-shot timer per MIDI clock on
// absolute monotonic deadlines, each period shortened by the timing error that the
// period measurement (MidiClockChrono) has learned, so the clock keeps the tempo on
// average.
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
// the step with no clock lock held.
//
// Destruction stops the clock thread, cancels the pending timer and waits for a step
// in progress, so no timer fires into a destroyed clock. It must not run inside the
// clock callback, and the caller must not hold a lock that the callback takes.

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
  // Schedules the next step at the current period's start plus the corrected period.
  // A timer that refuses the request throws QarnMidiError (logged "[ERROR] ...").
  void SetClockTimer(double secondsUntilNextClock) override;
  // Wakes the clock thread for a new run; returns at once.
  void StartClock() override;

 private:
  void RunLoop_();
  void BeginRun_();
  void EndPeriod_();

  std::unique_ptr<qarn::mme::ThreadTimer> m_ownTimer;
  qarn::mme::Timer& m_timer;
  MidiClockChrono m_chrono;

  // The clock thread's start requests.
  std::mutex m_startMutex;
  std::condition_variable m_startCondition;
  bool m_startRequested = false;
  bool m_running = true;

  // Serialises steps; guards m_stepRun and m_periodBegun.
  std::mutex m_stepMutex;
  uint64_t m_stepRun = 0;  // the run of the step in progress
  bool m_periodBegun = false;

  // The timer chain: which run is current, its pending request and the steps running.
  std::mutex m_timerMutex;
  std::condition_variable m_stepsIdle;
  uint64_t m_run = 0;
  qarn::mme::TimerId m_timerId = 0;
  int m_stepsRunning = 0;
  bool m_stopping = false;

  std::thread m_thread;
};
