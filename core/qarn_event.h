#pragma once
// The base of every change-log event. All of an event's data lives here, so an event
// copied as a plain cmn::QarnEvent keeps its properties; the kinds in events.h add
// constructors and the operations that belong to one kind.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "core/binary_io.h"
#include "core/event_properties.h"
#include "core/versions.h"
#include "kit/cout_buffer.h"

namespace cmn {

class QarnEvent {
 public:
  // Bytes of the smallest stored event (empty texts, no properties).
  static constexpr size_t min_binary_size = 34;

  QarnEvent() = default;
  QarnEvent(unsigned char code, uint32_t start, uint32_t end, uint32_t absTime, std::string eventId);
  QarnEvent(const QarnEvent&) = default;
  QarnEvent& operator=(const QarnEvent&) = default;
  QarnEvent(QarnEvent&&) = default;
  QarnEvent& operator=(QarnEvent&&) = default;
  virtual ~QarnEvent() = default;

  unsigned char code() const { return m_code; }
  uint32_t start() const { return m_start; }
  // The end tick of a paired event; 0 for an event at one tick.
  virtual uint32_t end() const { return m_end; }
  // The tick the event is filed under (its start for a paired event).
  uint32_t abs_time() const { return m_absTime; }
  uint32_t order_tick() const { return m_absTime; }
  // The text value (a marker's text).
  const std::string& value() const { return m_value; }
  int int_value() const { return m_intValue; }
  double float_value() const { return m_floatValue; }
  const std::string& EventId() const { return m_eventId; }
  // Which product a caesura is meant for (see CL::SetCaesuraVersionTarget).
  uint8_t VersionTarget() const { return m_versionTarget; }
  // Copies of the properties; default values for events that have none.
  CL::SfxProperties sfx_properties() const { return m_sfx; }
  CL::OscProperties osc_properties() const { return m_osc; }

  // Vamp, repeat, cut, transposition, tempo scale, click, fermata and ambient effect.
  bool IsPairedEvent() const { return IsPairedCode(m_code); }
  static bool IsPairedCode(unsigned char code);
  // end − start for a paired event whose end is not before its start; otherwise 0.
  uint32_t GetLengthTicks() const;

  // Setters for the editor. A paired event's abs_time follows its start.
  void SetStart(uint32_t tick);
  void SetEnd(uint32_t tick) { m_end = tick; }
  void SetStartEnd(uint32_t start, uint32_t end);
  void SetValue(std::string value) { m_value = std::move(value); }
  void SetIntValue(int value) { m_intValue = value; }
  void SetFloatValue(double value) { m_floatValue = value; }
  void SetEventId(std::string eventId) { m_eventId = std::move(eventId); }
  void SetVersionTarget(uint8_t target) { m_versionTarget = target; }
  void SetSfxProperties(CL::SfxProperties properties) { m_sfx = std::move(properties); }
  void SetOscProperties(CL::OscProperties properties) { m_osc = std::move(properties); }

  // One line describing the event, without a line end.
  virtual void WriteString(std::ostream& out) const;
  kit::CoutBuffer& WriteString(kit::CoutBuffer& out) const;

  // Field by field, little-endian: code, abs_time, start, end, int value, float value,
  // version target, value text, event id, then the effect properties (codes Q, R) or
  // the OSC properties (code S).
  void WriteBinary(std::ostream& out, const FileVersion& version) const;
  // Reads one event; throws qarn::core::FileFormatError for an unknown code, a float
  // that is not finite, or a truncated input.
  static QarnEvent ReadBase(qarn::core::BinaryReader& in, const FileVersion& version);

  // Same kind, ticks, values, id and properties.
  friend bool operator==(const QarnEvent& a, const QarnEvent& b);

 protected:
  explicit QarnEvent(unsigned char code) : m_code(code) {}

 private:
  unsigned char m_code = 0;
  uint32_t m_start = 0;
  uint32_t m_end = 0;
  uint32_t m_absTime = 0;
  std::string m_value;
  int m_intValue = 0;
  double m_floatValue = 0.0;
  std::string m_eventId;
  uint8_t m_versionTarget = 0;
  CL::SfxProperties m_sfx;
  CL::OscProperties m_osc;
};

}  // namespace cmn
