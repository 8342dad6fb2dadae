/*
 * Decodes meta event payloads; at() throws std::out_of_range when one is too short.
 */
#include "tools/midifile/midi_file.h"

namespace qarn::midifile {

std::uint32_t MidiEvent::MicrosecondsPerQuarter() const {
  // Most significant byte first: 07 A1 20 gives 500000.
  return static_cast<std::uint32_t>(data.at(0)) << 16 | static_cast<std::uint32_t>(data.at(1)) << 8 | data.at(2);
}

TimeSignature MidiEvent::GetTimeSignature() const {
  return TimeSignature{data.at(0), data.at(1), data.at(2), data.at(3)};
}

KeySignature MidiEvent::GetKeySignature() const {
  // The cast restores the sign: 0xFD becomes -3, three flats.
  return KeySignature{static_cast<std::int8_t>(data.at(0)), data.at(1) != 0};
}

}  // namespace qarn::midifile
