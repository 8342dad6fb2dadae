#pragma once
// Reads Standard MIDI Files of format 0 and 1.
//
// Every length and count is checked against what remains of the input before it is
// used, so a malformed file gives a MidiFileError and never a crash or an allocation
// larger than the file itself. Accepted beyond the letter of the format, because
// common writers produce them: unknown chunks (skipped), bytes after the last
// announced track, a track without an end-of-track event, and running status carried
// across meta and system-exclusive events.
// Refused: formats other than 0 and 1, SMPTE time division, zero ticks per quarter,
// a track that ends inside an event, data bytes without a status, system common and
// real-time status bytes, ticks beyond 32 bits, and tempo, time-signature,
// key-signature, port and channel-prefix events of a wrong length or range.

#include <cstdint>
#include <span>
#include <string>

#include "tools/midifile/midi_file.h"

namespace qarn::midifile {

MidiFile ReadMidiFile(std::span<const std::uint8_t> bytes);

// Reads the file at `path`; every error text begins with the path. Files larger than
// 64 MiB are refused.
MidiFile ReadMidiFileAt(const std::string& path);

}  // namespace qarn::midifile
