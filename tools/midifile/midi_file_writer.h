#pragma once
// Writes a MidiFile as a Standard MIDI File, for test fixtures and tools that make
// MIDI files in code. Each track gets its end-of-track event at its end tick (or at
// its last event, when that is later).

#include <cstdint>
#include <vector>

#include "tools/midifile/midi_file.h"

namespace qarn::midifile {

// With running status, a voice message that repeats the previous status leaves it
// out, as most sequencers write. Throws std::invalid_argument for events out of tick
// order, voice messages with the wrong number of data bytes, or a format 0 file
// without exactly one track.
std::vector<std::uint8_t> WriteMidiFile(const MidiFile& file, bool runningStatus = false);

}  // namespace qarn::midifile
