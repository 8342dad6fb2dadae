/*
 * Prints voice events as text and moves events and tracks to and from a binary stream. A track is
 * stored as its header fields, an event count and then the events. Reading follows the same field
 * order, so a write method and its read method must change together. Reading also checks the
 * channel and the time order before it returns a track.
 */
#include "core/voice_track.h"

#include <algorithm>

#include "kit/format.h"

namespace qarn_midi {

namespace bin = qarn::core::bin;

void VoiceEvent::WriteString(std::ostream& out) const {
  // The lookup ignores the channel bits: status 0x91 finds "Note On" and prints ch=2, while a
  // status without a name prints as hex.
  const auto found = std_midi::sb::status_names.find(m_message.Kind());
  out << "time=" << m_time << " "
      << (found == std_midi::sb::status_names.end() ? kit::format("0x%02X", m_message.status) : found->second)
      << " ch=" << (m_message.Channel() + 1) << " " << int(m_message.data1) << " " << int(m_message.data2);
}

void VoiceEvent::WriteBinary(std::ostream& out) const {
  // Four bytes of time and three single bytes make the 7 of binary_size, which
  // VoiceTrack::ReadBinary passes to Count.
  bin::WriteU32(out, m_time);
  bin::WriteU8(out, m_message.status);
  bin::WriteU8(out, m_message.data1);
  bin::WriteU8(out, m_message.data2);
}

VoiceEvent VoiceEvent::ReadBinary(qarn::core::BinaryReader& in) {
  VoiceEvent event;
  event.m_time = in.U32("voice event time");
  event.m_message.status = in.U8("voice event status");
  event.m_message.data1 = in.U8("voice event data");
  event.m_message.data2 = in.U8("voice event data");
  return event;
}

void VoiceTrack::WriteBinary(std::ostream& out) const {
  bin::WriteU16(out, m_trackId);
  bin::WriteString(out, m_name);
  bin::WriteU8(out, m_defaultProgram);
  bin::WriteU8(out, m_channel);
  bin::WriteU8(out, m_noteLow);
  bin::WriteU8(out, m_noteHigh);
  bin::WriteCount(out, m_events.size());
  for (const auto& event : m_events)
    event.WriteBinary(out);
}

VoiceTrack VoiceTrack::ReadBinary(qarn::core::BinaryReader& in) {
  VoiceTrack track;
  track.m_trackId = in.U16("track id");
  track.m_name = in.String("track name");
  track.m_defaultProgram = in.U8("track program");
  track.m_channel = in.U8("track channel");
  track.m_noteLow = in.U8("track note range");
  track.m_noteHigh = in.U8("track note range");
  if (track.m_channel > 15)
    in.Fail(kit::format("track %u has channel %u", track.m_trackId, track.m_channel));
  const uint32_t count = in.Count(VoiceEvent::binary_size, "voice events");
  track.m_events.reserve(count);
  for (uint32_t i = 0; i < count; ++i)
    track.m_events.push_back(VoiceEvent::ReadBinary(in));
  // Equal times pass, so the notes of a chord may share a tick; only a step back in time fails.
  const bool ordered =
      std::is_sorted(track.m_events.begin(), track.m_events.end(),
                     [](const VoiceEvent& a, const VoiceEvent& b) { return a.GetTime() < b.GetTime(); });
  if (!ordered)
    in.Fail(kit::format("track %u has voice events out of time order", track.m_trackId));
  return track;
}

}  // namespace qarn_midi
