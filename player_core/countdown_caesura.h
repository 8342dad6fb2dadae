#pragma once
// One caesura (a held pause) with the ticks of the up to five beats counted down to
// it. The last countdown tick is the beat on the caesura, or the first beat after
// it; when no beat lies at or after the caesura, the caesura tick itself takes that
// place, so the count always ends on a tick that exists.
//
// A caesura on or before the song's second beat has an empty countdown; it then
// uses its own tick as its first countdown tick and is never "within" its range.

#include <cstdint>
#include <list>
#include <ostream>

#include "core/events.h"

class CountdownCaesura : public CL::Caesura {
 public:
  static constexpr std::size_t max_countdown = 5;

  CountdownCaesura() = default;
  // beatTicks: the song's beat ticks, ascending.
  CountdownCaesura(uint32_t tick, const std::list<unsigned>& beatTicks);
  CountdownCaesura(const CountdownCaesura&) = default;
  CountdownCaesura(CountdownCaesura&&) = default;
  CountdownCaesura& operator=(const CountdownCaesura&) = default;
  CountdownCaesura& operator=(CountdownCaesura&&) = default;
  ~CountdownCaesura() override = default;

  // Equal when the caesura ticks are.
  friend bool operator==(const CountdownCaesura& a, const CountdownCaesura& b) {
    return a.GetTickIndex() == b.GetTickIndex();
  }

  uint32_t GetTickIndex() const { return abs_time(); }
  uint32_t GetFirstCountdownTickIndex() const;
  // first countdown tick <= tick < caesura tick.
  bool WithinCountdownRange(uint32_t tick) const;
  // How many countdown ticks lie above the tick.
  int GetCountdown(uint32_t tick) const;
  // size − 1 − k when the tick is the k-th countdown tick; otherwise −1.
  int GetCountdownAtTickIndex(uint32_t tick) const;
  bool GetZeroCountHasBeenReported() const { return m_zeroCountReported; }
  void SetZeroCountHasBeenReported() { m_zeroCountReported = true; }
  const std::list<uint32_t>& GetCountdownTicks() const { return m_countdown; }

  void WriteString(std::ostream& out) const override;
  // Ends at the caesura, so that its range in the control-event map ends there.
  uint32_t end() const override { return GetTickIndex(); }

 private:
  std::list<uint32_t> m_countdown;
  bool m_zeroCountReported = false;
};
