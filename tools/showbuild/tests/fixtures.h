#pragma once
// Small MIDI files and descriptions written in code for the show builder's tests.

#include <fstream>
#include <string>
#include <vector>

#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_writer.h"

namespace qarn::showbuild::test {

using midifile::MidiEvent;
using midifile::MidiFile;
using midifile::MidiTrack;
using Bytes = std::vector<std::uint8_t>;

inline MidiEvent Voice(std::uint32_t tick, std::uint8_t status, Bytes data) {
  return {tick, status, 0, std::move(data)};
}
inline MidiEvent Meta(std::uint32_t tick, std::uint8_t type, Bytes data) {
  return {tick, midifile::kStatusMeta, type, std::move(data)};
}
inline MidiEvent Text(std::uint32_t tick, std::uint8_t type, const std::string& text) {
  return Meta(tick, type, Bytes(text.begin(), text.end()));
}
// numerator / 2^power, with MIDI clocks per click and notated 32nd notes per quarter note.
inline MidiEvent TimeSignature(std::uint32_t tick, std::uint8_t numerator, std::uint8_t power,
                               std::uint8_t clocksPerClick = 24, std::uint8_t thirtySecondsPerQuarter = 8) {
  return Meta(tick, midifile::kMetaTimeSignature, {numerator, power, clocksPerClick, thirtySecondsPerQuarter});
}
inline MidiEvent Tempo(std::uint32_t tick, std::uint32_t us) {
  return Meta(tick, midifile::kMetaTempo,
              {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
}

// A file of one conductor track (the meters given) and one note per beat on
// channel 1, ending at `endTick`.
inline MidiFile MeterFile(std::uint16_t ticksPerQuarter, const std::vector<MidiEvent>& meters, std::uint32_t endTick) {
  MidiFile file;
  file.ticksPerQuarter = ticksPerQuarter;
  MidiTrack conductor;
  conductor.events = meters;
  conductor.endTick = endTick;
  MidiTrack notes;
  notes.events = {Voice(0, 0x90, {60, 100}), Voice(ticksPerQuarter / 2u, 0x80, {60, 0})};
  notes.endTick = endTick;
  file.tracks = {conductor, notes};
  return file;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

inline void WriteMidi(const std::string& path, const MidiFile& file) {
  WriteBytes(path, midifile::WriteMidiFile(file));
}

}  // namespace qarn::showbuild::test
