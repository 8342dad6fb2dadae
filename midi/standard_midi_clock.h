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
// are replayed by the next ArmPlayback, and so does a caesura (the fill that primes the
// ring before an arm may reach one): the arm takes it when it lies ahead of where it
// arms. A move while unarmed (SetTickIndex) drops what was queued. While armed, a change waits until the clock's
// tick index equals its valid-at tick exactly; a tick the clock's grid never hits is
// never applied and is dropped at the next arm or disarm. A change valid at the tick
// the clock stands on applies at once: that tick's step has already looked.
//
// The output fills its buffers some clocks ahead, so the changes come in the tick
// positions of the fill, which a relocation (a seek, a loop, a cut) makes differ from
// the clock's until the clock reaches it. The pending changes are therefore kept in
// segments: the clock's own, ended by its pending relocation, then one per further
// relocation, each starting at the previous relocation's target. A change, a
// relocation or a caesura always belongs to the last segment (where the fill is), so
// a second seek before the clock has reached the first, or a tempo change just after
// a seek back, waits for the clock to get there instead of being taken as late. A
// relocation is taken at the first clock at or past its valid-at tick (a jump met
// within a clock, off the grid, is not skipped). One that is late all the same (its
// valid-at tick already behind the last segment) applies at once and replaces
// everything pending: dropping it would leave the clock in other ticks than the fill
// for the rest of the run.
//
// Warning lines are written after the clock lock is released, so a clock step never
// waits for standard output.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "midi/clock_state.h"
#include "midi/midi_clock.h"

class StandardMidiClock : public MidiClock {
 public:
  StandardMidiClock() = default;
  ~StandardMidiClock() override = default;

  void SetClockGrid(ClockGrid clockGrid) override;
  void SetClocksPerClick(int32_t clocksPerClick, uint32_t validAt) override;
  void SetClockTime(double secondsPerClock, uint32_t validAt) override;
  void SetTickIndex(uint32_t tickIndex, int32_t clockNumber, ClockGrid clockGrid, int32_t clocksPerClick,
                    double clockTime, uint32_t validAt) override;
  void SetCaesura(uint32_t caesuraTickIndex, double clockTime, int32_t clocksPerClick) override;
  void ArmPlayback(ClockGrid clockGrid, int32_t clocksPerClick, double clockTime, uint32_t tickIndex,
                   int32_t clockNumber) override;
  void DisarmPlayback() override;
  // Starts clocking.
  void ContinuousMode() override;
  // Not offered by this clock: std::logic_error.
  void ConductBeat() override;
  void SetConductorClickTimerCallback(void (*callback)(void*), void* context) override;
  void SetDownbeatTimerCallback(void (*callback)(void*), void* context) override;
  bool GetPlaybackIsArmed() override;
  void RescaleClockTimes(const std::function<double(uint32_t tickIndex)>& factorAt) override;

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
  // The clock has reached `tickIndex`: takes the relocation it has reached or passed
  // (a jump from a tick off the clock's grid is never skipped), then whatever waits
  // at the target in the next segment, then the changes due here or passed since the
  // last clock. Clock lock held.
  void ApplyPendingAt_(uint32_t tickIndex);
  // The relocation applies now, and nothing pending for earlier positions stays.
  void RelocateNow_(const ClockState& relocation);
  void ClearPending_();

  // The stretch of the fill's tick positions after a pending relocation.
  struct Segment {
    uint32_t relocateAt = 0;  // the valid-at tick, in the segment before
    ClockState relocation;    // every field; its tick index starts this segment
    std::map<uint32_t, ClockState> changes;
  };

  // The changes of the segment the clock is in.
  std::map<uint32_t, ClockState> m_pendingChanges;
  // The segments after it, in the order the clock will enter them.
  std::deque<Segment> m_laterSegments;
  bool m_armed = false;
  ClockState m_clockState;
  bool m_hasPendingCaesura = false;
  uint32_t m_caesuraTickIndex = 0;
  size_t m_caesuraSegment = 0;  // 0: the clock's own, k: m_laterSegments[k - 1]
  std::vector<std::pair<int32_t, uint32_t>> m_queuedClocksPerClick;
  std::vector<std::pair<double, uint32_t>> m_queuedClockTimes;
  std::optional<uint32_t> m_queuedCaesura;
  // While ArmPlayback replays the queues under the clock lock, late changes wait here.
  bool m_replaying = false;
  std::vector<LateChange> m_lateDuringReplay;
};
