#pragma once
// Small MIDI files and descriptions written in code for the show builder's tests.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/midifile/midi_file.h"
#include "tools/midifile/midi_file_writer.h"
#include "tools/showbuild/show_builder.h"
#include "tools/showbuild/show_description.h"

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

// Builds, in `folder`/show, a show of one song "1": 4/4 at 120 quarter notes a minute at
// the given resolution, one whole-bar note per bar on a track named "Piano" (pitch
// 60 + bar) ending on the next bar line, and the change-log events given (a JSON list's
// items). Returns the show folder; its MIDI file and description go to
// `folder`/source.
inline std::string BuildBarNotesShow(const std::filesystem::path& folder, std::uint16_t ticksPerQuarter,
                                     unsigned bars, const std::string& events) {
  const std::filesystem::path source = folder / "source";
  std::filesystem::create_directories(source);
  const std::uint32_t bar = 4u * ticksPerQuarter;
  MidiFile file;
  file.ticksPerQuarter = ticksPerQuarter;
  MidiTrack conductor;
  conductor.events = {TimeSignature(0, 4, 2), Tempo(0, 500000)};
  conductor.endTick = bars * bar;
  MidiTrack piano;
  piano.events.push_back(Text(0, midifile::kMetaTrackName, "Piano"));
  for (unsigned b = 1; b <= bars; ++b) {
    const auto pitch = static_cast<std::uint8_t>(60 + b);
    // At a bar line the note-off of the bar before comes first, as files write it.
    piano.events.push_back(Voice((b - 1) * bar, 0x90, {pitch, 100}));
    piano.events.push_back(Voice(b * bar, 0x80, {pitch, 0}));
  }
  piano.endTick = bars * bar;
  file.tracks = {conductor, piano};
  WriteMidi((source / "1.mid").string(), file);
  const std::string description = R"({"show": "Bars", "customer": "Test", "songs": [
      {"number": "1", "name": "Bars", "midi": "1.mid", "events": [)" +
                                  events + "]}]}";
  const std::string show = (folder / "show").string();
  BuildShowFolder(ParseShowDescription(description, source.string(), "show.json"), show);
  return show;
}

}  // namespace qarn::showbuild::test
