#pragma once
// The MIDI clock's grid on a song's tick axis: 24 clocks a quarter note, clock k
// starting at tick floor(k x ticks per quarter / 24). At a resolution that is a
// multiple of 24 every clock is ticks per quarter / 24 ticks long; at 128, 256, 1024
// and the like the clocks are a tick longer or shorter in turn, so that 24 of them
// make a quarter exactly and the music keeps its tempo.
//
// A tick between two clocks of the grid (a jump to a tick off it) walks on with its
// distance to the clock before it, so at a multiple of 24 one clock on is always
// ticks per clock further.
//
// A plain value: no allocation, no lock, fit for the MIDI clock's own thread.

#include <cstdint>

class ClockGrid {
 public:
  static constexpr uint32_t kClocksPerQuarter = 24;

  // No grid yet: every clock is zero ticks long.
  constexpr ClockGrid() = default;
  constexpr explicit ClockGrid(uint32_t ticksPerQuarter) : m_ticksPerQuarter(ticksPerQuarter) {}

  constexpr uint32_t TicksPerQuarter() const { return m_ticksPerQuarter; }
  // The whole ticks of the shortest clock.
  constexpr uint32_t TicksPerClock() const { return m_ticksPerQuarter / kClocksPerQuarter; }

  // The tick at which clock k of the song starts.
  constexpr uint64_t TickOfClock(uint64_t clock) const { return clock * m_ticksPerQuarter / kClocksPerQuarter; }
  // The last clock that starts at or before the tick.
  constexpr uint64_t ClockAtOrBefore(uint64_t tick) const {
    if (m_ticksPerQuarter == 0)
      return 0;
    // The largest k with k x ticks per quarter < 24 x (tick + 1).
    return (kClocksPerQuarter * (tick + 1) - 1) / m_ticksPerQuarter;
  }
  constexpr bool IsClockTick(uint32_t tick) const { return TickOfClock(ClockAtOrBefore(tick)) == tick; }
  constexpr uint32_t ClockTickAtOrBefore(uint32_t tick) const {
    return static_cast<uint32_t>(TickOfClock(ClockAtOrBefore(tick)));
  }
  constexpr uint32_t ClockTickAtOrAfter(uint32_t tick) const {
    return IsClockTick(tick) ? tick : static_cast<uint32_t>(TickOfClock(ClockAtOrBefore(tick) + 1));
  }

  // The tick the given number of clocks after `from`.
  constexpr uint32_t TickAfterClocks(uint32_t from, uint64_t clocks) const {
    const uint64_t clock = ClockAtOrBefore(from);
    const uint64_t offset = from - TickOfClock(clock);
    return static_cast<uint32_t>(TickOfClock(clock + clocks) + offset);
  }
  constexpr uint32_t OneClockAfter(uint32_t tick) const { return TickAfterClocks(tick, 1); }
  // Whole clocks from `from` on to `to` (0 when `to` lies before `from`): the inverse
  // of TickAfterClocks.
  constexpr uint64_t ClocksBetween(uint32_t from, uint32_t to) const {
    if (to <= from)
      return 0;
    const uint64_t clock = ClockAtOrBefore(from);
    const uint64_t offset = from - TickOfClock(clock);
    return ClockAtOrBefore(to - offset) - clock;
  }

  constexpr bool operator==(const ClockGrid&) const = default;

 private:
  uint32_t m_ticksPerQuarter = 0;
};
