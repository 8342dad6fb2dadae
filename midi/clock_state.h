#pragma once
// The state of the MIDI clock: where it is (tick index, clock within the click) and
// how fast it goes (the clock grid of the song's ticks, clocks per click, seconds per
// clock).
//
// Each field has a set-flag, so a ClockState also serves as a partial change:
// assigning one ClockState to another copies only the fields set in the source and
// leaves the target's other fields alone. Every operation holds the state's own
// lock; assignment takes both locks together, so two threads assigning in opposite
// directions cannot deadlock.

#include <cstdint>
#include <mutex>

#include "core/clock_grid.h"

class ClockState {
 public:
  // Every value 0, every flag clear: an empty change.
  ClockState() = default;
  // Every flag set.
  ClockState(uint32_t tickIndex, int32_t clockNumber, ClockGrid clockGrid, int32_t clocksPerClick, double clockTime);
  // A copy takes every value and flag of the source.
  ClockState(const ClockState& other);
  // Copies the fields whose flag is set in the source and sets the same flags here.
  ClockState& operator=(const ClockState& other);

  uint32_t GetTickIndex() const;
  int32_t GetClockNumber() const;
  ClockGrid GetClockGrid() const;
  int32_t GetClocksPerClick() const;
  // Seconds per MIDI clock.
  double GetClockTime() const;

  void SetTickIndex(uint32_t tickIndex);
  void SetClockNumber(int32_t clockNumber);
  void SetClockGrid(ClockGrid clockGrid);
  void SetClocksPerClick(int32_t clocksPerClick);
  void SetClockTime(double clockTime);

  // One MIDI clock on: the clock number wraps to 0 when it reaches clocks per click,
  // and the tick index moves one clock of the grid on.
  void AdvanceClock();
  // Clicks per minute: 60 / (clocks per click x seconds per clock).
  double GetBeatsPerMinute() const;

  // Which fields this state carries, in the order of the getters.
  bool HasTickIndex() const;
  bool HasClockNumber() const;
  bool HasClockGrid() const;
  bool HasClocksPerClick() const;
  bool HasClockTime() const;

 private:
  mutable std::recursive_mutex m_mutex;
  uint32_t m_tickIndex = 0;
  int32_t m_clockNumber = 0;
  ClockGrid m_clockGrid;
  int32_t m_clocksPerClick = 0;
  double m_clockTime = 0.0;
  bool m_hasTickIndex = false;
  bool m_hasClockNumber = false;
  bool m_hasClockGrid = false;
  bool m_hasClocksPerClick = false;
  bool m_hasClockTime = false;
};
