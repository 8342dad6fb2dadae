#pragma once
// A song's MIDI voice data: timed voice messages grouped in tracks keyed by track id
// (port × 16 + channel).

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/binary_io.h"
#include "core/voice_message.h"
#include "kit/ptr_map.h"

namespace qarn_midi {

class VoiceEvent {
 public:
  static constexpr size_t binary_size = 7;

  VoiceEvent() = default;
  VoiceEvent(uint32_t time, const std_midi::VoiceMessage& message) : m_time(time), m_message(message) {}
  VoiceEvent(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2)
      : m_time(time), m_message(status, data1, data2) {}
  // A message for a track: the status takes its channel from the track id's low four bits.
  VoiceEvent(uint32_t time, uint8_t status, uint16_t trackId, uint8_t data1, uint8_t data2)
      : m_time(time), m_message(static_cast<uint8_t>((status & 0xF0) | (trackId & 0x0F)), data1, data2) {}

  uint32_t GetTime() const { return m_time; }
  uint32_t order_tick() const { return m_time; }
  void SetTime(uint32_t time) { m_time = time; }
  const std_midi::VoiceMessage& GetMessage() const { return m_message; }
  uint8_t GetStatus() const { return m_message.status; }
  uint8_t GetData1() const { return m_message.data1; }
  uint8_t GetData2() const { return m_message.data2; }
  void SetData2(uint8_t value) { m_message.data2 = value; }

  bool IsValidVoiceEvent() const { return m_message.IsValid(); }
  bool IsNoteOn() const { return m_message.IsNoteOn(); }
  bool IsNoteOff() const { return m_message.IsNoteOff(); }
  // "time=960 Note On ch=1 60 100" (channel counted from 1).
  void WriteString(std::ostream& out) const;

  void WriteBinary(std::ostream& out) const;
  static VoiceEvent ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const VoiceEvent&, const VoiceEvent&) = default;

 private:
  uint32_t m_time = 0;
  std_midi::VoiceMessage m_message;
};

class VoiceTrack {
 public:
  VoiceTrack() = default;
  VoiceTrack(uint16_t trackId, std::string name, uint8_t defaultProgram, uint8_t channel)
      : m_trackId(trackId), m_name(std::move(name)), m_defaultProgram(defaultProgram), m_channel(channel) {}

  uint16_t GetTrackId() const { return m_trackId; }
  const std::string& GetTrackName() const { return m_name; }
  uint8_t GetDefaultProgramChange() const { return m_defaultProgram; }
  // MIDI channel 0 to 15; 9 is the percussion channel.
  uint8_t GetChannel() const { return m_channel; }
  // The lowest and highest note the track plays.
  uint8_t GetNoteRangeLow() const { return m_noteLow; }
  uint8_t GetNoteRangeHigh() const { return m_noteHigh; }
  void SetNoteRange(uint8_t low, uint8_t high) {
    m_noteLow = low;
    m_noteHigh = high;
  }

  const std::vector<VoiceEvent>& GetEvents() const { return m_events; }
  std::vector<VoiceEvent>& GetEvents() { return m_events; }
  // Whether the track plays a note (a note-on of velocity above 0); a track of only
  // program or controller changes does not.
  bool HasNotes() const {
    for (const VoiceEvent& event : m_events) {
      if (event.IsNoteOn())
        return true;
    }
    return false;
  }
  void AddEvent(const VoiceEvent& event) { m_events.push_back(event); }

  void WriteBinary(std::ostream& out) const;
  // Throws qarn::core::FileFormatError when the events are out of time order.
  static VoiceTrack ReadBinary(qarn::core::BinaryReader& in);
  friend bool operator==(const VoiceTrack&, const VoiceTrack&) = default;

 private:
  uint16_t m_trackId = 0;
  std::string m_name;
  uint8_t m_defaultProgram = 0;
  uint8_t m_channel = 0;
  uint8_t m_noteLow = 0;
  uint8_t m_noteHigh = 127;
  std::vector<VoiceEvent> m_events;
};

using VoiceData = kit::ptr_map<unsigned short, VoiceTrack>;

}  // namespace qarn_midi
