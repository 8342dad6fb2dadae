// MIDI files come from users' sequencers: any bytes must give a file or a
// MidiFileError, and whatever was read must write back and read the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/midifile/midi_file_reader.h"
#include "tools/midifile/midi_file_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qarn::midifile::MidiFile file;
  try {
    file = qarn::midifile::ReadMidiFile(std::span<const uint8_t>(data, size));
  } catch (const qarn::midifile::MidiFileError&) {
    return 0;
  }
  const bool runningStatus = size > 0 && (data[size - 1] & 1) != 0;
  const auto written = qarn::midifile::WriteMidiFile(file, runningStatus);
  if (qarn::midifile::ReadMidiFile(written) != file) {
    __builtin_trap();
  }
  return 0;
}
