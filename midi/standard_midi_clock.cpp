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
  if (validAt < tickIndex) {
    return {name, validAt, tickIndex};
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

void StandardMidiClock::SetTicksPerClock(uint32_t ticksPerClock) {
  std::scoped_lock lock(m_clockLock);
  m_clockState.SetTicksPerClock(ticksPerClock);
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

void StandardMidiClock::SetTickIndex(uint32_t tickIndex, int32_t clockNumber, uint32_t ticksPerClock,
                                     int32_t clocksPerClick, double clockTime, uint32_t validAt) {
  uint32_t current = 0;
  {
    std::scoped_lock lock(m_clockLock);
    if (!m_armed) {
      // The position comes with the next ArmPlayback; changes queued for the old
      // position no longer apply.
      m_queuedClocksPerClick.clear();
      m_queuedClockTimes.clear();
      return;
    }
    const ClockState relocation(tickIndex, clockNumber, ticksPerClock, clocksPerClick, clockTime);
    if (validAt == 0) {
      m_clockState = relocation;
      return;
    }
    current = m_clockState.GetTickIndex();
    if (validAt >= current) {
      // A fresh entry replaces whatever was waiting at this tick.
      m_pendingChanges.insert_or_assign(validAt, relocation);
      return;
    }
  }
  WarnLate("SetTickIndex", validAt, current);
}

void StandardMidiClock::SetCaesura(uint32_t caesuraTickIndex, double /*clockTime*/, int32_t /*clocksPerClick*/) {
  uint32_t current = 0;
  {
    std::scoped_lock lock(m_clockLock);
    current = m_clockState.GetTickIndex();
    if (caesuraTickIndex > current) {
      m_hasPendingCaesura = true;
      m_caesuraTickIndex = caesuraTickIndex;
      return;
    }
  }
  kit::CoutBuffer out;
  out << "WARNING: Ignored caesura. caesuraTickIndex = " << caesuraTickIndex
      << ", clockState_.GetTickIndex() = " << current << kit::endl;
}

void StandardMidiClock::ArmPlayback(uint32_t ticksPerClock, int32_t clocksPerClick, double clockTime,
                                    uint32_t tickIndex, int32_t clockNumber) {
  std::vector<LateChange> late;
  {
    std::scoped_lock lock(m_clockLock);
    m_clockState = ClockState(tickIndex, clockNumber, ticksPerClock, clocksPerClick, clockTime);
    m_pendingChanges.clear();
    m_armed = true;
    m_hasPendingCaesura = false;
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
  }
  for (const LateChange& change : late) {
    WarnLate(change.name, change.validAt, change.tickIndex);
  }
}

void StandardMidiClock::DisarmPlayback() {
  std::scoped_lock lock(m_clockLock);
  m_armed = false;
  m_hasPendingCaesura = false;
  m_pendingChanges.clear();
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
    if (auto pending = m_pendingChanges.find(tickIndex); pending != m_pendingChanges.end()) {
      m_clockState = pending->second;
      m_pendingChanges.erase(pending);
    }
    if (m_hasPendingCaesura && m_caesuraTickIndex == tickIndex) {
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
