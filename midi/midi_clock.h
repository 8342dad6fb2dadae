#pragma once
// The MIDI clock as the rest of the system holds it: once per MIDI clock (24 per
// quarter note at the tempo in force) it calls the clock callback, which sends one
// prepared output buffer. Tempo and click changes are handed in ahead of time with
// the tick at which they take effect.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/clock_grid.h"

class MidiClock {
 public:
  // Receives the clicks per minute of the clock that has just elapsed.
  using MidiClockCallback = std::function<void(double clicksPerMinute)>;

  MidiClock() = default;
  MidiClock(const MidiClock&) = delete;
  MidiClock& operator=(const MidiClock&) = delete;
  virtual ~MidiClock() = default;

  // Replaces the callback; callable at any time, also while the clock runs. A step
  // already running finishes with the previous callback, which is released after it.
  void SetMidiClockCallback(MidiClockCallback callback);
  // Calls the callback with no lock held; std::bad_function_call when none is
  // installed. Neither allocates nor waits longer than a replacement's pointer swap.
  void DoMidiClockCallback(double clicksPerMinute);

  // Takes effect at once, armed or not.
  virtual void SetClockGrid(ClockGrid clockGrid) = 0;
  // Takes effect when the clock's tick index reaches validAt (0: at once).
  virtual void SetClocksPerClick(int32_t clocksPerClick, uint32_t validAt) = 0;
  virtual void SetClockTime(double secondsPerClock, uint32_t validAt) = 0;
  // Relocates the clock when its tick index reaches validAt (0: at once).
  virtual void SetTickIndex(uint32_t tickIndex, int32_t clockNumber, ClockGrid clockGrid, int32_t clocksPerClick,
                            double clockTime, uint32_t validAt) = 0;
  // Stops the clock when its tick index reaches the caesura tick. The clock time
  // and clocks per click are the resume values; they do not change the clock.
  virtual void SetCaesura(uint32_t caesuraTickIndex, double clockTime, int32_t clocksPerClick) = 0;
  virtual void ArmPlayback(ClockGrid clockGrid, int32_t clocksPerClick, double clockTime, uint32_t tickIndex,
                           int32_t clockNumber) = 0;
  virtual void DisarmPlayback() = 0;
  virtual void ContinuousMode() = 0;
  virtual void ConductBeat() = 0;
  virtual void SetConductorClickTimerCallback(void (*callback)(void*), void* context) = 0;
  virtual void SetDownbeatTimerCallback(void (*callback)(void*), void* context) = 0;
  virtual bool GetPlaybackIsArmed() = 0;
  // A new tempo scale while playing: multiplies the current clock time and every
  // clock time handed in but not yet applied by factorAt(t), t being the tick at
  // which that clock time is in force (a relocation's own tick). Runs factorAt under
  // the clock lock, so it must take no lock of its own.
  virtual void RescaleClockTimes(const std::function<double(uint32_t tickIndex)>& factorAt) = 0;

 protected:
  // Recursive: arming replays queued changes through the virtual setters, which
  // take it again.
  std::recursive_mutex m_clockLock;

 private:
  // Guards only the pointer: the callback runs on a copy of it, outside the lock.
  std::mutex m_callbackMutex;
  std::shared_ptr<const MidiClockCallback> m_midiClockCallback;
};
