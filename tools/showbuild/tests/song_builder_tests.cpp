#include <gtest/gtest.h>

#include <algorithm>

#include "tools/showbuild/song_builder.h"
#include "tools/showbuild/tests/fixtures.h"

namespace {

using namespace qarn::showbuild;
using namespace qarn::showbuild::test;

SongDescription Describe() {
  SongDescription song;
  song.number = "1";
  song.name = "Test";
  song.midiPath = "test.mid";
  song.where = "songs[0]";
  return song;
}

struct BarCase {
  const char* name;
  std::uint16_t ticksPerQuarter;
  std::vector<MidiEvent> meters;
  std::uint32_t endTick;
  std::vector<std::pair<std::uint32_t, std::int32_t>> expectedBeats;  // tick, beat number (first few)
  std::size_t bars;
  std::uint32_t songEnd = 0;  // the final bar line; the end tick when 0
};

// Bars and beats as a musician counts them from the meters.
TEST(SongBuilder, BarsAndBeatsFollowTheMeters) {
  const std::vector<BarCase> cases = {
      {"no meter is 4/4", 96, {}, 96 * 8, {{0, 1}, {96, 2}, {288, 4}, {384, 1}}, 2},
      {"6/8 counts eighths", 96, {TimeSignature(0, 6, 3)}, 48 * 12, {{0, 1}, {48, 2}, {240, 6}, {288, 1}}, 2},
      // 4/4 for one bar, then 3/4: the second bar's beats are quarters, three to a bar.
      {"meter change",
       96,
       {TimeSignature(0, 4, 2), TimeSignature(384, 3, 2)},
       384 + 288 * 2,
       {{0, 1}, {384, 1}, {480, 2}, {576, 3}, {672, 1}},
       3},
      // A meter change inside a bar starts a new bar there.
      {"change mid-bar",
       96,
       {TimeSignature(0, 4, 2), TimeSignature(192, 2, 2)},
       384,
       {{0, 1}, {96, 2}, {192, 1}, {288, 2}},
       2},
      // An end inside a bar: the bar is counted whole, and the song ends on its line.
      {"end inside the last bar",
       96,
       {TimeSignature(0, 3, 2)},
       288 + 100,
       {{0, 1}, {288, 1}, {384, 2}, {480, 3}},
       2,
       576},
      // 7/16 at 120 ticks per quarter: beats of 30 ticks.
      {"sixteenths", 120, {TimeSignature(0, 7, 4)}, 210 * 2, {{0, 1}, {30, 2}, {180, 7}, {210, 1}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BuiltSong built = BuildSong(MeterFile(c.ticksPerQuarter, c.meters, c.endTick), Describe(), "d.json");
    const auto& beats = built.song.GetTimeline().GetBarsBeats();
    const std::uint32_t songEnd = c.songEnd != 0 ? c.songEnd : c.endTick;
    std::size_t bars = 0;
    for (const auto& beat : beats) {
      bars += beat.IsDownbeat() ? 1 : 0;
      EXPECT_LT(beat.tick, songEnd);
    }
    EXPECT_EQ(bars, c.bars);
    EXPECT_EQ(beats.back().bar_number(), std::to_string(c.bars));
    for (const auto& [tick, beat] : c.expectedBeats) {
      const auto index = beats.InForceIndex(tick);
      ASSERT_LT(index, beats.size());
      EXPECT_EQ(beats[index].tick, tick);
      EXPECT_EQ(beats[index].beat, beat) << "at tick " << tick;
    }
    EXPECT_EQ(built.song.GetTimeline().GetLastTickIndex(), songEnd);
  }
}

// An end of track a few ticks past the last bar line, as other sequencers write it:
// a sliver shorter than a beat with no note starting in it is no bar, and the song ends
// on the line before it (a range may run to it as "the bar after the last"); a note
// held into the sliver ends there.
TEST(SongBuilder, AnEndJustPastTheLastBarLineMakesNoBar) {
  struct Sliver {
    const char* name;
    std::vector<MidiEvent> meters;
    std::uint32_t endTick;
    std::vector<MidiEvent> notes;  // added to the notes track
    std::size_t bars;
  };
  // 120 ticks a quarter; four bars of 4/4 end at 1920, of 6/8 (eighths of 60) at 1440.
  // An end after bar 4's line that makes a bar makes a whole one.
  const std::vector<Sliver> cases = {
      {"17 ticks past", {TimeSignature(0, 4, 2)}, 1920 + 17, {}, 4},
      {"a beat but a tick", {TimeSignature(0, 4, 2)}, 1920 + 119, {}, 4},
      {"the last note ends in it", {TimeSignature(0, 4, 2)}, 1920 + 17,
       {Voice(1800, 0x90, {64, 90}), Voice(1930, 0x80, {64, 0})}, 4},
      {"a note starts in it", {TimeSignature(0, 4, 2)}, 1920 + 17, {Voice(1925, 0x90, {64, 90})}, 5},
      {"a whole beat", {TimeSignature(0, 4, 2)}, 1920 + 120, {}, 5},
      {"6/8, under an eighth", {TimeSignature(0, 6, 3)}, 1440 + 59, {}, 4},
      {"6/8, an eighth", {TimeSignature(0, 6, 3)}, 1440 + 60, {}, 5},
      {"one bar only", {TimeSignature(0, 4, 2)}, 100, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MidiFile file = MeterFile(120, c.meters, c.endTick);
    for (const MidiEvent& note : c.notes)
      file.tracks[1].events.push_back(note);
    SongDescription song = Describe();
    EventDescription vamp;
    vamp.kind = EventDescription::Kind::Vamp;
    vamp.start = {1, 1};
    vamp.end = {static_cast<std::uint32_t>(c.bars + 1), 1};
    vamp.where = "songs[0].events[0]";
    song.events = {vamp};
    const BuiltSong built = BuildSong(file, song, "d.json");
    const auto& beats = built.song.GetTimeline().GetBarsBeats();
    std::size_t bars = 0;
    for (const auto& beat : beats)
      bars += beat.IsDownbeat() ? 1 : 0;
    EXPECT_EQ(bars, c.bars);
    EXPECT_EQ(beats.back().bar_number(), std::to_string(c.bars));
    // numerator x 4 x 120 ticks / 2^power
    const std::uint32_t barTicks = c.meters.front().data[0] * 480u >> c.meters.front().data[1];
    const std::uint32_t songEnd = static_cast<std::uint32_t>(c.bars) * barTicks;
    EXPECT_EQ(built.song.GetTimeline().GetLastTickIndex(), songEnd) << "the song ends on its final bar line";
    ASSERT_EQ(built.log.GetVamps().size(), 1u);
    EXPECT_EQ(built.log.GetVamps()[0].end(), songEnd);
    // Nothing lies past the end, and a note held into the sliver ends on the line.
    std::size_t noteOffs = 0;
    for (const auto& [id, track] : built.song.GetVoiceData()) {
      for (const auto& event : track->GetEvents()) {
        EXPECT_LE(event.GetTime(), songEnd);
        noteOffs += (event.GetStatus() & 0xF0) == 0x80 ? 1 : 0;
      }
    }
    EXPECT_EQ(noteOffs, 1 + std::count_if(c.notes.begin(), c.notes.end(),
                                          [](const MidiEvent& note) { return (note.status & 0xF0) == 0x80; }));

    // No bar to place an event in beyond the bar after the last.
    song.events[0].start = {static_cast<std::uint32_t>(c.bars + 1), 1};
    song.events[0].end = {static_cast<std::uint32_t>(c.bars + 2), 1};
    EXPECT_THROW(BuildSong(file, song, "d.json"), DescriptionError);
  }
}

// A converter that ends its conductor track (tempo and meters, no notes) long after
// the music: the song ends with the bar in which its last note ends, at every
// resolution and meter (a 15/64 beat at 120 ticks a quarter is 7.5 ticks), and the
// builder says which track it did not follow; tempo changes, markers and other
// messages past the end are left out.
TEST(SongBuilder, ASongEndsWithTheBarOfItsLastNoteNotWithATrackWithoutNotes) {
  struct Meter {
    std::uint8_t numerator, power;
  };
  struct NoteEnd {
    const char* name;
    int offset;  // from the line closing bar 3
    std::size_t bars;
  };
  const NoteEnd ends[] = {{"on the bar line", 0, 3}, {"a tick before it", -1, 3},
                          {"a tick after it", 1, 4}, {"inside bar 3", -40, 3}};
  for (const std::uint16_t tpq : {96, 120, 128, 192, 256, 384, 480, 512, 960, 1024}) {
    for (const Meter meter : {Meter{4, 2}, Meter{6, 3}, Meter{15, 6}}) {
      // The line before bar b + 1, as the beats fall: beat k at k * whole / denominator.
      const auto barLine = [&](std::uint64_t bars) {
        return static_cast<std::uint32_t>(bars * meter.numerator * 4ull * tpq / (1u << meter.power));
      };
      for (const NoteEnd& end : ends) {
        SCOPED_TRACE(std::to_string(tpq) + " ticks, " + std::to_string(meter.numerator) + "/" +
                     std::to_string(1u << meter.power) + ", last note ends " + end.name);
        const std::uint32_t noteOff = barLine(3) + static_cast<std::uint32_t>(end.offset);
        MidiFile file;
        file.ticksPerQuarter = tpq;
        MidiTrack conductor;
        conductor.events = {Text(0, qarn::midifile::kMetaTrackName, "Conductor"), TimeSignature(0, meter.numerator, meter.power),
                            Tempo(barLine(10), 400000), Text(barLine(11), qarn::midifile::kMetaMarker, "Late")};
        conductor.endTick = barLine(12) + 5;  // in bar 13
        MidiTrack program;  // a program change at the start, and a controller far after the music
        program.events = {Voice(0, 0xC2, {40}), Voice(barLine(9), 0xB2, {7, 100})};
        program.endTick = barLine(9);
        MidiTrack notes;
        notes.events = {Voice(barLine(2), 0x90, {60, 100}), Voice(noteOff, 0x80, {60, 0})};
        notes.endTick = noteOff;  // as converters end it: with the last note
        file.tracks = {conductor, program, notes};

        const BuiltSong built = BuildSong(file, Describe(), "d.json");
        const auto& timeline = built.song.GetTimeline();
        EXPECT_EQ(timeline.GetLastTickIndex(), barLine(end.bars));
        std::size_t bars = 0;
        for (const auto& beat : timeline.GetBarsBeats())
          bars += beat.IsDownbeat() ? 1 : 0;
        EXPECT_EQ(bars, end.bars);
        EXPECT_EQ(timeline.GetTempos().size(), 1u) << "the tempo change in bar 11 is past the end";
        EXPECT_TRUE(built.log.GetMarkers().empty());
        ASSERT_EQ(built.song.GetVoiceData().at(2)->GetEvents().size(), 1u) << "only the program change";
        ASSERT_EQ(built.notices.size(), 2u);
        EXPECT_EQ(built.notices[0], "Song 1 \"Test\": file track 1 \"Conductor\" holds no notes and ends in bar 13, "
                                    "after the song's last bar (" + std::to_string(end.bars) +
                                        "): the song ends with its last note's bar, and what that track holds after "
                                        "it is left out");
        EXPECT_NE(built.notices[1].find("file track 2 holds no notes and ends in bar 9,"), std::string::npos)
            << built.notices[1];
      }
    }
  }

  // A track with notes is followed to its end of track; when every track ends inside
  // the last note's bar, the song still ends on that bar's line; a file without notes
  // runs to its last end of track, and to the line after it.
  struct Case {
    const char* name;
    std::uint32_t notesEnd, conductorEnd;
    bool withNotes;
    std::uint32_t songEnd;
  };
  const Case cases[] = {{"notes track ends two bars on", 1920 * 3, 1920 * 12, true, 1920 * 3},
                        {"every track ends in the bar", 1920 + 700, 1920 + 700, true, 1920 * 2},
                        {"the conductor ends in the bar", 1920 + 500, 1920 + 700, true, 1920 * 2},
                        {"no notes anywhere", 1920, 1920 * 5, false, 1920 * 5},
                        {"no notes, ending inside a bar", 1920, 1920 * 4 + 700, false, 1920 * 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiFile file;
    file.ticksPerQuarter = 480;
    MidiTrack conductor;
    conductor.endTick = c.conductorEnd;
    MidiTrack notes;
    notes.events = {Voice(0, 0xC0, {1})};
    if (c.withNotes)
      notes.events = {Voice(0, 0x90, {60, 100}), Voice(1920 + 480, 0x80, {60, 0})};
    notes.endTick = c.notesEnd;
    file.tracks = {conductor, notes};
    const BuiltSong built = BuildSong(file, Describe(), "d.json");
    EXPECT_EQ(built.song.GetTimeline().GetLastTickIndex(), c.songEnd);
    EXPECT_EQ(built.notices.size(), c.conductorEnd > c.songEnd ? 1u : 0u);
  }
}

// Tracks by port and channel, names, programs and the tempo map with its defaults.
TEST(SongBuilder, TracksByPortAndChannel) {
  MidiFile file;
  file.ticksPerQuarter = 480;
  MidiTrack conductor;
  conductor.events = {Tempo(960, 400000), Tempo(960, 300000), Meta(1920, qarn::midifile::kMetaKeySignature, {2, 1})};
  conductor.endTick = 3840;
  MidiTrack strings;  // one channel on port 1: named after its file track
  strings.events = {Text(0, qarn::midifile::kMetaTrackName, "Strings"),
                    Meta(0, qarn::midifile::kMetaPort, {1}),
                    Voice(0, 0xC3, {48}),
                    Voice(0, 0x93, {55, 80}),
                    Voice(480, 0x93, {55, 0}),
                    Voice(960, 0xC3, {49}),
                    Voice(960, 0x93, {67, 80}),
                    Voice(1440, 0x83, {67, 0})};
  MidiTrack mixed;  // two channels: default names; its second part merges with a later track
  mixed.events = {Text(0, qarn::midifile::kMetaTrackName, "Mixed"), Voice(0, 0x90, {60, 90}), Voice(0, 0x99, {36, 100}),
                  Voice(240, 0x89, {36, 0}), Voice(480, 0x80, {60, 0})};
  MidiTrack more;
  more.events = {Text(0, qarn::midifile::kMetaTrackName, "\xC9tude"), Voice(240, 0x90, {62, 70}),
                 Voice(300, 0x80, {62, 0})};
  file.tracks = {conductor, strings, mixed, more};

  const BuiltSong built = BuildSong(file, Describe(), "d.json");
  const auto& tracks = built.song.GetVoiceData();
  ASSERT_EQ(tracks.size(), 3u);
  const auto& piano = *tracks.at(0);
  EXPECT_EQ(piano.GetTrackName(), "\xC3\x89tude");  // its only file track with one channel, Latin-1
  ASSERT_EQ(piano.GetEvents().size(), 4u);          // merged from two file tracks in time order
  EXPECT_EQ(piano.GetEvents()[1].GetTime(), 240u);
  EXPECT_EQ(piano.GetEvents()[1].GetData1(), 62);
  EXPECT_EQ(piano.GetNoteRangeLow(), 60);
  EXPECT_EQ(piano.GetNoteRangeHigh(), 62);
  const auto& drums = *tracks.at(9);
  EXPECT_EQ(drums.GetChannel(), 9);
  EXPECT_EQ(drums.GetTrackName(), "Port 0 Channel 10");
  const auto& violins = *tracks.at(16 + 3);
  EXPECT_EQ(violins.GetTrackName(), "Strings");
  EXPECT_EQ(violins.GetDefaultProgramChange(), 48);  // the first program change, not the last

  // The description's names win over the file's and the defaults; a name for a track
  // the file lacks is refused.
  SongDescription named = Describe();
  named.trackNames = {{9, "Drums"}, {16 + 3, "Guitar"}};
  const BuiltSong renamed = BuildSong(file, named, "d.json");
  EXPECT_EQ(renamed.song.GetVoiceData().at(9)->GetTrackName(), "Drums");
  EXPECT_EQ(renamed.song.GetVoiceData().at(16 + 3)->GetTrackName(), "Guitar");
  EXPECT_EQ(renamed.song.GetVoiceData().at(0)->GetTrackName(), "\xC3\x89tude");
  named.trackNames = {{5, "Bass"}};
  try {
    BuildSong(file, named, "d.json");
    ADD_FAILURE() << "accepted";
  } catch (const DescriptionError& error) {
    EXPECT_NE(std::string(error.what()).find("songs[0].trackNames names track 5, which the MIDI file does not have"),
              std::string::npos)
        << error.what();
  }

  const auto& tempos = built.song.GetTimeline().GetTempos();
  ASSERT_EQ(tempos.size(), 2u);
  EXPECT_EQ(tempos[0], TL::Tempo(0, 500000));    // the file's default until its first tempo
  EXPECT_EQ(tempos[1], TL::Tempo(960, 300000));  // the last of two at one tick
  const auto& keys = built.song.GetTimeline().GetKeys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1], TL::Key(1920, 2, 1));
}

// File tracks on one channel are one mixer row: the builder says which it joined, the
// row is named after them all (or as the description names it), and its instrument is
// the one the channel plays at its first note. A piano's two hands on channel 1; a
// DAW's "Grand Piano" and "Strings" on channel 2, each with its program at tick 0 (the
// channel plays the second, 48); a third track named like the first adds no name.
TEST(SongBuilder, FileTracksOnOneChannelAreNamedTogetherAndSaySo) {
  MidiFile file;
  file.ticksPerQuarter = 480;
  MidiTrack conductor;
  conductor.events = {Tempo(0, 500000)};
  conductor.endTick = 1920;
  const auto part = [](const std::string& name, std::uint8_t channel, int program, std::uint8_t pitch) {
    MidiTrack track;
    track.events = {Text(0, qarn::midifile::kMetaTrackName, name)};
    if (program >= 0)
      track.events.push_back(Voice(0, static_cast<std::uint8_t>(0xC0 | channel), {static_cast<std::uint8_t>(program)}));
    track.events.push_back(Voice(0, static_cast<std::uint8_t>(0x90 | channel), {pitch, 80}));
    track.events.push_back(Voice(960, static_cast<std::uint8_t>(0x90 | channel), {pitch, 0}));
    track.endTick = 1920;
    return track;
  };
  file.tracks = {conductor,          part("Right Hand", 0, -1, 72), part("Left Hand", 0, -1, 48),
                 part("Grand Piano", 1, 0, 60), part("Strings", 1, 48, 67), part("Right Hand", 0, -1, 76)};

  const BuiltSong built = BuildSong(file, Describe(), "d.json");
  const auto& tracks = built.song.GetVoiceData();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks.at(0)->GetTrackName(), "Right Hand + Left Hand");
  EXPECT_EQ(tracks.at(1)->GetTrackName(), "Grand Piano + Strings");
  EXPECT_EQ(tracks.at(1)->GetDefaultProgramChange(), 48);
  EXPECT_EQ(built.notices,
            (std::vector<std::string>{
                "Song 1 \"Test\": file tracks 2 \"Right Hand\", 3 \"Left Hand\" and 6 \"Right Hand\" play on "
                "channel 1 and are one mixer row, \"Right Hand + Left Hand\"",
                "Song 1 \"Test\": file tracks 4 \"Grand Piano\" and 5 \"Strings\" play on channel 2 and are one "
                "mixer row, \"Grand Piano + Strings\""}));

  SongDescription named = Describe();
  named.trackNames = {{1, "Piano"}};
  const BuiltSong renamed = BuildSong(file, named, "d.json");
  EXPECT_EQ(renamed.song.GetVoiceData().at(1)->GetTrackName(), "Piano");
  ASSERT_EQ(renamed.notices.size(), 2u);
  EXPECT_NE(renamed.notices[1].find("are one mixer row, \"Piano\""), std::string::npos) << renamed.notices[1];
}

TEST(SongBuilder, TextsThatAreNotUtf8AreReadAsLatin1) {
  EXPECT_EQ(TextAsUtf8("\xC9tude"), "\xC3\x89tude");
  EXPECT_EQ(TextAsUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(TextAsUtf8("\xE2\x82"), "\xC3\xA2\xC2\x82");  // cut short: not UTF-8
}

// Pages and events land on the ticks of the bars and beats they name; places that
// are not in the song are refused with the description's place in the message.
TEST(SongBuilder, PagesAndEventsByBarAndBeat) {
  SongDescription song = Describe();
  song.pages = {3, 3, 4};
  EventDescription vamp;
  vamp.kind = EventDescription::Kind::Vamp;
  vamp.start = {2, 3};
  vamp.end = {5, 1};  // the song's end
  vamp.where = "songs[0].events[0]";
  song.events = {vamp};
  MidiFile file = MeterFile(96, {TimeSignature(0, 4, 2)}, 384 * 4);
  file.tracks[0].events.push_back(Text(384, qarn::midifile::kMetaMarker, "Verse"));

  const BuiltSong built = BuildSong(file, song, "d.json");
  const auto& pages = built.song.GetTimeline().GetPageNums();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], TL::PageNum(0, 3));
  EXPECT_EQ(pages[1], TL::PageNum(768, 4));
  ASSERT_EQ(built.log.GetVamps().size(), 1u);
  EXPECT_EQ(built.log.GetVamps()[0].start(), 384u + 192u);
  EXPECT_EQ(built.log.GetVamps()[0].end(), 384u * 4);
  EXPECT_EQ(built.log.GetVamps()[0].EventId(), "vamp.1");
  ASSERT_EQ(built.log.GetMarkers().size(), 1u);
  EXPECT_EQ(built.log.GetMarkers()[0].value(), "Verse");
  EXPECT_EQ(built.log.GetMarkers()[0].abs_time(), 384u);

  struct Bad {
    const char* name;
    BarBeat start, end;
    std::vector<std::uint32_t> pages;
    const char* expected;
  };
  const std::vector<Bad> bad = {
      {"bar past the end", {6, 1}, {6, 2}, {}, "bar 6 lies outside the song's 4 bars"},
      {"beat past the bar", {2, 5}, {3, 1}, {}, "bar 2 has no beat 5"},
      {"end before start", {3, 1}, {2, 1}, {}, "ends before it starts"},
      {"too many pages", {1, 1}, {2, 1}, {1, 1, 1, 1, 2}, "lists 5 bars; the MIDI file has 4"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    SongDescription broken = song;
    broken.events[0].start = b.start;
    broken.events[0].end = b.end;
    broken.pages = b.pages;
    try {
      BuildSong(file, broken, "d.json");
      ADD_FAILURE() << "accepted";
    } catch (const DescriptionError& error) {
      EXPECT_NE(std::string(error.what()).find(b.expected), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).rfind("d.json: ", 0), 0u) << error.what();
    }
  }
}

// Timing the player cannot click is refused when the show is built, not when it plays:
// a meter of no notated 32nd notes per click (clocks per click × 32nds per quarter
// note below 24) and a click edit that works out to no MIDI clocks per click.
TEST(SongBuilder, TimingWithoutClocksPerClickIsRefused) {
  EventDescription click;
  click.kind = EventDescription::Kind::Click;
  click.start = {1, 1};
  click.end = {2, 1};
  click.where = "songs[0].events[0]";
  struct Case {
    const char* name;
    MidiEvent meter;
    int clickValue;        // 0: no click edit
    const char* expected;  // nullptr: builds
  };
  const std::vector<Case> cases = {
      {"1 clock × 8 32nds", TimeSignature(0, 4, 2, 1, 8), 0, "test.mid: song 1 cannot be played: a meter of 1 clocks"},
      {"2 clocks × 11 32nds", TimeSignature(0, 4, 2, 2, 11), 0, "no notated 32nd notes per click"},
      {"3 clocks × 8 32nds", TimeSignature(0, 4, 2, 3, 8), 0, nullptr},
      {"a 32nd-note click at 32 32nds per quarter", TimeSignature(0, 4, 2, 24, 32), 1,
       "d.json: songs[0].events[0] makes song 1 unplayable: a click every 1 notated 32nd notes at tick 0"},
      {"a 32nd-note click in a meter of 255 32nds per click", TimeSignature(0, 4, 2, 255, 24), 1,
       "makes song 1 unplayable"},
      {"a 16th-note click at 32 32nds per quarter", TimeSignature(0, 4, 2, 24, 32), 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SongDescription song = Describe();
    if (c.clickValue != 0) {
      click.intValue = c.clickValue;
      song.events = {click};
    }
    const MidiFile file = MeterFile(96, {c.meter}, 384 * 2);
    if (c.expected == nullptr) {
      EXPECT_NO_THROW(BuildSong(file, song, "d.json"));
      continue;
    }
    try {
      BuildSong(file, song, "d.json");
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
}

}  // namespace
