#pragma once
// Small MIDI files and descriptions written in code for the show builder's tests.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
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

// How a file ends its notes: note-off messages, or note-ons of velocity 0 (what most
// files write, with running status).
enum class NoteEnds { NoteOff, VelocityZero };

inline MidiEvent NoteOn(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity = 100) {
  return Voice(tick, static_cast<std::uint8_t>(0x90 | channel), {pitch, velocity});
}
inline MidiEvent NoteEnd(std::uint32_t tick, std::uint8_t channel, std::uint8_t pitch, NoteEnds ends) {
  return ends == NoteEnds::NoteOff ? Voice(tick, static_cast<std::uint8_t>(0x80 | channel), {pitch, 0})
                                   : NoteOn(tick, channel, pitch, 0);
}

// A song "1" at 120 quarter notes a minute in one meter, its notes on a track named
// "Piano" (channel 1), each lasting its bar or beat and ending where the next begins.
struct NotesSong {
  std::uint16_t ticksPerQuarter = 480;
  unsigned bars = 8;
  std::uint8_t numerator = 4;
  std::uint8_t power = 2;  // the meter's denominator is 2^power
  // A note per bar, pitch 60 + bar (from 1), or per beat, pitch 40 + beat (from 0).
  bool perBeat = false;
  // Notes struck together, 24 semitones apart: bar b's chord is 60 + b, 84 + b, ...
  unsigned chord = 1;
  NoteEnds ends = NoteEnds::NoteOff;
  // The last notes end this many ticks before the final bar line, and the file's tracks
  // end with them, as most files end (their last event lies before the line).
  std::uint32_t lastNoteShort = 0;
  std::vector<MidiTrack> moreTracks;  // further instruments, as given
  std::string events;                 // change-log events, a JSON list's items

  std::uint32_t BeatTicks() const { return ticksPerQuarter * 4u >> power; }
  std::uint32_t BarTicks() const { return BeatTicks() * numerator; }
};

// Builds the song's show in `folder`/show and returns that folder; its MIDI file and
// description go to `folder`/source.
inline std::string BuildNotesShow(const std::filesystem::path& folder, const NotesSong& song) {
  const std::filesystem::path source = folder / "source";
  std::filesystem::create_directories(source);
  const std::uint32_t end = song.bars * song.BarTicks();
  const std::uint32_t lastEvent = end - song.lastNoteShort;
  MidiFile file;
  file.ticksPerQuarter = song.ticksPerQuarter;
  MidiTrack conductor;
  conductor.events = {TimeSignature(0, song.numerator, song.power, static_cast<std::uint8_t>(96u >> song.power)),
                      Tempo(0, 500000)};
  conductor.endTick = lastEvent;
  MidiTrack piano;
  piano.events.push_back(Text(0, midifile::kMetaTrackName, "Piano"));
  const unsigned notes = song.perBeat ? song.bars * song.numerator : song.bars;
  const std::uint32_t length = song.perBeat ? song.BeatTicks() : song.BarTicks();
  for (unsigned n = 0; n < notes; ++n) {
    const unsigned base = song.perBeat ? 40 + n : 61 + n;
    // At a line the notes of the one before end first, as files write them.
    for (unsigned k = 0; k < song.chord; ++k) {
      if (n > 0)
        piano.events.push_back(NoteEnd(n * length, 0, static_cast<std::uint8_t>(base - 1 + 24 * k), song.ends));
    }
    for (unsigned k = 0; k < song.chord; ++k)
      piano.events.push_back(NoteOn(n * length, 0, static_cast<std::uint8_t>(base + 24 * k)));
  }
  for (unsigned k = 0; k < song.chord; ++k) {
    const unsigned last = (song.perBeat ? 40 : 61) + notes - 1;
    piano.events.push_back(NoteEnd(lastEvent, 0, static_cast<std::uint8_t>(last + 24 * k), song.ends));
  }
  piano.endTick = lastEvent;
  file.tracks = {conductor, piano};
  file.tracks.insert(file.tracks.end(), song.moreTracks.begin(), song.moreTracks.end());
  WriteBytes((source / "1.mid").string(), midifile::WriteMidiFile(file, song.ends == NoteEnds::VelocityZero));
  const std::string description = R"({"show": "Notes", "customer": "Test", "songs": [
      {"number": "1", "name": "Notes", "midi": "1.mid", "events": [)" +
                                  song.events + "]}]}";
  const std::string show = (folder / "show").string();
  BuildShowFolder(ParseShowDescription(description, source.string(), "show.json"), show);
  return show;
}

// The description's edit of bars 3 and 4 a play test goes through: "repeat" plays them
// twice, "vamp" three times, "cut" leaves them out; any other way of playing has none.
inline std::string EditOfBars3And4(std::string_view play) {
  if (play == "repeat")
    return R"({"kind": "repeat", "start": "3", "end": "5", "count": 2})";
  if (play == "vamp")
    return R"({"kind": "vamp", "start": "3", "end": "5", "count": 3})";
  if (play == "cut")
    return R"({"kind": "cut", "start": "3", "end": "5"})";
  return {};
}

// A 4/4 song of one whole-bar note per bar, ended by note-off messages.
inline std::string BuildBarNotesShow(const std::filesystem::path& folder, std::uint16_t ticksPerQuarter,
                                     unsigned bars, const std::string& events) {
  NotesSong song;
  song.ticksPerQuarter = ticksPerQuarter;
  song.bars = bars;
  song.events = events;
  return BuildNotesShow(folder, song);
}

}  // namespace qarn::showbuild::test
