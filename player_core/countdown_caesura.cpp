#include "player_core/countdown_caesura.h"

#include <algorithm>

CountdownCaesura::CountdownCaesura(uint32_t tick, const std::list<unsigned>& beatTicks) : CL::Caesura(tick, "", 0) {
  if (beatTicks.empty())
    return;
  // b: the beat on the caesura, else the first beat after it.
  auto b = std::find_if(beatTicks.begin(), beatTicks.end(), [tick](unsigned beat) { return beat >= tick; });
  if (b == beatTicks.begin())
    return;
  // No beat at or after the caesura: the caesura tick stands in for b, so the count
  // of 0 falls on the caesura instead of past the end of the beat list.
  if (b == beatTicks.end()) {
    m_countdown.push_front(tick);
  } else {
    m_countdown.push_front(*b);
  }
  // The beats before b, walking back; the song's first beat is never taken.
  while (m_countdown.size() < max_countdown && b != beatTicks.begin()) {
    --b;
    if (b == beatTicks.begin())
      break;
    m_countdown.push_front(*b);
  }
}

uint32_t CountdownCaesura::GetFirstCountdownTickIndex() const {
  return m_countdown.empty() ? GetTickIndex() : m_countdown.front();
}

bool CountdownCaesura::WithinCountdownRange(uint32_t tick) const {
  if (m_countdown.empty())
    return false;
  return m_countdown.front() <= tick && tick < GetTickIndex();
}

int CountdownCaesura::GetCountdown(uint32_t tick) const {
  const auto passed = std::count_if(m_countdown.begin(), m_countdown.end(), [tick](uint32_t t) { return t <= tick; });
  return static_cast<int>(m_countdown.size()) - static_cast<int>(passed);
}

int CountdownCaesura::GetCountdownAtTickIndex(uint32_t tick) const {
  int k = 0;
  for (uint32_t t : m_countdown) {
    if (t == tick)
      return static_cast<int>(m_countdown.size()) - 1 - k;
    ++k;
  }
  return -1;
}

void CountdownCaesura::WriteString(std::ostream& out) const {
  out << "CountdownCaesura: tickIndex_ = " << GetTickIndex() << ", countdown range = [" << GetFirstCountdownTickIndex()
      << ", " << GetTickIndex() << ")" << '\n';
}
