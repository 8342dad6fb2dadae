/*
 * Builds the event kinds, copies an event by its code and keeps the process-wide caesura target.
 * The kinds add no data members: what their constructors receive goes into the QarnEvent base,
 * partly through its constructor and partly through setters, which is why a copy needs to assign
 * only the base part. The caesura target is the one piece of shared state here, an atomic that
 * threads may set and read without a lock.
 */
#include "core/events.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace CL {

// The start is passed a second time as the base's fourth argument, where the single-tick kinds
// pass their tick again, with 0 as the end.
PairedEvent::PairedEvent(unsigned char code, uint32_t start, uint32_t end, std::string eventId, int intValue)
    : cmn::QarnEvent(code, start, end, start, std::move(eventId)) {
  SetIntValue(intValue);
}

TempoScale::TempoScale(uint32_t start, uint32_t end, std::string eventId, double factor)
    : PairedEvent(evt_code, start, end, std::move(eventId), 0) {
  SetFloatValue(factor);
}

// Both limits count as inside: 0.5 and 2.0 pass, 2.01 does not, and a NaN fails the comparisons.
// The constructor stores any factor, so an event outside the range can exist.
bool TempoScale::ValueWithinRange() const { return float_value() >= min_factor && float_value() <= max_factor; }

Marker::Marker(uint32_t tick, std::string text, std::string eventId)
    : cmn::QarnEvent(evt_code, tick, 0, tick, std::move(eventId)) {
  SetValue(std::move(text));
}

// A click of 4 notated 32nds at 8 to the quarter gives 4 * 24 / 8 = 12 clocks. The division drops
// the remainder, so 1 at 32 to the quarter gives 0.
int Click::ClocksPerClick(uint8_t notated32PerQuarter) const {
  const int perQuarter = notated32PerQuarter == 0 ? 8 : notated32PerQuarter;
  // In 64 bits: a stored value near the int limit must not overflow.
  const int64_t clocks = int64_t{int_value()} * 24 / perQuarter;
  // Below 24 notated 32nds to the quarter the result is larger than the stored value and may not
  // fit an int, so it is clamped before the cast.
  return static_cast<int>(
      std::clamp<int64_t>(clocks, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Caesura::Caesura(uint32_t tick, std::string eventId, int value)
    : cmn::QarnEvent(evt_code, tick, 0, tick, std::move(eventId)) {
  SetIntValue(value);
}

Sfx::Sfx(uint32_t tick, std::string eventId, SfxProperties properties)
    : cmn::QarnEvent(evt_code, tick, 0, tick, std::move(eventId)) {
  SetSfxProperties(std::move(properties));
}

SfxAmbient::SfxAmbient(uint32_t start, uint32_t end, std::string eventId, SfxProperties properties)
    : PairedEvent(evt_code, start, end, std::move(eventId), 0) {
  SetSfxProperties(std::move(properties));
}

Osc::Osc(uint32_t tick, std::string eventId, OscProperties properties)
    : cmn::QarnEvent(evt_code, tick, 0, tick, std::move(eventId)) {
  SetOscProperties(std::move(properties));
}

namespace {

template <typename T>
std::unique_ptr<cmn::QarnEvent> CopyAs(const cmn::QarnEvent& event) {
  auto copy = std::make_unique<T>();
  // The cast selects the base's assignment, which also overwrites the code and anything T's
  // constructor set, such as TempoScale's 1.0. T must therefore be the kind that the event's code
  // stands for.
  static_cast<cmn::QarnEvent&>(*copy) = event;
  return copy;
}

std::atomic<unsigned> caesuraVersionTarget{1};

}  // namespace

std::unique_ptr<cmn::QarnEvent> CopyQarnEvent(const cmn::QarnEvent& event) {
  switch (event.code()) {
    case codes::VAMP:
      return CopyAs<Vamp>(event);
    case codes::REPEAT:
      return CopyAs<Repeat>(event);
    case codes::CUT:
      return CopyAs<Cut>(event);
    case codes::TRANSPOSE:
      return CopyAs<Transpose>(event);
    case codes::TEMPO_SCALE:
      return CopyAs<TempoScale>(event);
    case codes::MARKER:
      return CopyAs<Marker>(event);
    case codes::CLICK:
      return CopyAs<Click>(event);
    case codes::FERMATA:
      return CopyAs<Fermata>(event);
    case codes::CAESURA:
      return CopyAs<Caesura>(event);
    case codes::SFX:
      return CopyAs<Sfx>(event);
    case codes::SFX_AMBIENT:
      return CopyAs<SfxAmbient>(event);
    case codes::OSC:
      return CopyAs<Osc>(event);
    default:
      // A new kind needs its own case above: without one, its copy keeps the base data but is a
      // plain QarnEvent, no longer of its class.
      return std::make_unique<cmn::QarnEvent>(event);
  }
}

void SetCaesuraVersionTarget(unsigned target) { caesuraVersionTarget.store(target); }
unsigned GetCaesuraVersionTarget() { return caesuraVersionTarget.load(); }
// Only 2 is tested for, so a target of 0 also gives 2.
unsigned GetCaesuraIgnoredVersionTarget() { return caesuraVersionTarget.load() == 2 ? 1 : 2; }

}  // namespace CL
