#pragma once
// The timeline's view unit. A quarter note is 19.2 units wide (25 ticks a unit at 480
// ticks a quarter) whatever the song's resolution, so every song is drawn at the same
// width per quarter and its bar numbers thin out alike. TimelineView.qml's unitsOf and
// tickOf do the same sums in the same order, so the view and the controllers agree on
// the unit of every tick.

#include <cmath>
#include <cstdint>

namespace qarn::qt {

// Ticks of one view unit for a song of `ticksPerQuarter`; a song without a resolution
// is drawn as one at 480.
inline double TicksPerUnit(unsigned ticksPerQuarter) {
  return (ticksPerQuarter == 0 ? 480u : ticksPerQuarter) * 25.0 / 480.0;
}

// Where a unit holds a fraction of a tick a quotient of two doubles may fall a hair
// short of a whole unit it reaches exactly; this much more lands it there, and is far
// below the smallest step between two ticks' quotients.
inline constexpr double kUnitSlack = 1e-9;

// The unit a tick lies in.
inline int UnitsOfTick(uint32_t tick, double ticksPerUnit) {
  return static_cast<int>(std::floor(tick / ticksPerUnit + kUnitSlack));
}

// The first whole tick of a unit (0 and below for units before the song).
inline int64_t FirstTickOfUnit(int64_t units, double ticksPerUnit) {
  return static_cast<int64_t>(std::ceil(static_cast<double>(units) * ticksPerUnit - kUnitSlack));
}

}  // namespace qarn::qt
