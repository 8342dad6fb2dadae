/*
 * Keeps a clock position and speed behind one lock, with a set-flag beside each value. Setters and
 * assignment raise flags, and assignment reads the source's flags to decide what to merge.
 * Advancing and the tempo calculation work on the values alone, whatever the flags say. Each call
 * locks separately, so two getters in a row may straddle another thread's change; copy the object
 * to read a consistent set.
 */
#include "midi/clock_state.h"

ClockState::ClockState(uint32_t tickIndex, int32_t clockNumber, ClockGrid clockGrid, int32_t clocksPerClick,
                       double clockTime)
    : m_tickIndex(tickIndex),
      m_clockNumber(clockNumber),
      m_clockGrid(clockGrid),
      m_clocksPerClick(clocksPerClick),
      m_clockTime(clockTime),
      m_hasTickIndex(true),
      m_hasClockNumber(true),
      m_hasClockGrid(true),
      m_hasClocksPerClick(true),
      m_hasClockTime(true) {}

// Only the source is locked, as no other thread can know the object under construction yet. Unlike
// assignment, this also takes over unset fields and clear flags, so a copied partial change stays
// partial.
ClockState::ClockState(const ClockState& other) {
  std::scoped_lock lock(other.m_mutex);
  m_tickIndex = other.m_tickIndex;
  m_clockNumber = other.m_clockNumber;
  m_clockGrid = other.m_clockGrid;
  m_clocksPerClick = other.m_clocksPerClick;
  m_clockTime = other.m_clockTime;
  m_hasTickIndex = other.m_hasTickIndex;
  m_hasClockNumber = other.m_hasClockNumber;
  m_hasClockGrid = other.m_hasClockGrid;
  m_hasClocksPerClick = other.m_hasClocksPerClick;
  m_hasClockTime = other.m_hasClockTime;
}

// Merges rather than replaces. If the source has only its clock time set, the target's tick index,
// grid and other values survive, and flags already set here stay set.
ClockState& ClockState::operator=(const ClockState& other) {
  // Assigning a state to itself changes nothing; skipping it also keeps the pair
  // lock below from being asked to take one mutex twice.
  if (this == &other) {
    return *this;
  }
  std::scoped_lock lock(m_mutex, other.m_mutex);
  if (other.m_hasTickIndex) {
    m_tickIndex = other.m_tickIndex;
    m_hasTickIndex = true;
  }
  if (other.m_hasClockNumber) {
    m_clockNumber = other.m_clockNumber;
    m_hasClockNumber = true;
  }
  if (other.m_hasClockGrid) {
    m_clockGrid = other.m_clockGrid;
    m_hasClockGrid = true;
  }
  if (other.m_hasClocksPerClick) {
    m_clocksPerClick = other.m_clocksPerClick;
    m_hasClocksPerClick = true;
  }
  if (other.m_hasClockTime) {
    m_clockTime = other.m_clockTime;
    m_hasClockTime = true;
  }
  return *this;
}

// An unset field reads as its default, 0 here, which looks the same as a real 0; HasTickIndex
// tells them apart.
uint32_t ClockState::GetTickIndex() const {
  std::scoped_lock lock(m_mutex);
  return m_tickIndex;
}

int32_t ClockState::GetClockNumber() const {
  std::scoped_lock lock(m_mutex);
  return m_clockNumber;
}

ClockGrid ClockState::GetClockGrid() const {
  std::scoped_lock lock(m_mutex);
  return m_clockGrid;
}

int32_t ClockState::GetClocksPerClick() const {
  std::scoped_lock lock(m_mutex);
  return m_clocksPerClick;
}

double ClockState::GetClockTime() const {
  std::scoped_lock lock(m_mutex);
  return m_clockTime;
}

// Value and flag change under one lock, so a concurrent assignment from this state can't see one
// without the other.
void ClockState::SetTickIndex(uint32_t tickIndex) {
  std::scoped_lock lock(m_mutex);
  m_tickIndex = tickIndex;
  m_hasTickIndex = true;
}

void ClockState::SetClockNumber(int32_t clockNumber) {
  std::scoped_lock lock(m_mutex);
  m_clockNumber = clockNumber;
  m_hasClockNumber = true;
}

void ClockState::SetClockGrid(ClockGrid clockGrid) {
  std::scoped_lock lock(m_mutex);
  m_clockGrid = clockGrid;
  m_hasClockGrid = true;
}

void ClockState::SetClocksPerClick(int32_t clocksPerClick) {
  std::scoped_lock lock(m_mutex);
  m_clocksPerClick = clocksPerClick;
  m_hasClocksPerClick = true;
}

void ClockState::SetClockTime(double clockTime) {
  std::scoped_lock lock(m_mutex);
  m_clockTime = clockTime;
  m_hasClockTime = true;
}

void ClockState::AdvanceClock() {
  std::scoped_lock lock(m_mutex);
  ++m_clockNumber;
  // With 24 clocks per click, 23 steps to 24 and wraps to 0. Using >= also catches a number left
  // above the limit after clocks per click was lowered.
  if (m_clockNumber >= m_clocksPerClick) {
    m_clockNumber = 0;
  }
  // Moved under the same lock as the clock number, so no reader's copy has one advanced without
  // the other.
  m_tickIndex = m_clockGrid.OneClockAfter(m_tickIndex);
}

double ClockState::GetBeatsPerMinute() const {
  std::scoped_lock lock(m_mutex);
  // For example, 24 clocks per click at 1/48 second each make a click of 0.5 seconds, giving 120.
  return 60.0 / (static_cast<double>(m_clocksPerClick) * m_clockTime);
}

bool ClockState::HasTickIndex() const {
  std::scoped_lock lock(m_mutex);
  return m_hasTickIndex;
}

bool ClockState::HasClockNumber() const {
  std::scoped_lock lock(m_mutex);
  return m_hasClockNumber;
}

bool ClockState::HasClockGrid() const {
  std::scoped_lock lock(m_mutex);
  return m_hasClockGrid;
}

bool ClockState::HasClocksPerClick() const {
  std::scoped_lock lock(m_mutex);
  return m_hasClocksPerClick;
}

bool ClockState::HasClockTime() const {
  std::scoped_lock lock(m_mutex);
  return m_hasClockTime;
}
