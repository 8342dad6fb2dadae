#pragma once
// The kinds of change-log event. Each kind has its code as `evt_code`; reading one
// from a stored sequence checks that the stored code is that kind's.

#include <cstdint>
#include <memory>
#include <string>

#include "core/codes.h"
#include "core/qarn_event.h"

namespace CL {

// An event with a start and an end tick.
class PairedEvent : public cmn::QarnEvent {
 protected:
  explicit PairedEvent(unsigned char code) : cmn::QarnEvent(code) {}
  PairedEvent(unsigned char code, uint32_t start, uint32_t end, std::string eventId, int intValue);
};

namespace detail {

// Reads an event of kind T from a stored sequence.
template <typename T>
T ReadKind(qarn::core::BinaryReader& in, const cmn::FileVersion& version) {
  cmn::QarnEvent base = cmn::QarnEvent::ReadBase(in, version);
  if (base.code() != T::evt_code) {
    in.Fail("an event of code " + std::to_string(base.code()) + " in a sequence of code " +
            std::to_string(T::evt_code));
  }
  T event;
  static_cast<cmn::QarnEvent&>(event) = std::move(base);
  return event;
}

}  // namespace detail

#define QARN_EVENT_KIND_COMMON(Kind, Code)                                                \
  static constexpr unsigned char evt_code = Code;                                         \
  static Kind ReadBinary(qarn::core::BinaryReader& in, const cmn::FileVersion& version) { \
    return detail::ReadKind<Kind>(in, version);                                           \
  }

// Plays the range again and again, `int_value` times (0: until released).
class Vamp : public PairedEvent {
 public:
  QARN_EVENT_KIND_COMMON(Vamp, codes::VAMP)
  Vamp() : PairedEvent(evt_code) {}
  Vamp(uint32_t start, uint32_t end, std::string eventId, int count)
      : PairedEvent(evt_code, start, end, std::move(eventId), count) {}
};

class Repeat : public PairedEvent {
 public:
  QARN_EVENT_KIND_COMMON(Repeat, codes::REPEAT)
  Repeat() : PairedEvent(evt_code) {}
  Repeat(uint32_t start, uint32_t end, std::string eventId, int count)
      : PairedEvent(evt_code, start, end, std::move(eventId), count) {}
};

class Cut : public PairedEvent {
 public:
  QARN_EVENT_KIND_COMMON(Cut, codes::CUT)
  Cut() : PairedEvent(evt_code) {}
  Cut(uint32_t start, uint32_t end, std::string eventId, int value)
      : PairedEvent(evt_code, start, end, std::move(eventId), value) {}
};

// Transposes the range by `int_value` semitones.
class Transpose : public PairedEvent {
 public:
  QARN_EVENT_KIND_COMMON(Transpose, codes::TRANSPOSE)
  Transpose() : PairedEvent(evt_code) {}
  Transpose(uint32_t start, uint32_t end, std::string eventId, int semitones)
      : PairedEvent(evt_code, start, end, std::move(eventId), semitones) {}
};

// Scales the tempo of the range by `float_value`.
class TempoScale : public PairedEvent {
 public:
  QARN_EVENT_KIND_COMMON(TempoScale, codes::TEMPO_SCALE)
  static constexpr double min_factor = 0.5;
  static constexpr double max_factor = 2.0;
  TempoScale() : PairedEvent(evt_code) { SetFloatValue(1.0); }
  TempoScale(uint32_t start, uint32_t end, std::string eventId, double factor);
  // Whether the factor lies in [0.5, 2.0], the range that can be played.
  bool ValueWithinRange() const;
};

class Marker : public cmn::QarnEvent {
 public:
  QARN_EVENT_KIND_COMMON(Marker, codes::MARKER)
  Marker() : cmn::QarnEvent(evt_code) {}
  Marker(uint32_t tick, std::string text, std::string eventId);
};

// Clicks the range at `int_value` notated 32nd notes per click.
class Click : public PairedEvent {
 public:
  QARN_EVENT_KIND_COMMON(Click, codes::CLICK)
  Click() : PairedEvent(evt_code) {}
  Click(uint32_t start, uint32_t end, std::string eventId, int notated32PerClick)
      : PairedEvent(evt_code, start, end, std::move(eventId), notated32PerClick) {}
  // MIDI clocks per click at the meter's notated 32nd notes per quarter note (24 clocks
  // to the quarter). A meter without that value counts 8 to the quarter.
  int ClocksPerClick(uint8_t notated32PerQuarter) const;
};

// A fermata, or a skip: holds the range `int_value` times (0: until released).
class Fermata : public PairedEvent {
 public:
  QARN_EVENT_KIND_COMMON(Fermata, codes::FERMATA)
  Fermata() : PairedEvent(evt_code) {}
  Fermata(uint32_t start, uint32_t end, std::string eventId, int count)
      : PairedEvent(evt_code, start, end, std::move(eventId), count) {}
};

// A held pause at one tick.
class Caesura : public cmn::QarnEvent {
 public:
  QARN_EVENT_KIND_COMMON(Caesura, codes::CAESURA)
  Caesura() : cmn::QarnEvent(evt_code) {}
  Caesura(uint32_t tick, std::string eventId, int value);
};

// A primary (one-shot) sound effect at one tick.
class Sfx : public cmn::QarnEvent {
 public:
  QARN_EVENT_KIND_COMMON(Sfx, codes::SFX)
  Sfx() : cmn::QarnEvent(evt_code) {}
  Sfx(uint32_t tick, std::string eventId, SfxProperties properties);
};

// An ambient sound effect over a range.
class SfxAmbient : public PairedEvent {
 public:
  QARN_EVENT_KIND_COMMON(SfxAmbient, codes::SFX_AMBIENT)
  SfxAmbient() : PairedEvent(evt_code) {}
  SfxAmbient(uint32_t start, uint32_t end, std::string eventId, SfxProperties properties);
};

// An OSC cue at one tick.
class Osc : public cmn::QarnEvent {
 public:
  QARN_EVENT_KIND_COMMON(Osc, codes::OSC)
  Osc() : cmn::QarnEvent(evt_code) {}
  Osc(uint32_t tick, std::string eventId, OscProperties properties);
};

#undef QARN_EVENT_KIND_COMMON

// A new event of the right kind for the event's code, with all its data.
std::unique_ptr<cmn::QarnEvent> CopyQarnEvent(const cmn::QarnEvent& event);

// Which caesuras count in this process: caesuras carry a version target, 0 for every
// product, 1 for MIDI shows only, 2 for audio shows only. The process target is 1
// unless set; caesuras meant only for the other product are ignored.
void SetCaesuraVersionTarget(unsigned target);
unsigned GetCaesuraVersionTarget();
// The version target of the caesuras this process ignores: 1 when the target is 2,
// otherwise 2.
unsigned GetCaesuraIgnoredVersionTarget();

}  // namespace CL
