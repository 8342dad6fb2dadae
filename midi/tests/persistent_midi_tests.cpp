/*
 * Drives a PersistentMIDI with single voice events and checks both what it hands back to be sent
 * and what it then holds. AddEvent records an event and returns the form to send, so most tests
 * feed a state first and read its notes, switches and controllers afterwards. Two held states are
 * also compared, to get the events that undo one against the other or the entries they share. The
 * compact form is tested by replaying it through AddEvent into a second state, which needs the
 * same range, since the range decides whether a key counts as a note or a switch.
 */
#include "midi/persistent_midi.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "midi/tests/stream_fixture.h"
#include "testing/log_capture.h"

namespace {

using qarn_midi::VoiceEvent;

// Keys 30 and 31 lie below the range's low end of 36, so they count as switches and go out at
// their own pitch, while 60 and 72 go out two semitones higher.
TEST(PersistentMidi, NotesInsideTheRangeAreTransposedSwitchesAreNot) {
  struct Case {
    const char* name;
    VoiceEvent event;
    const char* sent;
    std::vector<int> notes, switches;  // held afterwards
  };
  // Range 36..96, +2 semitones; each case follows the previous ones.
  const Case cases[] = {
      {"switch on", {0, 0x90, 30, 100}, "90 30 100", {}, {30}},
      {"second switch on", {5, 0x90, 31, 100}, "90 31 100", {}, {30, 31}},
      {"note on", {10, 0x90, 60, 90}, "90 62 90", {60}, {30, 31}},
      {"second note on", {12, 0x90, 72, 80}, "90 74 80", {60, 72}, {30, 31}},
      // A note-on of velocity 0 ends its note as a note-off does (held, a chase would
      // strike it again), at the pitch it was struck at.
      {"velocity 0 ends a note", {15, 0x90, 72, 0}, "90 74 0", {60}, {30, 31}},
      {"velocity 0 ends a switch", {18, 0x90, 31, 0}, "90 31 0", {60}, {30}},
      // Released as it was struck, or the switch would hang.
      {"switch off", {20, 0x80, 30, 0}, "80 30 0", {60}, {}},
      {"note off", {30, 0x80, 60, 0}, "80 62 0", {}, {}},
      {"controller", {40, 0xB0, 7, 99}, "B0 7 99", {}, {}},
  };
  PersistentMIDI state({36, 96});
  // One state runs through the whole table, so the order of the cases matters, and a wrong step
  // can make later cases fail too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(state.AddEvent(c.event, 2)), c.sent);
    std::vector<int> notes, switches;
    // Notes are held under the pitch that came in, not the one sent: 60 goes out as 62 but its key
    // stays 60, which is how the later note-off for 60 finds it.
    for (const auto& entry : state.GetNotes())
      notes.push_back(entry.first);
    for (const auto& entry : state.GetSwitches())
      switches.push_back(entry.first);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(switches, c.switches);
  }
  EXPECT_EQ(state.GetCCs().at(7).GetData2(), 99);
}

// A result outside the range moves by whole octaves: 95 + 3 = 98 is above 96 and becomes 86, and
// 60 + 300 = 360 drops twenty octaves to 120. In 60..64 no octave of 71 fits, so it comes down
// once to 59, just below the range. The pair 255, 255 leaves the note untransposed, 60 and not 67.
TEST(PersistentMidi, TranspositionFoldsByOctavesIntoTheRange) {
  struct Case {
    uint8_t low, high, note;
    int semitones;
    int expected;
  };
  const Case cases[] = {
      {0, 127, 125, 5, 118}, {0, 127, 3, -5, 10},    {36, 96, 60, 2, 62},   {36, 96, 95, 3, 86},
      {36, 96, 37, -3, 46},  {0, 127, 60, 128, 116}, {0, 127, 60, -128, 4}, {0, 127, 60, 300, 120},
      {60, 64, 70, 1, 59},   {255, 255, 60, 7, 60},  {36, 96, 60, 0, 60},   {0, 127, 127, 127, 122},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kit::format("range %d..%d note %d %+d", c.low, c.high, c.note, c.semitones));
    EXPECT_EQ(PersistentMIDI({c.low, c.high}).GetTransposedNote(c.note, c.semitones), c.expected);
  }
}

TEST(PersistentMidi, AnyTranspositionGivesAMidiNoteInTheRangeAtTheSamePitchClass) {
  const std::pair<uint8_t, uint8_t> ranges[] = {{0, 127}, {36, 96}, {21, 108}, {60, 71}, {60, 64}, {100, 200}};
  for (const auto& range : ranges) {
    const PersistentMIDI state(range);
    // Only a range of at least twelve notes has a place for every pitch class, and counting both
    // ends that is a difference of 11, as in 60..71. For 60..64, and for 100..200 which runs past
    // the last MIDI note, only the upper limit of 127 and the pitch class are checked.
    const bool holdsAnOctave = range.second - range.first >= 11 && range.second <= 127;
    // Steps of 7 share no factor with 12, so the shifts still reach all twelve pitch classes, in
    // both directions and over many octaves.
    for (int semitones = -300; semitones <= 300; semitones += 7) {
      for (int note = 0; note < 128; ++note) {
        const int result = state.GetTransposedNote(static_cast<uint8_t>(note), semitones);
        ASSERT_LE(result, 127) << note << " " << semitones;
        // The remainder of a negative number is negative or zero in C++, so 12 is added before the
        // second modulo; a difference of -12 or 24 both give 0.
        ASSERT_EQ(((result - note - semitones) % 12 + 12) % 12, 0) << note << " " << semitones;
        if (holdsAnOctave) {
          ASSERT_GE(result, range.first) << note << " " << semitones;
          ASSERT_LE(result, range.second) << note << " " << semitones;
        }
      }
    }
  }
}

// Presence decides here, not value: volume is 90 in the state and 70 in the target, yet controller
// 7 gets no reset because both hold it. Only note 60 and pan are missing from the target.
TEST(PersistentMidi, InversesUndoWhatTheTargetLacksAndFiltersKeepWhatTheStateHolds) {
  PersistentMIDI state({0, 127});
  state.AddEvent({0, 0x93, 60, 101});
  state.AddEvent({0, 0x93, 64, 102});
  state.AddEvent({0, 0xB3, 7, 90});
  state.AddEvent({0, 0xB3, 10, 40});
  PersistentMIDI target({0, 127});
  target.AddEvent({5, 0x93, 64, 80});
  target.AddEvent({5, 0xB3, 7, 70});

  const auto offs = state.GetInverseNotes(target.GetNotes());
  ASSERT_EQ(offs.size(), 1u);
  // The note-off keeps the channel and the velocity of the note-on it undoes.
  EXPECT_EQ(Text(offs.at(60)), "83 60 101");
  const auto resets = state.GetInverseCCs(target.GetCCs());
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(Text(resets.at(10)), "B3 10 64") << "pan goes back to the centre";

  // Each controller goes back to where a General MIDI receiver starts it (the table is
  // the receiver's, written out here); data entry, increments and the channel's mode
  // messages are no settings and are left alone.
  const std::map<int, int> generalMidi{
      {0, 0},    {1, 0},    {2, 0},   {5, 0},   {7, 100}, {8, 64},  {10, 64}, {11, 127}, {12, 0},
      {32, 0},   {64, 0},   {65, 0},  {66, 0},  {67, 0},  {69, 0},  {70, 64}, {71, 64},  {72, 64},
      {73, 64},  {74, 64},  {75, 64}, {76, 64}, {77, 64}, {78, 64}, {79, 64}, {84, 0},   {91, 40},
      {92, 0},   {93, 0},   {94, 0},  {95, 0},  {98, 127}, {99, 127}, {100, 127}, {101, 127}};
  PersistentMIDI controllers;
  // The value 1 is none of the expected defaults, so a reset that merely repeated the held value
  // would show up.
  for (const auto& [number, value] : generalMidi)
    controllers.AddEvent({0, 0xB0, static_cast<uint8_t>(number), 1});
  for (const uint8_t number : {6, 38, 96, 97, 120, 122, 123, 124, 127})
    controllers.AddEvent({0, 0xB0, number, 1});
  std::map<int, int> defaults;
  // Against an empty target nothing is shared, so each held controller that has a default yields
  // its reset.
  for (const auto& [number, reset] : controllers.GetInverseCCs({}))
    defaults[number] = reset.GetData2();
  EXPECT_EQ(defaults, generalMidi);

  const auto kept = state.FilterNotes(target.GetNotes());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.at(64).GetData2(), 80) << "entries keep the argument's events";
  EXPECT_TRUE(state.FilterSwitches(target.GetNotes()).empty());
}

// A data entry is sent after its own parameter's select, never in controller-number
// order: a bend range of 12 and a fine tuning set one after the other, then no parameter
// selected, come back each after its select, the state ending on none selected; the
// compact form rebuilds them. A reset of all controllers forgets the selects (none is
// selected after it), the pedals 64 to 67 and the pitch bend, not hold 2 nor the
// parameters' values.
TEST(PersistentMidi, DataEntriesGoOutAfterTheirOwnParameterSelect) {
  PersistentMIDI state;
  for (const auto& [number, value] : std::vector<std::pair<uint8_t, uint8_t>>{
           {7, 90}, {101, 0}, {100, 0}, {6, 12}, {38, 0}, {100, 1}, {6, 70}, {38, 5}, {101, 127}, {100, 127}})
    state.AddEvent({0, 0xB2, number, value});
  std::vector<std::string> sent;
  for (const auto& event : state.GetControllerEvents())
    sent.push_back(Text(event));
  // The second select is controller 100 alone, as 101 still holds 0 from the first; repeating it
  // would fail the comparison.
  const std::vector<std::string> expected{"B2 7 90",  "B2 101 0", "B2 100 0",   "B2 6 12",   "B2 38 0",
                                          "B2 100 1", "B2 6 70",  "B2 38 5",    "B2 101 127", "B2 100 127"};
  EXPECT_EQ(sent, expected);

  std::vector<VoiceEvent> compact;
  state.AppendEvents(compact);
  PersistentMIDI rebuilt;
  // The compact events are not compared directly, only what a state rebuilt from them sends, so
  // their own layout stays free to change.
  for (const auto& event : compact)
    rebuilt.AddEvent(event);
  std::vector<std::string> resent;
  for (const auto& event : rebuilt.GetControllerEvents())
    resent.push_back(Text(event));
  EXPECT_EQ(resent, expected);

  state.AddEvent({0, 0xB2, 64, 127});
  state.AddEvent({0, 0xB2, 69, 127});
  state.AddEvent({0, 0xE2, 0, 90});
  // Controller 121 acts on what is held instead of being listed as a setting: it does not appear
  // among the events expected below.
  state.AddEvent({0, 0xB2, 121, 0});
  EXPECT_EQ(state.GetCCs().count(64), 0u) << "the sustain pedal is reset";
  EXPECT_EQ(state.GetCCs().count(69), 1u) << "hold 2 is not";
  sent.clear();
  for (const auto& event : state.GetControllerEvents())
    sent.push_back(Text(event));
  EXPECT_EQ(sent, (std::vector<std::string>{"B2 7 90", "B2 69 127", "B2 101 0", "B2 100 0", "B2 6 12", "B2 38 0",
                                            "B2 100 1", "B2 6 70", "B2 38 5", "B2 101 127", "B2 100 127"}));
  EXPECT_FALSE(state.HasPitchBend());
}

// Key 36 goes out unchanged in spite of the 5 semitones asked for, and its release removes it, so
// 38 is the one switch left.
TEST(PersistentMidi, WithoutARangeEveryNoteIsASwitchAndNothingIsTransposed) {
  PersistentMIDI state;
  EXPECT_FALSE(state.HasRange());
  EXPECT_EQ(Text(state.AddEvent({0, 0x99, 36, 100}, 5)), "99 36 100");
  EXPECT_EQ(Text(state.AddEvent({0, 0x89, 36, 0}, 5)), "89 36 0");
  state.AddEvent({0, 0x99, 38, 100});
  EXPECT_TRUE(state.GetNotes().empty());
  EXPECT_EQ(state.GetSwitches().size(), 1u);
}

TEST(PersistentMidi, CompactFormRebuildsTheSameState) {
  PersistentMIDI state({36, 96});
  // One event for each kind of state: key 30 as a switch, key 60 as a note, then a controller, a
  // program change and a pitch bend.
  for (const VoiceEvent& event : std::vector<VoiceEvent>{
           {0, 0x90, 30, 1}, {1, 0x90, 60, 2}, {2, 0xB0, 64, 127}, {3, 0xC0, 9, 0}, {4, 0xE0, 0, 70}}) {
    state.AddEvent(event);
  }
  std::vector<VoiceEvent> events;
  state.AppendEvents(events);
  PersistentMIDI rebuilt({36, 96});
  for (const auto& event : events)
    rebuilt.AddEvent(event);
  EXPECT_EQ(rebuilt.GetNotes(), state.GetNotes());
  EXPECT_EQ(rebuilt.GetSwitches(), state.GetSwitches());
  EXPECT_EQ(rebuilt.GetCCs(), state.GetCCs());
  EXPECT_EQ(rebuilt.GetProgramChange(), state.GetProgramChange());
  EXPECT_EQ(rebuilt.GetPitchBend(), state.GetPitchBend());
}

TEST(PersistentMidi, PrintsNotesSwitchesAndControllers) {
  PersistentMIDI state({36, 96});
  state.AddEvent({960, 0x90, 60, 100});
  state.AddEvent({0, 0x90, 30, 100});
  state.AddEvent({0, 0xB0, 7, 90});
  qarn::test::LogCapture log;
  state.PrintYourself();
  const auto lines = log.Lines();
  // A title, three headings and one entry under each make seven lines. The count is asserted first
  // because the indexing below would otherwise read past the end.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "PersistentMidi");
  EXPECT_EQ(lines[1], "  Notes:");
  // Only the first twelve characters, the indented name column, are compared, so the rest of the
  // entry can change freely; note 60 prints as C4.
  EXPECT_EQ(lines[2].substr(0, 12), "    C4      ");
  EXPECT_EQ(lines[3], "  Switches:");
  EXPECT_EQ(lines[5], "  CCs:");
  EXPECT_EQ(lines[6].substr(0, 12), "    7       ");
}

}  // namespace
