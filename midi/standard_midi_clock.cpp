#include "midi/standard_midi_clock.h"

#include <stdexcept>

#include "kit/cout_buffer.h"

namespace {

void WarnLate(const char* what, uint32_t validAt, uint32_t tickIndex) {
  kit::CoutBuffer out;
  out << "WARNING: " << what << " ignored. "
      << "validAt=" << validAt << ", tickIndex=" << tickIndex << kit::endl;
}

}  // namespace

template <typename Apply>
StandardMidiClock::LateChange StandardMidiClock::ApplyChange_(const char* name, uint32_t validAt, Apply apply) {
  if (validAt == 0) {
    apply(m_clockState);
    return {};
  }
  const uint32_t tickIndex = m_clockState.GetTickIndex();
  if (!m_laterSegments.empty()) {
    Segment& last = m_laterSegments.back();
    if (validAt < last.relocation.GetTickIndex())
      return {name, validAt, tickIndex};
    apply(last.changes[validAt]);
    return {};
  }
  if (validAt < tickIndex) {
    return {name, validAt, tickIndex};
  }
  if (validAt == tickIndex) {
    apply(m_clockState);
    return {};
  }
  // Other fields of an entry already waiting at this tick stay.
  apply(m_pendingChanges[validAt]);
  return {};
}

void StandardMidiClock::WarnOrKeep_(const LateChange& late) {
  if (late.name == nullptr)
    return;
  {
    std::scoped_lock lock(m_clockLock);
    if (m_replaying) {
      m_lateDuringReplay.push_back(late);
      return;
    }
  }
  WarnLate(late.name, late.validAt, late.tickIndex);
}

void StandardMidiClock::SetClockGrid(ClockGrid clockGrid) {
  std::scoped_lock lock(m_clockLock);
  m_clockState.SetClockGrid(clockGrid);
}

void StandardMidiClock::SetClocksPerClick(int32_t clocksPerClick, uint32_t validAt) {
  LateChange late;
  {
    std::scoped_lock lock(m_clockLock);
    if (!m_armed) {
      m_queuedClocksPerClick.emplace_back(clocksPerClick, validAt);
      return;
    }
    late = ApplyChange_("SetClocksPerClick", validAt,
                        [clocksPerClick](ClockState& s) { s.SetClocksPerClick(clocksPerClick); });
  }
  WarnOrKeep_(late);
}

void StandardMidiClock::SetClockTime(double secondsPerClock, uint32_t validAt) {
  LateChange late;
  {
    std::scoped_lock lock(m_clockLock);
    if (!m_armed) {
      m_queuedClockTimes.emplace_back(secondsPerClock, validAt);
      return;
    }
    late = ApplyChange_("SetClockTime", validAt, [secondsPerClock](ClockState& s) { s.SetClockTime(secondsPerClock); });
  }
  WarnOrKeep_(late);
}

void StandardMidiClock::SetTickIndex(uint32_t tickIndex, int32_t clockNumber, ClockGrid clockGrid,
                                     int32_t clocksPerClick, double clockTime, uint32_t validAt) {
  uint32_t current = 0;
  {
    std::scoped_lock lock(m_clockLock);
    if (!m_armed) {
      // The position comes with the next ArmPlayback; changes queued for the old
      // position no longer apply.
      m_queuedClocksPerClick.clear();
      m_queuedClockTimes.clear();
      m_queuedCaesura.reset();
      return;
    }
    const ClockState relocation(tickIndex, clockNumber, clockGrid, clocksPerClick, clockTime);
    current = m_clockState.GetTickIndex();
    if (validAt == 0 || (m_laterSegments.empty() && validAt == current)) {
      RelocateNow_(relocation);
      return;
    }
    // The last segment, the fill's: the clock's own while no relocation is pending.
    const uint32_t from = m_laterSegments.empty() ? current + 1 : m_laterSegments.back().relocation.GetTickIndex();
    if (validAt >= from) {
      // What comes after it belongs to the segment it opens.
      m_laterSegments.push_back(Segment{validAt, relocation, {}});
      return;
    }
    RelocateNow_(relocation);
  }
  kit::CoutBuffer out;
  out << "WARNING: SetTickIndex late, applied at once. "
      << "validAt=" << validAt << ", tickIndex=" << current << kit::endl;
}

void StandardMidiClock::SetCaesura(uint32_t caesuraTickIndex, double /*clockTime*/, int32_t /*clocksPerClick*/) {
  uint32_t current = 0;
  {
    std::scoped_lock lock(m_clockLock);
    if (!m_armed) {
      // Reached while the ring is primed: the arm that follows takes it.
      m_queuedCaesura = caesuraTickIndex;
      return;
    }
    current = m_clockState.GetTickIndex();
    // Like a change, the caesura belongs to the last segment.
    const uint32_t after = m_laterSegments.empty() ? current : m_laterSegments.back().relocation.GetTickIndex();
    if (caesuraTickIndex > after) {
      m_hasPendingCaesura = true;
      m_caesuraTickIndex = caesuraTickIndex;
      m_caesuraSegment = m_laterSegments.size();
      return;
    }
  }
  kit::CoutBuffer out;
  out << "WARNING: Ignored caesura. caesuraTickIndex = " << caesuraTickIndex
      << ", clockState_.GetTickIndex() = " << current << kit::endl;
}

void StandardMidiClock::ArmPlayback(ClockGrid clockGrid, int32_t clocksPerClick, double clockTime,
                                    uint32_t tickIndex, int32_t clockNumber) {
  std::vector<LateChange> late;
  {
    std::scoped_lock lock(m_clockLock);
    m_clockState = ClockState(tickIndex, clockNumber, clockGrid, clocksPerClick, clockTime);
    ClearPending_();
    m_armed = true;
    // Now armed, the replay follows the change rule: valid-at 0 applies at once, a
    // later tick waits in the pending map, an earlier one is warned about.
    m_replaying = true;
    struct EndReplay {
      bool& replaying;
      ~EndReplay() { replaying = false; }
    } endReplay{m_replaying};
    auto clocksPerClickQueue = std::move(m_queuedClocksPerClick);
    m_queuedClocksPerClick.clear();
    for (const auto& [value, validAt] : clocksPerClickQueue) {
      SetClocksPerClick(value, validAt);
    }
    auto clockTimeQueue = std::move(m_queuedClockTimes);
    m_queuedClockTimes.clear();
    for (const auto& [value, validAt] : clockTimeQueue) {
      SetClockTime(value, validAt);
    }
    late.swap(m_lateDuringReplay);
    if (m_queuedCaesura && *m_queuedCaesura > tickIndex) {
      m_hasPendingCaesura = true;
      m_caesuraTickIndex = *m_queuedCaesura;
      m_caesuraSegment = 0;
    }
    m_queuedCaesura.reset();
  }
  for (const LateChange& change : late) {
    WarnLate(change.name, change.validAt, change.tickIndex);
  }
}

void StandardMidiClock::DisarmPlayback() {
  std::scoped_lock lock(m_clockLock);
  m_armed = false;
  ClearPending_();
  m_queuedCaesura.reset();
  m_queuedClocksPerClick.clear();
  m_queuedClockTimes.clear();
}

void StandardMidiClock::ContinuousMode() { StartClock(); }

void StandardMidiClock::ConductBeat() { throw std::logic_error("Not implemented"); }

void StandardMidiClock::SetConductorClickTimerCallback(void (*)(void*), void*) {
  throw std::logic_error("Not implemented.");
}

void StandardMidiClock::SetDownbeatTimerCallback(void (*)(void*), void*) { throw std::logic_error("Not implemented."); }

bool StandardMidiClock::GetPlaybackIsArmed() {
  std::scoped_lock lock(m_clockLock);
  return m_armed;
}

ClockState StandardMidiClock::GetClockState() const { return m_clockState; }

void StandardMidiClock::RescaleClockTimes(const std::function<double(uint32_t tickIndex)>& factorAt) {
  std::scoped_lock lock(m_clockLock);
  const auto rescale = [&factorAt](ClockState& state, uint32_t inForceAt) {
    if (state.HasClockTime())
      state.SetClockTime(state.GetClockTime() * factorAt(inForceAt));
  };
  const uint32_t current = m_clockState.GetTickIndex();
  rescale(m_clockState, current);
  const auto rescaleSegment = [&rescale](std::map<uint32_t, ClockState>& changes) {
    for (auto& [validAt, change] : changes)
      rescale(change, validAt);
  };
  rescaleSegment(m_pendingChanges);
  for (Segment& segment : m_laterSegments) {
    rescale(segment.relocation, segment.relocation.GetTickIndex());
    rescaleSegment(segment.changes);
  }
  for (auto& [clockTime, validAt] : m_queuedClockTimes)
    clockTime *= factorAt(validAt == 0 ? current : validAt);
}

void StandardMidiClock::ClearPending_() {
  m_pendingChanges.clear();
  m_laterSegments.clear();
  m_hasPendingCaesura = false;
}

void StandardMidiClock::RelocateNow_(const ClockState& relocation) {
  m_clockState = relocation;
  ClearPending_();
}

void StandardMidiClock::ApplyPendingAt_(uint32_t tickIndex) {
  // Each relocation taken drops a segment, so this ends.
  while (!m_laterSegments.empty() && m_laterSegments.front().relocateAt <= tickIndex) {
    // What is left of the clock's own segment lies behind the relocation.
    Segment& next = m_laterSegments.front();
    m_clockState = next.relocation;
    m_pendingChanges = std::move(next.changes);
    m_laterSegments.pop_front();
    if (m_hasPendingCaesura) {
      // A caesura of the segment left is never reached.
      if (m_caesuraSegment == 0)
        m_hasPendingCaesura = false;
      else
        --m_caesuraSegment;
    }
    tickIndex = m_clockState.GetTickIndex();
  }
  // The changes due here, and those due between the last clock and this one (the fill
  // stops at control points off the clock's grid), in tick order.
  while (!m_pendingChanges.empty() && m_pendingChanges.begin()->first <= tickIndex) {
    m_clockState = m_pendingChanges.begin()->second;
    m_pendingChanges.erase(m_pendingChanges.begin());
  }
}

bool StandardMidiClock::AdvanceClock() {
  if (!GetPlaybackIsArmed()) {
    return false;
  }
  // No lock is held here, so the callback may call back into the clock.
  DoMidiClockCallback(m_clockState.GetBeatsPerMinute());
  m_clockState.AdvanceClock();

  double nextClockTime = 0.0;
  {
    std::scoped_lock lock(m_clockLock);
    const uint32_t tickIndex = m_clockState.GetTickIndex();
    const bool caesura = m_hasPendingCaesura && m_caesuraSegment == 0 && m_caesuraTickIndex == tickIndex;
    ApplyPendingAt_(tickIndex);
    if (caesura) {
      m_hasPendingCaesura = false;
      return false;
    }
    // Read after the change above, so a change valid at this tick already sets
    // the period of the next clock.
    nextClockTime = m_clockState.GetClockTime();
  }
  SetClockTimer(nextClockTime);
  return true;
}
