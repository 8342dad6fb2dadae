#pragma once
// The platform-independent MIDI clock: it keeps the clock state, accepts tempo and
// click changes that take effect at a given tick, stops at a pending caesura, and
// leaves only the timer to a platform subclass.
//
// Threads: AdvanceClock runs on the timer's thread; everything else comes from the
// player threads. The clock lock (taken first) guards the armed flag, the pending
// changes, the caesura and the queues; the current state has its own lock.
//
// While unarmed, clocks-per-click and clock-time changes queue up in call order and
// are replayed by the next ArmPlayback. While armed, a change waits in the pending
// map until the clock's tick index equals its valid-at tick exactly; a tick the
// clock's grid never hits is never applied and is dropped at the next arm or disarm.
//
// Warning lines are written after the clock lock is released, so a clock step never
// waits for standard output.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "midi/clock_state.h"
#include "midi/midi_clock.h"

class StandardMidiClock : public MidiClock {
 public:
  StandardMidiClock() = default;
  ~StandardMidiClock() override = default;

  void SetTicksPerClock(uint32_t ticksPerClock) override;
  void SetClocksPerClick(int32_t clocksPerClick, uint32_t validAt) override;
  void SetClockTime(double secondsPerClock, uint32_t validAt) override;
  void SetTickIndex(uint32_t tickIndex, int32_t clockNumber, uint32_t ticksPerClock, int32_t clocksPerClick,
                    double clockTime, uint32_t validAt) override;
  void SetCaesura(uint32_t caesuraTickIndex, double clockTime, int32_t clocksPerClick) override;
  void ArmPlayback(uint32_t ticksPerClock, int32_t clocksPerClick, double clockTime, uint32_t tickIndex,
                   int32_t clockNumber) override;
  void DisarmPlayback() override;
  // Starts clocking.
  void ContinuousMode() override;
  // Not offered by this clock: std::logic_error.
  void ConductBeat() override;
  void SetConductorClickTimerCallback(void (*callback)(void*), void* context) override;
  void SetDownbeatTimerCallback(void (*callback)(void*), void* context) override;
  bool GetPlaybackIsArmed() override;

  // A copy of the current state, taken under its lock.
  ClockState GetClockState() const;

 protected:
  // Schedules the next clock step in the given number of seconds.
  virtual void SetClockTimer(double secondsUntilNextClock) = 0;
  // Begins clocking: the platform runs AdvanceClock once now and then whenever the
  // timer set by SetClockTimer fires.
  virtual void StartClock() = 0;

  // One MIDI clock step, called by the platform subclass on its timer thread. Calls
  // the clock callback with the clicks per minute of the clock that has just
  // elapsed, moves on one clock, applies a change valid at the new tick and
  // schedules the next step. False when the clock stops: unarmed, or the pending
  // caesura reached (the clock then stays armed until started again).
  bool AdvanceClock();

 private:
  // A change that came too late, to be warned about once the clock lock is released.
  struct LateChange {
    const char* name = nullptr;  // nullptr: none
    uint32_t validAt = 0;
    uint32_t tickIndex = 0;
  };
  // Applies or defers one field change under the change rule; the caller holds the
  // clock lock. `name` opens the warning line of a late change.
  template <typename Apply>
  LateChange ApplyChange_(const char* name, uint32_t validAt, Apply apply);
  // Writes the warning now, or keeps it for ArmPlayback when it replays.
  void WarnOrKeep_(const LateChange& late);

  std::map<uint32_t, ClockState> m_pendingChanges;
  bool m_armed = false;
  ClockState m_clockState;
  bool m_hasPendingCaesura = false;
  uint32_t m_caesuraTickIndex = 0;
  std::vector<std::pair<int32_t, uint32_t>> m_queuedClocksPerClick;
  std::vector<std::pair<double, uint32_t>> m_queuedClockTimes;
  // While ArmPlayback replays the queues under the clock lock, late changes wait here.
  bool m_replaying = false;
  std::vector<LateChange> m_lateDuringReplay;
};
