/*
 * Checks the reader and the writer against each other, and the reader against bytes put together
 * by hand. Header, Chunk and Concat build raw files without the writer, so the reader can be given
 * files that the writer would refuse to make. Song supplies the model for the round trip and, with
 * one thing spoiled at a time, for the writer's refusals.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>

#include "testing/temp_dir.h"
#include "tools/midifile/midi_file_reader.h"
#include "tools/midifile/midi_file_writer.h"

namespace {

using namespace qarn::midifile;
using Bytes = std::vector<std::uint8_t>;

// Takes values the reader refuses as well as good ones. The three fields go out high byte first,
// so a division of 96 becomes 0x00 0x60.
Bytes Header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          static_cast<std::uint8_t>(format >> 8),
          static_cast<std::uint8_t>(format),
          static_cast<std::uint8_t>(tracks >> 8),
          static_cast<std::uint8_t>(tracks),
          static_cast<std::uint8_t>(division >> 8),
          static_cast<std::uint8_t>(division)};
}

// `id` must point to at least four characters. The length matches the body here; a test that needs
// a false one cuts bytes off the result.
Bytes Chunk(const char* id, const Bytes& body) {
  Bytes out(id, id + 4);
  const auto n = static_cast<std::uint32_t>(body.size());
  out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                         static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// A one-track format 0 file around raw track bytes.
Bytes Format0(const Bytes& track) { return Concat({Header(0, 1, 96), Chunk("MTrk", track)}); }

MidiEvent Voice(std::uint32_t tick, std::uint8_t status, Bytes data) { return {tick, status, 0, std::move(data)}; }
MidiEvent Meta(std::uint32_t tick, std::uint8_t type, Bytes data) { return {tick, kStatusMeta, type, std::move(data)}; }

// Holds what a round trip could easily lose: several events on one tick, an end later than the
// last event, system-exclusive data with its closing 0xF7, and a step from tick 500 to 200000,
// whose delta of 199500 takes three bytes.
MidiFile Song() {
  MidiFile file;
  file.ticksPerQuarter = 480;
  MidiTrack conductor;
  // 0x07A120 is 500000 microseconds per quarter note, or 120 quarter notes a minute. {3, 2, ...}
  // is 3/4, and {0xFD, 1} is a minor key with three flats.
  conductor.events = {Meta(0, kMetaTrackName, {'S', 'o', 'n', 'g'}),
                      Meta(0, kMetaTempo, {0x07, 0xA1, 0x20}),
                      Meta(0, kMetaTimeSignature, {3, 2, 24, 8}),
                      Meta(0, kMetaKeySignature, {0xFD, 1}),
                      Meta(1440, kMetaMarker, {'B'}),
                      Meta(2880, kMetaTimeSignature, {6, 3, 36, 8})};
  conductor.endTick = 5000;
  MidiTrack piano;
  piano.events = {Meta(0, kMetaPort, {1}),      Voice(0, 0xC2, {5}),
                  Voice(0, 0x92, {60, 100}),    Voice(0, 0x92, {64, 90}),
                  Voice(480, 0x92, {60, 0}),  // a note-off written as a note-on of velocity 0
                  Voice(480, 0x82, {64, 40}),   {500, kStatusSysEx, 0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                  Voice(200000, 0xE2, {0, 64}), Voice(200001, 0xD2, {30})};
  piano.endTick = 200001;
  file.tracks = {conductor, piano};
  return file;
}

TEST(MidiFile, WrittenFilesReadBackEqual) {
  for (bool running : {false, true}) {
    SCOPED_TRACE(running);
    const MidiFile song = Song();
    const Bytes bytes = WriteMidiFile(song, running);
    EXPECT_EQ(ReadMidiFile(bytes), song);

    // Format 0 allows a single track, so the conductor is dropped and the piano track stays.
    MidiFile single = song;
    single.format = 0;
    single.tracks.erase(single.tracks.begin());
    EXPECT_EQ(ReadMidiFile(WriteMidiFile(single, running)), single);
  }
  // Running status really was used: two note-ons and the velocity-0 note-on share a status.
  EXPECT_EQ(WriteMidiFile(Song(), false).size() - WriteMidiFile(Song(), true).size(), 2u);

  const MidiFile read = ReadMidiFile(WriteMidiFile(Song()));
  const auto& events = read.tracks[1].events;
  // Of the three 0x92 messages the one with velocity 0 counts as a note-off. That leaves two
  // note-ons, and with the 0x82 it makes two note-offs.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const MidiEvent& e) { return e.IsNoteOn(); }), 2);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const MidiEvent& e) { return e.IsNoteOff(); }), 2);
  const auto& conductor = read.tracks[0].events;
  EXPECT_EQ(conductor[1].MicrosecondsPerQuarter(), 500000u);
  EXPECT_EQ(conductor[2].GetTimeSignature().Denominator(), 4u);
  EXPECT_EQ(conductor[3].GetKeySignature(), (KeySignature{-3, true}));
  EXPECT_EQ(conductor[4].Text(), "B");
}

// What sequencers actually write: running status (also across a meta event), multi-byte
// delta times, chunks the reader does not know, no end-of-track, junk after it.
TEST(MidiFile, ReadsCommonFileHabits) {
  const Bytes track = {0x00, 0x90, 60,   100,        // note-on
                       0x81, 0x00, 60,   0,          // +128, running status, velocity 0
                       0x00, 0xFF, 0x06, 0x01, 'A',  // marker
                       0x10, 62,   80,               // +16, running status after the meta event
                       0xBF, 0xFF, 0x7F, 0xC0, 5};   // +0xFFFFF, program change, no end-of-track
  // The header announces two tracks, so the XFIH chunk must not count as one. The two bytes at the
  // end are too few for a chunk header and would give an error if the reader went on to them.
  const Bytes bytes = Concat({Header(1, 2, 96), Chunk("XFIH", {1, 2, 3}), Chunk("MTrk", track),
                              Chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 1}), Bytes{0xDE, 0xAD}});
  const MidiFile file = ReadMidiFile(bytes);
  ASSERT_EQ(file.tracks.size(), 2u);
  const auto& events = file.tracks[0].events;
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1], Voice(128, 0x90, {60, 0}));
  EXPECT_TRUE(events[1].IsNoteOff());
  // The marker's delta of 0 stays at tick 128 and 0x10 adds 16, giving 144. The status is the 0x90
  // from before the marker.
  EXPECT_EQ(events[3], Voice(144, 0x90, {62, 80}));
  // 0xBF 0xFF 0x7F holds the groups 0x3F, 0x7F and 0x7F, twenty bits all set, which is 0xFFFFF.
  EXPECT_EQ(events[4], Voice(144 + 0xFFFFF, 0xC0, {5}));
  EXPECT_EQ(file.tracks[0].endTick, 144u + 0xFFFFF);
  // The bytes after this track's end-of-track event would be a note-on cut short, so getting here
  // without an error shows that reading stopped at the event.
  EXPECT_TRUE(file.tracks[1].events.empty());
}

TEST(MidiFile, MalformedFilesSayWhatIsWrong) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Bytes eot = {0x00, 0xFF, 0x2F, 0x00};
  const Bytes header = Header(1, 1, 96);
  const Bytes whole = Format0(eot);
  Bytes overflow;  // seventeen of the largest delta times pass 2^32 ticks
  // One such delta is 268435455. Sixteen add up to 4294967280, still 15 below the limit, so the
  // seventeenth is the first to fail.
  for (int i = 0; i < 17; ++i) {
    overflow.insert(overflow.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xC0, 1});
  }
  // The reader stops at its first error, so each case must be well formed up to the fault it is
  // about. 0xE728 has its top bit set and is refused as SMPTE; the long delta still has the top
  // bit set in its fourth byte.
  const Case cases[] = {
      {"empty", {}, "does not begin with a MIDI header"},
      {"other file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "does not begin with a MIDI header"},
      {"header cut", Bytes(header.begin(), header.begin() + 11), "header is cut short"},
      {"format 2", Concat({Header(2, 1, 96), Chunk("MTrk", eot)}), "format 2 is not supported"},
      {"format 0, two tracks", Concat({Header(0, 2, 96), Chunk("MTrk", eot), Chunk("MTrk", eot)}), "one track"},
      {"SMPTE", Concat({Header(1, 1, 0xE728), Chunk("MTrk", eot)}), "SMPTE"},
      {"zero division", Concat({Header(1, 1, 0), Chunk("MTrk", eot)}), "0 ticks per quarter"},
      {"missing track", Concat({Header(1, 2, 96), Chunk("MTrk", eot)}), "announces 2 tracks, the file holds 1"},
      {"chunk cut", Bytes(whole.begin(), whole.end() - 1), "the file is cut short"},
      {"no status", Format0({0x00, 60, 100}), "without a status byte"},
      {"event cut", Format0({0x00, 0x90, 60}), "ends inside an event"},
      {"status as data", Format0({0x00, 0x90, 60, 0x90}), "where a data byte belongs"},
      {"long delta", Format0({0x81, 0x81, 0x81, 0x81, 0x01, 0xC0, 1}), "longer than four bytes"},
      {"real-time byte", Format0({0x00, 0xF8}), "0xF8 does not belong"},
      {"sysex too long", Format0({0x00, 0xF0, 0x05, 1, 2}), "announces 5 bytes"},
      {"tempo length", Format0({0x00, 0xFF, 0x51, 0x02, 1, 2}), "tempo event of 2 bytes"},
      {"tempo zero", Format0({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), "tempo of 0"},
      {"meter", Format0({0x00, 0xFF, 0x58, 0x04, 4, 9, 24, 8}), "time signature of 4/2^9"},
      {"key", Format0({0x00, 0xFF, 0x59, 0x02, 8, 0}), "key signature of 8 sharps"},
      {"tick overflow", Format0(overflow), "beyond 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadMidiFile(c.bytes);
      // Reached only when nothing was thrown. Without it, a malformed file that the reader accepts
      // would pass.
      ADD_FAILURE() << "no error";
    } catch (const MidiFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(MidiFile, ErrorsOfAFileNameIt) {
  qarn::test::TempDir dir;
  const std::string path = dir.File("song 1.mid");
  const Bytes bytes = Format0({0x00, 0x90, 60});
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before it is read.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The first file opens but its note-on lacks a data byte, the second cannot be opened. They
  // leave ReadMidiFileAt through different throws, and both texts must start with the path.
  for (const std::string& file : {path, dir.File("absent.mid")}) {
    try {
      ReadMidiFileAt(file);
      ADD_FAILURE() << "no error";
    } catch (const MidiFileError& error) {
      // With a start position of 0, rfind can match only at the very beginning of the text.
      EXPECT_EQ(std::string(error.what()).rfind(file + ": ", 0), 0u) << error.what();
    }
  }
}

TEST(MidiFile, WriterRefusesWhatItCannotWrite) {
  MidiFile file = Song();
  // Moves the event of tick 200000 ahead of others at tick 0, which breaks the tick order.
  std::swap(file.tracks[1].events[1], file.tracks[1].events[7]);
  EXPECT_THROW(WriteMidiFile(file), std::invalid_argument);
  file = Song();
  // Leaves a note-on with one data byte where two are needed.
  file.tracks[1].events[2].data.pop_back();
  EXPECT_THROW(WriteMidiFile(file), std::invalid_argument);
  file = Song();
  // The song has two tracks, one more than format 0 allows.
  file.format = 0;
  EXPECT_THROW(WriteMidiFile(file), std::invalid_argument);
}

}  // namespace
