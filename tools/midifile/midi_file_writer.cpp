/*
 * Turns a MidiFile into the bytes of a Standard MIDI File. WriteMidiFile puts out the header, then
 * has WriteTrack build each track's body in a buffer of its own, because a chunk's length stands
 * before its events and is known only once they are written. Fixed-size numbers go out most
 * significant byte first, delta times and payload lengths in groups of seven bits.
 */
#include "tools/midifile/midi_file_writer.h"

#include <algorithm>
#include <stdexcept>

namespace qarn::midifile {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// Splits off groups from the low end, then writes them in reverse with the top bit set on all but
// the last: 200 gives 0x48 and 0x01 and goes out as 0x81 0x48. The do-while makes 0 one byte, and
// the limit of 28 bits keeps the groups within the array of four.
void PutVariable(std::vector<std::uint8_t>& out, std::uint32_t value) {
  if (value > 0x0FFFFFFF) {
    throw std::invalid_argument("a delta time or length beyond 0x0FFFFFFF");
  }
  std::uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 0) {
    --count;
    out.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
  }
}

std::vector<std::uint8_t> WriteTrack(const MidiTrack& track, bool runningStatus) {
  std::vector<std::uint8_t> out;
  std::uint32_t tick = 0;
  std::uint8_t lastStatus = 0;
  for (const MidiEvent& event : track.events) {
    // Without this check the unsigned subtraction below would wrap to a huge delta.
    if (event.tick < tick) {
      throw std::invalid_argument("track events must be in tick order");
    }
    PutVariable(out, event.tick - tick);
    tick = event.tick;
    if (event.IsVoice()) {
      const std::size_t count = event.Command() == 0xC0 || event.Command() == 0xD0 ? 1 : 2;
      if (event.data.size() != count) {
        throw std::invalid_argument("a voice message with the wrong number of data bytes");
      }
      // Meta and system-exclusive events leave lastStatus alone, so the status may be left out
      // after them too; ReadTrack reads that back.
      if (!runningStatus || event.status != lastStatus) {
        out.push_back(event.status);
      }
      lastStatus = event.status;
      out.insert(out.end(), event.data.begin(), event.data.end());
      continue;
    }
    if (event.status != kStatusMeta && !event.IsSysEx()) {
      throw std::invalid_argument("an event with a status that does not belong in a MIDI file");
    }
    out.push_back(event.status);
    if (event.status == kStatusMeta) {
      out.push_back(event.metaType);
    }
    PutVariable(out, static_cast<std::uint32_t>(event.data.size()));
    out.insert(out.end(), event.data.begin(), event.data.end());
  }
  // The maximum keeps the subtraction from wrapping when endTick lies before the last event. With
  // a last event at 2880 and an endTick of 5000 the delta is 2120.
  PutVariable(out, std::max(tick, track.endTick) - tick);
  out.insert(out.end(), {kStatusMeta, kMetaEndOfTrack, 0});
  return out;
}

}  // namespace

std::vector<std::uint8_t> WriteMidiFile(const MidiFile& file, bool runningStatus) {
  if (file.format == 0 && file.tracks.size() != 1) {
    throw std::invalid_argument("a format 0 file has exactly one track");
  }
  std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
  Put32(out, 6);
  Put16(out, file.format);
  Put16(out, static_cast<std::uint16_t>(file.tracks.size()));
  Put16(out, file.ticksPerQuarter);
  for (const MidiTrack& track : file.tracks) {
    const std::vector<std::uint8_t> body = WriteTrack(track, runningStatus);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace qarn::midifile
