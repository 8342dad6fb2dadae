#pragma once
// Every countdown caesura of one song, in the song log's order (ascending tick),
// built from the song log's caesuras and the song's beat ticks. Caesuras meant only
// for the other product (CL::GetCaesuraIgnoredVersionTarget) are left out.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/song_log.h"
#include "core/timeline.h"
#include "player_core/countdown_caesura.h"

class CaesuraCounter {
 public:
  CaesuraCounter() = default;
  // alignment maps a caesura's tick to the tick the player can stop on (the MIDI
  // player rounds down to a clock); an empty function throws std::bad_function_call
  // as soon as there is a caesura to align.
  CaesuraCounter(const CL::SongLog& songLog, const TL::Timeline& timeline, unsigned ticksPerQuarter,
                 const std::function<unsigned(unsigned)>& alignment);

  std::vector<CountdownCaesura>& GetCountdownCaesuras() { return m_caesuras; }
  const std::vector<CountdownCaesura>& GetCountdownCaesuras() const { return m_caesuras; }
  bool HasCaesuraAtTickIndex(uint32_t tick) const;
  // std::logic_error "There is no CountdownCaesura at requested tick index." when none.
  const CountdownCaesura& GetCountdownCaesuraAtTickIndex(uint32_t tick) const;
  bool HasCaesuraWithinCountdownRange(uint32_t tick) const;
  // Writes every caesura to the console log.
  void PrintCaesuras() const;

 private:
  std::vector<CountdownCaesura> m_caesuras;
};
