/*
 * Implements what the change-log events share: classifying codes, moving ticks, describing an
 * event and storing it. The code decides which data counts: paired codes use start and end, the
 * others a single tick, and only effect and OSC codes store properties. WriteBinary and ReadBase
 * mirror each other and must keep the same field order, since the stored form has no field names.
 */
#include "core/qarn_event.h"

#include <cmath>
#include <stdexcept>

#include "core/codes.h"
#include "core/marker_text.h"
#include "kit/format.h"

namespace cmn {

namespace bin = qarn::core::bin;

QarnEvent::QarnEvent(unsigned char code, uint32_t start, uint32_t end, uint32_t absTime, std::string eventId)
    : m_code(code), m_start(start), m_end(end), m_absTime(absTime), m_eventId(std::move(eventId)) {}

bool QarnEvent::IsPairedCode(unsigned char code) {
  switch (code) {
    case codes::VAMP:
    case codes::REPEAT:
    case codes::CUT:
    case codes::TRANSPOSE:
    case codes::TEMPO_SCALE:
    case codes::CLICK:
    case codes::FERMATA:
    case codes::SFX_AMBIENT:
      return true;
    default:
      return false;
  }
}

uint32_t QarnEvent::GetLengthTicks() const {
  // end() is virtual, so a kind that overrides it changes the length too. The comparison keeps the
  // unsigned subtraction from wrapping: 480 to 960 gives 480, while 960 to 480 gives 0.
  const uint32_t last = end();
  return IsPairedEvent() && last >= m_start ? last - m_start : 0;
}

// Moves m_absTime as well, because sequences search and sort by it through order_tick(). An event
// already in a sequence keeps its index, so the caller must restore the tick order.
void QarnEvent::SetStart(uint32_t tick) {
  m_start = tick;
  m_absTime = tick;
}

void QarnEvent::SetStartEnd(uint32_t start, uint32_t end) {
  SetStart(start);
  // For an event at one tick the end argument is dropped and m_end keeps its old value.
  if (IsPairedEvent())
    m_end = end;
}

void QarnEvent::WriteString(std::ostream& out) const {
  out << codes::EditName(m_code) << "(id=" << m_eventId << ", ";
  if (IsPairedEvent()) {
    out << "start=" << m_start << ", end=" << end();
  } else {
    out << "tick=" << m_absTime;
  }
  switch (m_code) {
    case codes::TEMPO_SCALE:
      out << ", value=" << m_floatValue;
      break;
    case codes::MARKER:
      out << ", text=" << CL::ShortenedMarkerText(m_value);
      break;
    case codes::SFX:
    case codes::SFX_AMBIENT:
      out << ", effect=" << m_sfx.effectId() << ", name=" << m_sfx.name();
      break;
    case codes::OSC:
      out << ", message=" << m_osc.Message() << ", network=" << m_osc.NetworkId();
      break;
    case codes::CAESURA:
      out << ", target=" << static_cast<unsigned>(m_versionTarget);
      break;
    default:
      out << ", value=" << m_intValue;
      break;
  }
  out << ")";
}

kit::CoutBuffer& QarnEvent::WriteString(kit::CoutBuffer& out) const {
  WriteString(out.stream());
  return out;
}

void QarnEvent::WriteBinary(std::ostream& out, const FileVersion&) const {
  // The reader refuses these, so storing one would leave a file that no longer opens.
  if (!std::isfinite(m_floatValue)) {
    throw std::invalid_argument(kit::format("cannot store %s %s: its factor is not a finite number",
                                            codes::EditName(m_code).c_str(), m_eventId.c_str()));
  }
  if (m_code == codes::CLICK && m_intValue < 1) {
    throw std::invalid_argument(kit::format("cannot store %s %s: a click every %d notated 32nd notes",
                                            codes::EditName(m_code).c_str(), m_eventId.c_str(), m_intValue));
  }
  bin::WriteU8(out, m_code);
  bin::WriteU32(out, m_absTime);
  bin::WriteU32(out, m_start);
  bin::WriteU32(out, m_end);
  bin::WriteI32(out, m_intValue);
  bin::WriteF64(out, m_floatValue);
  bin::WriteU8(out, m_versionTarget);
  bin::WriteString(out, m_value);
  bin::WriteString(out, m_eventId);
  if (m_code == codes::SFX || m_code == codes::SFX_AMBIENT)
    m_sfx.WriteBinary(out);
  if (m_code == codes::OSC)
    m_osc.WriteBinary(out);
}

QarnEvent QarnEvent::ReadBase(qarn::core::BinaryReader& in, const FileVersion&) {
  QarnEvent event;
  event.m_code = in.U8("event code");
  // Checked at once, because the code decides whether properties follow the event id.
  if (codes::editNameByQarnEventCode.count(event.m_code) == 0) {
    in.Fail(kit::format("unknown event code %u", static_cast<unsigned>(event.m_code)));
  }
  event.m_absTime = in.U32("event tick");
  event.m_start = in.U32("event start");
  event.m_end = in.U32("event end");
  event.m_intValue = in.I32("event value");
  event.m_floatValue = in.F64("event factor");
  if (!std::isfinite(event.m_floatValue))
    in.Fail("event factor is not a finite number");
  event.m_versionTarget = in.U8("event version target");
  event.m_value = in.String("event text");
  event.m_eventId = in.String("event id");
  // These conditions must match those in WriteBinary; otherwise the next event would be read from
  // the wrong byte.
  if (event.m_code == codes::SFX || event.m_code == codes::SFX_AMBIENT) {
    event.m_sfx = CL::SfxProperties::ReadBinary(in);
  }
  if (event.m_code == codes::OSC)
    event.m_osc = CL::OscProperties::ReadBinary(in);
  return event;
}

// The id takes part, so a copy given a new id is no longer equal. Factors are compared exactly,
// without a tolerance.
bool operator==(const QarnEvent& a, const QarnEvent& b) {
  return a.m_code == b.m_code && a.m_start == b.m_start && a.end() == b.end() && a.m_absTime == b.m_absTime &&
         a.m_value == b.m_value && a.m_intValue == b.m_intValue && a.m_floatValue == b.m_floatValue &&
         a.m_eventId == b.m_eventId && a.m_versionTarget == b.m_versionTarget && a.m_sfx == b.m_sfx &&
         a.m_osc == b.m_osc;
}

}  // namespace cmn
