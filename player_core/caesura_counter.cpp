/*
 * Turns the song log's caesuras into countdown caesuras on the player's aligned ticks, then
 * answers by linear search whether a tick is on one or inside its countdown. The beat list is
 * computed once in the constructor and shared by them.
 */
#include "player_core/caesura_counter.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "kit/cout_buffer.h"

CaesuraCounter::CaesuraCounter(const CL::SongLog& songLog, const TL::Timeline& timeline, unsigned ticksPerQuarter,
                               const std::function<unsigned(unsigned)>& alignment) {
  const unsigned ignored = CL::GetCaesuraIgnoredVersionTarget();
  const std::list<unsigned> beats = CreateBeatTicks(timeline.GetBarsBeats(), songLog.GetClicks(), timeline.GetMeters(),
                                                    timeline.GetLastTickIndex(), ticksPerQuarter);
  for (const auto& caesura : songLog.GetCaesuras()) {
    if (caesura.VersionTarget() == ignored)
      continue;
    m_caesuras.emplace_back(alignment(caesura.abs_time()), beats);
  }
}

bool CaesuraCounter::HasCaesuraAtTickIndex(uint32_t tick) const {
  return std::any_of(m_caesuras.begin(), m_caesuras.end(),
                     [tick](const CountdownCaesura& c) { return c.GetTickIndex() == tick; });
}

// If alignment puts two caesuras on one tick, the first is returned. The reference points into
// m_caesuras, so it is valid no longer than that element.
const CountdownCaesura& CaesuraCounter::GetCountdownCaesuraAtTickIndex(uint32_t tick) const {
  const auto found = std::find_if(m_caesuras.begin(), m_caesuras.end(),
                                  [tick](const CountdownCaesura& c) { return c.GetTickIndex() == tick; });
  if (found == m_caesuras.end())
    throw std::logic_error("There is no CountdownCaesura at requested tick index.");
  return *found;
}

bool CaesuraCounter::HasCaesuraWithinCountdownRange(uint32_t tick) const {
  for (const auto& caesura : m_caesuras) {
    if (caesura.WithinCountdownRange(tick))
      return true;
    // Relies on ascending ticks. With beats every 480 from 0, a caesura at 3840 counts down over
    // [1920, 3840): tick 1000 is before it, and later caesuras need no look.
    if (caesura.GetTickIndex() > tick)
      return false;
  }
  return false;
}

void CaesuraCounter::PrintCaesuras() const {
  // Composed in full first, so the log receives one piece of text.
  std::ostringstream text;
  text << "CaesuraCounter" << '\n';
  for (const auto& caesura : m_caesuras) {
    caesura.WriteString(text);
    text << "  at " << static_cast<const void*>(&caesura) << '\n';
  }
  kit::CoutBuffer out;
  out << text.str() << kit::endl;
}
