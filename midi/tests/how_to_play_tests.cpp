/*
 * Exercises the song cursor HowToPlay by loading small songs, moving through them with
 * AdvanceToTickIndex and Seek, and comparing its answers with hand-computed ticks, clocks and
 * strings. The change flags come first: some are used up by being read, others hold their answer
 * until the next move, so the order of calls within a test matters. Later groups cover values that
 * combine song events with the user's controls, bar and clock arithmetic, loading and copying. The
 * numbers rest on 480 ticks a quarter, which makes a 4/4 bar 1920 ticks and a MIDI clock 20,
 * except where a test sets its own resolution.
 */
#include "midi/how_to_play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "core/testing/builders.h"
#include "midi/tests/allocation_counter.h"
#include "midi/tests/song_fixture.h"
#include "testing/log_capture.h"

namespace {

// Gives each test a fresh song, user controls and cursor. Tests add their events to the song first
// and then call Load, so the cursor is handed the finished song.
class HowToPlayTest : public ::testing::Test {
 protected:
  // Loads the fixture's song into the cursor.
  HowToPlay& Load() {
    // Loading also places the cursor at tick 0 and makes the change flags report afresh, as a seek
    // does.
    cursor.SetData(song.log, song.timeline, song.ticksPerQuarter);
    return cursor;
  }

  SongFixture song;
  UserControls controls;
  // Must stay below controls: members are initialized in declaration order, and this initializer
  // uses controls.
  HowToPlay cursor{controls};
};

// ------------------------------------------------------------ change flags

TEST_F(HowToPlayTest, FirstElementIsReportedOnceAfterASeekEvenBeforeItsTick) {
  // Moves the key off tick 0, so that no key event lies at or before the cursor's starting
  // position.
  song.timeline.GetKeys()[0].tick = 960;  // the song's only key comes later
  Load();
  // [GIVEN] tick 0, before the key [THEN] the key is still the one in force
  EXPECT_EQ(cursor.GetKey().tick, 960u);
  // Reading this flag uses it up: the first call after a load or seek answers true, the second
  // false, with no move in between.
  EXPECT_TRUE(cursor.UpdateKey());
  EXPECT_FALSE(cursor.UpdateKey());
  EXPECT_TRUE(cursor.UpdateClockTime());  // the tempo's first report
  EXPECT_FALSE(cursor.UpdateClockTime());
  // The clock time depends on the tempo, and UpdateClockTime above has already taken the tempo's
  // report, so nothing is left for UpdateTempo.
  EXPECT_FALSE(cursor.UpdateTempo());

  cursor.AdvanceToTickIndex(960);
  EXPECT_FALSE(cursor.UpdateKey());  // same element, already reported
  // The cursor already stands at 960, so this seek changes no position. It only makes the flags
  // start over.
  cursor.Seek(960);
  EXPECT_TRUE(cursor.UpdateKey());  // a seek reports everything afresh
}

// Unlike the key and tempo flags, the bar flag is not used up by reading. It compares the
// positions before and after the last move, so it can be asked repeatedly with the same result.
TEST_F(HowToPlayTest, BarFlagsFollowTheBeatAndRepeatUntilTheNextMove) {
  Load();
  EXPECT_TRUE(cursor.UpdateBar());
  cursor.AdvanceToTickIndex(100);
  EXPECT_FALSE(cursor.UpdateBar());
  // Beat 2 starts at tick 480, so the step from 100 to 500 crosses it and the one from 500 to 600
  // does not.
  cursor.AdvanceToTickIndex(500);
  EXPECT_EQ(cursor.GetBarString(), "1:2");
  EXPECT_TRUE(cursor.UpdateBar());
  EXPECT_TRUE(cursor.UpdateBar());  // the answer holds between moves
  cursor.AdvanceToTickIndex(500);   // same tick: previous positions stay
  EXPECT_TRUE(cursor.UpdateBar());
  cursor.AdvanceToTickIndex(600);
  EXPECT_FALSE(cursor.UpdateBar());
}

// Of several elements at the same tick, the last in the list wins. Advancing and seeking must
// agree on this, so the tempo is checked after both.
TEST_F(HowToPlayTest, LaterOfTwoTemposAtOneTickIsInForce) {
  song.timeline.GetTempos().push_back(TL::Tempo::FromBpm(960, 90.0));
  song.timeline.GetTempos().push_back(TL::Tempo::FromBpm(960, 60.0));
  Load();
  cursor.AdvanceToTickIndex(960);
  EXPECT_DOUBLE_EQ(cursor.GetTempoDouble(), 60.0);
  EXPECT_TRUE(cursor.UpdateTempo());
  // Tick 1000 lies past both tempos, so the search has to settle on the second one again instead
  // of stopping at the first match for 960.
  cursor.Seek(1000);
  EXPECT_DOUBLE_EQ(cursor.GetTempoDouble(), 60.0);
}

// This flag answers true when the position moves to another event or when the in-force state
// differs from the previous one. For a second event the two changes show up on successive
// advances, so callers must expect a repeated report with an unchanged value.
TEST_F(HowToPlayTest, TranspositionStartingBetweenAdvancesIsReportedTwice) {
  song.Transpose(0, 100, 1);
  song.Transpose(1000, 2000, 3);
  Load();
  // Tick 500 lies in the gap between the events: the first ended at 100 and the second starts at
  // 1000.
  cursor.AdvanceToTickIndex(500);
  cursor.UpdateTransposition();
  // [WHEN] the advance reaches the second transposition
  cursor.AdvanceToTickIndex(1200);
  // [THEN] the position moved and the value already includes it
  EXPECT_TRUE(cursor.UpdateTransposition());
  EXPECT_EQ(cursor.GetTranspositionValue(), 3);
  // [THEN] the next advance reports its in-force flag turning on
  cursor.AdvanceToTickIndex(1300);
  EXPECT_TRUE(cursor.UpdateTransposition());
  cursor.AdvanceToTickIndex(1400);
  EXPECT_FALSE(cursor.UpdateTransposition());
}

// With a single event there is no earlier one to move from, so its start gives one report instead
// of two. The end gives another, although no new event begins there.
TEST_F(HowToPlayTest, PairedFlagsAreQuietBeforeTheFirstEventAndReportItsStartAndEnd) {
  song.Scale(960, 1920, 1.5);
  Load();
  EXPECT_FALSE(cursor.UpdateTempoScale());  // before the event's tick
  // The event covers 960 to 1920. 1000 is the first step inside and 2000 the first past the end,
  // so these two report, while 1100 and 2100 repeat the state of the step before.
  const std::pair<uint32_t, bool> steps[] = {{1000, true}, {1100, false}, {2000, true}, {2100, false}};
  for (const auto& [tick, changed] : steps) {
    SCOPED_TRACE(tick);
    cursor.AdvanceToTickIndex(tick);
    EXPECT_EQ(cursor.UpdateTempoScale(), changed);
  }
}

// A repeated advance to the same tick is not entirely without effect: bar positions keep their
// previous values, but the previous in-force flag of a paired event is brought up to date, which
// ends its report.
TEST_F(HowToPlayTest, AdvanceToTheSameTickOnlyLetsThePairedFlagsCatchUp) {
  song.Transpose(960, 1920, 2);
  Load();
  cursor.AdvanceToTickIndex(1000);
  EXPECT_TRUE(cursor.UpdateTransposition());  // turned on with this move
  EXPECT_TRUE(cursor.UpdateTransposition());  // and says so until the next move
  cursor.AdvanceToTickIndex(1000);
  EXPECT_FALSE(cursor.UpdateTransposition());  // the previous flag caught up
  EXPECT_EQ(cursor.GetTranspositionValue(), 2);
}

// A target behind the cursor cannot be reached by searching forward, so the advance turns into a
// seek. The values from before the move have to be stored first, or the transposition of 2 in
// force at 1100 would be lost.
TEST_F(HowToPlayTest, BackwardAdvanceSeeksAfterStoringThePreAdvanceValues) {
  song.Transpose(960, 1920, 2);
  Load();
  cursor.AdvanceToTickIndex(1000);
  cursor.AdvanceToTickIndex(1100);
  // Ticks 1000 and 1100 both lie in beat 3, which runs from 960 to 1440.
  EXPECT_FALSE(cursor.UpdateBar());
  cursor.AdvanceToTickIndex(10);
  EXPECT_EQ(cursor.GetPreAdvanceTransposition(), 2);
  EXPECT_EQ(cursor.GetPreSeekPitchShift(), 2);
  EXPECT_EQ(cursor.GetTranspositionValue(), 0);
  EXPECT_EQ(cursor.GetTickIndex(), 10u);
  EXPECT_TRUE(cursor.UpdateBar());  // reported afresh, as after any seek
}

// Markers and page numbers differ from keys: before their first tick they report nothing, because
// no such element is in force yet.
TEST_F(HowToPlayTest, MarkersAndPagesAreReportedFromTheirTickOn) {
  song.Mark(960, "A");
  song.Mark(2880, "B");
  song.timeline.GetPageNums().push_back(TL::PageNum(480, 3));
  Load();
  EXPECT_FALSE(cursor.UpdateMarker());
  EXPECT_FALSE(cursor.UpdatePageNumber());
  cursor.AdvanceToTickIndex(960);
  EXPECT_TRUE(cursor.UpdateMarker());
  EXPECT_FALSE(cursor.UpdateMarker());
  EXPECT_TRUE(cursor.UpdatePageNumber());
  EXPECT_EQ(cursor.GetPageNumberValue(), 3);
  // Jumps from 960 past marker B at 2880. The marker's own tick is returned, not the tick the
  // cursor moved to.
  cursor.AdvanceToTickIndex(3000);
  EXPECT_TRUE(cursor.UpdateMarker());
  EXPECT_EQ(cursor.GetMarkerString(), "B");
  EXPECT_EQ(cursor.GetMarkerTickIndex(), 2880u);
  // Reading this flag clears it, so a second call without a move in between answers false.
  EXPECT_TRUE(cursor.GetSendMarkerAndSongTitle());
  EXPECT_FALSE(cursor.GetSendMarkerAndSongTitle());
  EXPECT_EQ(cursor.GetSongTitle(), "7 Finale");
}

// For kinds a song may lack, the change flags quietly answer false and the page number value falls
// back to 1, but asking for the element itself throws. Callers must know that the song has one
// before they ask.
TEST_F(HowToPlayTest, OptionalKindsThatASongLacksThrowWithTheirTexts) {
  Load();
  EXPECT_FALSE(cursor.UpdateMarker());
  EXPECT_FALSE(cursor.UpdateClick());
  EXPECT_EQ(cursor.GetPageNumberValue(), 1);
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"no Click", [&] { cursor.GetClick(); }},
      {"no TempoScale", [&] { cursor.GetTempoScale(); }},
      {"no Transposition", [&] { cursor.GetTranspose(); }},
      {"no markers", [&] { cursor.GetMarker(); }},
      {"There are no PageNums", [&] { cursor.GetPageNumber(); }},
      {"there are no markers", [&] { cursor.GetMarkerString(); }},
      {"there are no markers", [&] { cursor.GetMarkerTickIndex(); }},
  };
  for (const auto& [text, call] : cases) {
    SCOPED_TRACE(text);
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      // Compares the characters, not the pointers. The texts differ in wording and capitals
      // between the getters and have to match exactly.
      EXPECT_STREQ(e.what(), text);
    }
  }
}

// ------------------------------------------------------------ effective values

TEST_F(HowToPlayTest, EndIsIncludedAtTheLastTickForScaleAndTranspositionButNotForClicks) {
  // The events below end exactly here. An end is normally exclusive, so without the special rule
  // for the last tick their values would drop out just as the cursor arrives.
  const uint32_t last = song.timeline.GetLastTickIndex();
  song.Transpose(5760, last, 4);
  song.Scale(5760, last, 1.5);
  song.Click(5760, last, 4);
  Load();
  cursor.AdvanceToTickIndex(last + 500);  // clamped to the last tick
  EXPECT_EQ(cursor.GetTickIndex(), last);
  EXPECT_EQ(cursor.GetTranspositionValue(), 4);
  EXPECT_DOUBLE_EQ(cursor.GetTempoScaleValue(), 1.5);
  // The click edit has 4 notated 32nds, which would be 12 clocks. Getting 24 and 8 shows that the
  // meter's values are back in force.
  EXPECT_EQ(cursor.GetClocksPerClick(), 24);  // the meter's: the click is over
  EXPECT_EQ(cursor.GetNotated32PerClick(), 8);
  // The at-tick forms never include the end.
  EXPECT_EQ(cursor.GetTranspositionValueAtTickIndex(last), 0);
  EXPECT_DOUBLE_EQ(cursor.GetTempoScaleValueAtTickIndex(last), 1.0);
}

// The range is 0.5 to 2.0. The user's scale alone is shown as it was set and clamped only for the
// clock time, while the product with an event's scale is clamped in the shown value too.
TEST_F(HowToPlayTest, TempoScaleIsClampedWhereItIsCombined) {
  struct Case {
    double user;
    bool withEvent;
    double scaleValue;    // GetTempoScaleValue
    double clockDivisor;  // what the clock time is divided by
  };
  const Case cases[] = {
      {2.5, false, 2.5, 2.0},  // user alone: shown unclamped, clock clamped
      {0.2, false, 0.2, 0.5},
      {1.5, true, 2.0, 2.0},  // 1.5 x 1.5 = 2.25
      {0.4, true, 0.6, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    SongFixture fixture;
    if (c.withEvent) {
      fixture.Scale(0, 1920, 1.5);
    }
    controls.SetTempoScale(c.user);
    HowToPlay h(controls);
    h.SetData(fixture.log, fixture.timeline, fixture.ticksPerQuarter);
    h.AdvanceToTickIndex(100);
    EXPECT_DOUBLE_EQ(h.GetTempoScaleValue(), c.scaleValue);
    // At 120 BPM a quarter lasts half a second, so one of its 24 clocks takes 1/48 second. A user
    // scale of 2.5 divides that by 2.0, giving 1/96.
    EXPECT_DOUBLE_EQ(h.GetClockTime(), (1.0 / 48.0) / c.clockDivisor);
  }
}

// The pair holds the current sum and the sum from the previous query. Asking is what updates the
// second half, so an extra call elsewhere would hide a change from the next caller.
TEST_F(HowToPlayTest, UserTranspositionAddsToTheEventAndThePairRemembersTheLastAnswer) {
  song.Transpose(960, 1920, 2);
  controls.SetTransposition(-1);
  Load();
  EXPECT_EQ(cursor.GetTranspositionPair(), std::make_pair(-1, -1));
  cursor.AdvanceToTickIndex(1000);
  // Event +2 and user -1 give 1, next to the -1 answered before. The repeated query below then
  // finds both halves equal.
  EXPECT_EQ(cursor.GetTranspositionPair(), std::make_pair(1, -1));
  EXPECT_EQ(cursor.GetTranspositionPair(), std::make_pair(1, 1));
  EXPECT_EQ(cursor.GetKeyString(), "Db");  // C major up one semitone
}

TEST_F(HowToPlayTest, DisplayStringsOfAScaledTempo) {
  song.Scale(0, 1920, 1.05);
  Load();
  cursor.AdvanceToTickIndex(10);
  // 120 BPM times 1.05 is 126, so the tempo is shown with the scale already applied.
  EXPECT_EQ(cursor.GetTempoString(), "126.00");
  EXPECT_EQ(cursor.GetTempoScaleString(), "105%");
  EXPECT_EQ(cursor.GetTempoInteger(), 126);
  EXPECT_EQ(cursor.GetMeterString(), "4/4");
  EXPECT_EQ(cursor.GetBarString(), "1:1");
}

// ------------------------------------------------------------ measures and clocks

TEST_F(HowToPlayTest, MeasureNavigation) {
  SongFixture threeBars(3);  // downbeats 0, 1920, 3840
  cursor.SetData(threeBars.log, threeBars.timeline, threeBars.ticksPerQuarter);
  // Both directions are strict: a tick that is itself a downbeat yields its neighbour, not itself.
  // From 1921 the previous downbeat is therefore 1920, but from 1920 it is 0.
  EXPECT_EQ(cursor.GetNextMeasureTickIndex(1920), 3840u);
  EXPECT_EQ(cursor.GetNextMeasureTickIndex(0), 1920u);
  EXPECT_EQ(cursor.GetPreviousMeasureTickIndex(1920), 0u);
  EXPECT_EQ(cursor.GetPreviousMeasureTickIndex(1921), 1920u);
  EXPECT_THROW(cursor.GetPreviousMeasureTickIndex(0), HowToPlay::SongBegin);
  EXPECT_TRUE(cursor.IsMeasureTickIndex(1920));
  EXPECT_FALSE(cursor.IsMeasureTickIndex(1921));
  // 3840 is the last downbeat of three bars. Running out of bars is signalled by an exception, not
  // by a special tick value.
  EXPECT_THROW(cursor.GetNextMeasureTickIndex(3840), HowToPlay::SongEnd);
}

TEST_F(HowToPlayTest, ClockGrid) {
  Load();
  // Clocks lie 20 ticks apart, so 59 falls back to 40.
  EXPECT_EQ(cursor.RoundDownToNearestClock(59), 40u);
  // The first half tells whether the given tick is itself on the grid. If so it is returned
  // unchanged, otherwise the next grid tick follows, as 60 does for 41.
  EXPECT_EQ(cursor.GetNextClockTickIndex(40), std::make_pair(true, 40u));
  EXPECT_EQ(cursor.GetNextClockTickIndex(41), std::make_pair(false, 60u));
}

TEST_F(HowToPlayTest, ClockNumberStepsBackToTheDownbeatOrTheClickStart) {
  // A dotted-eighth click (6 notated 32nds: 18 clocks) from beat 3 of bar 2 (2880),
  // so counting from the click's start and from the bar's downbeat differ.
  song.Click(2880, 3840, 6);
  // A song without clicks and a click of 36 clocks, so counting from the beat in
  // force and from the downbeat differ.
  SongFixture noClicks;
  // One click now spans 36 clocks, or 720 ticks, while a beat is 480 ticks. With 24 clocks both
  // ways of counting would give the same number and the case would prove nothing.
  noClicks.timeline.GetMeters()[0].clocks_per_click = 36;
  HowToPlay plain(controls);
  plain.SetData(noClicks.log, noClicks.timeline, noClicks.ticksPerQuarter);
  Load();

  struct Case {
    const char* name;
    HowToPlay& cursor;
    uint32_t tick;
    int cursorClock;  // GetClockNumber there: always from the bar's downbeat
    int atTick;       // GetClockNumberAtTickIndex
  };
  // Worked out, the cursor and at-tick numbers are 2 and 8 inside the click (74 and 26 clocks,
  // modulo 18), 7 and 7 with clicks elsewhere, and 19 and 7 in the song without clicks.
  const Case cases[] = {
      {"in the click: from its start", cursor, 3400, ((3400 - 1920) / 20) % 18, ((3400 - 2880) / 20) % 18},
      {"clicks elsewhere: from the downbeat", cursor, 1100, (1100 / 20) % 24, (1100 / 20) % 24},
      {"no clicks: from the beat in force", plain, 1100, (1100 / 20) % 36, ((1100 - 960) / 20) % 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.cursor.Seek(c.tick);
    EXPECT_EQ(c.cursor.GetClockNumber(), c.cursorClock);
    EXPECT_EQ(c.cursor.GetClockNumberAtTickIndex(c.tick), c.atTick);
  }
  EXPECT_EQ(cursor.GetClocksPerClickAtTickIndex(3400), 18);
  // 3840 is the click's end, which is exclusive, so the meter's 24 applies again.
  EXPECT_EQ(cursor.GetClocksPerClickAtTickIndex(3840), 24);
}

// The click counts the clocks of the song's grid: it falls on every beat, at every
// resolution, and nowhere else; the song's click ticks are those beats.
TEST_F(HowToPlayTest, TheClickFallsOnTheBeatsAtEveryResolution) {
  struct MeterCase {
    uint8_t numerator, denominator, clocksPerClick;
  };
  const MeterCase meters[] = {{4, 4, 24}, {3, 4, 24}, {6, 8, 36}, {7, 8, 12}, {3, 4, 8}};
  // Some of these, such as 128, are not multiples of 24, so a clock is not a whole number of ticks
  // there. Dividing by a fixed clock length would drift off the beats.
  for (const unsigned tpq : {96u, 120u, 128u, 192u, 256u, 384u, 480u, 512u, 960u, 1024u}) {
    for (const MeterCase& meter : meters) {
      SCOPED_TRACE(std::to_string(tpq) + " at " + std::to_string(meter.numerator) + "/" +
                   std::to_string(meter.denominator) + ", " + std::to_string(meter.clocksPerClick) + " clocks a click");
      constexpr unsigned kBars = 3;
      // A whole note has 96 clocks: 6/8 gives 72 a bar and, at 36 a click, 2 clicks. The last
      // meter, 3/4 with 8 clocks, gives 9.
      const unsigned clocksPerBar = 96u * meter.numerator / meter.denominator;
      const unsigned clicksPerBar = clocksPerBar / meter.clocksPerClick;
      const ClockGrid grid(tpq);
      TL::Timeline timeline;
      timeline.GetTempos().push_back(TL::Tempo::FromBpm(0, 120.0));
      timeline.GetMeters().push_back(TL::Meter(0, meter.numerator, meter.denominator, meter.clocksPerClick));
      timeline.GetKeys().push_back(TL::Key(0, 0, 0));
      std::list<unsigned> beats;
      for (unsigned bar = 1; bar <= kBars; ++bar) {
        for (unsigned beat = 1; beat <= clicksPerBar; ++beat) {
          // Beat ticks are taken from the grid by absolute clock number, counted from the song's
          // start, so that a fractional clock length does not add up from beat to beat.
          const auto tick = static_cast<uint32_t>(grid.TickOfClock(((bar - 1) * clicksPerBar + beat - 1) *
                                                                    uint64_t{meter.clocksPerClick}));
          timeline.GetBarsBeats().push_back(TL::BarsBeats(tick, std::to_string(bar), static_cast<int>(beat)));
          beats.push_back(tick);
        }
      }
      const auto end = static_cast<uint32_t>(grid.TickOfClock(kBars * clocksPerBar));
      // Bar lengths do come out as whole ticks, even where single clocks do not: three bars of 3/4
      // at 128 end at 1152.
      ASSERT_EQ(end, kBars * tpq * 4 * meter.numerator / meter.denominator);
      // The last tick lies one before the end, so the downbeat that would open a fourth bar is not
      // part of the song.
      timeline.SetLastTickIndex(end - 1);
      cursor.SetData(song.log, timeline, tpq);

      EXPECT_EQ(TL::CreateBeatTicks(timeline.GetBarsBeats(), song.log.GetClicks(), timeline.GetMeters(), end - 1, tpq),
                beats);
      // The clock's walk from the top: one clock of the grid a step.
      uint32_t tick = 0;
      for (unsigned clock = 0; tick < end; ++clock, tick = grid.OneClockAfter(tick)) {
        const int number = cursor.GetClockNumberAtTickIndex(tick);
        ASSERT_EQ(number, static_cast<int>(clock % meter.clocksPerClick)) << "tick " << tick;
        // Checks both directions at once: a beat must have clock number 0, and a 0 must not appear
        // anywhere else.
        ASSERT_EQ(number == 0, std::find(beats.begin(), beats.end(), tick) != beats.end()) << "tick " << tick;
      }
    }
  }
}

// Counts the clicks strictly after the cursor: at 0 the click under the cursor is left out and
// 480, 960 and 1440 remain, while 700 leaves 960 and 1440.
TEST_F(HowToPlayTest, ClicksToSongEnd) {
  SongFixture oneBar(1);
  oneBar.timeline.SetLastTickIndex(1919);  // clicks at 0, 480, 960, 1440
  cursor.SetData(oneBar.log, oneBar.timeline, oneBar.ticksPerQuarter);
  for (const auto& [tick, clicks] : {std::pair{0u, 3}, {700u, 2}, {1440u, 0}, {1919u, 0}}) {
    SCOPED_TRACE(tick);
    cursor.Seek(tick);
    EXPECT_EQ(cursor.GetClicksToSongEnd(), clicks);
  }
}

TEST_F(HowToPlayTest, DspEventsAreTheMergedEdgesOfTranspositionsAndTempoScales) {
  song.Transpose(960, 1920, 2);
  song.Scale(960, 2400, 1.1);
  Load();
  // Both events start at 960, which counts as one edge. Standing on an edge yields the following
  // one, and after the last edge, 2400, the answer is 7680, the end of four bars.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 960}, {960, 1920}, {1920, 2400}, {2400, 7680}};
  for (const auto& [tick, next] : cases) {
    SCOPED_TRACE(tick);
    cursor.Seek(tick);
    EXPECT_EQ(cursor.GetTickIndexOfNextDspEvent(), next);
  }
  // The capture has to exist before WriteDspEvents runs, since it collects what is logged from
  // here on.
  qarn::test::LogCapture log;
  cursor.WriteDspEvents();
  const auto lines = log.Lines();
  // Each kind: its title, its summary at one tab, one line per event at two.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "HowToPlay dsp events:");
  EXPECT_EQ(lines[1], "Transpositions:");
  EXPECT_EQ(lines[2].find_first_not_of('\t'), 1u);
  EXPECT_EQ(lines[3].find_first_not_of('\t'), 2u);
  EXPECT_EQ(lines[4], "Tempo Scales:");
}

// ------------------------------------------------------------ loading and copies

TEST_F(HowToPlayTest, UnplayableSongIsRefusedAndTheLoadedSongStays) {
  Load();
  cursor.Seek(1000);
  const std::pair<const char*, std::function<void(SongFixture&)>> cases[] = {
      {"ticks per quarter", [](SongFixture& s) { s.ticksPerQuarter = 12; }},
      {"no clocks per click", [](SongFixture& s) { s.timeline.GetMeters()[0].clocks_per_click = 0; }},
      {"no notated 32nds per click", [](SongFixture& s) { s.timeline.GetMeters()[0].clocks_per_click = 1; }},
      {"no tempo", [](SongFixture& s) { s.timeline.GetTempos().clear(); }},
      {"no bars and beats", [](SongFixture& s) { s.timeline.GetBarsBeats().clear(); }},
      // Would divide by zero when counting clocks.
      {"a click edit without 32nds", [](SongFixture& s) { s.Click(0, 1920, 0); }},
  };
  for (const auto& [name, breakIt] : cases) {
    SCOPED_TRACE(name);
    SongFixture broken;
    breakIt(broken);
    EXPECT_THROW(cursor.SetData(broken.log, broken.timeline, broken.ticksPerQuarter), HowToPlayException);
    EXPECT_EQ(cursor.GetTickIndex(), 1000u);
    // Tick 1000 is clock 50, and 50 modulo 24 is 2. This needs the old song's meter and
    // resolution, so it would show a half-finished load.
    EXPECT_EQ(cursor.GetClockNumber(), 2);
  }
}

TEST_F(HowToPlayTest, CopyKeepsItsOwnPositionsAfterTheOriginalIsGone) {
  song.Transpose(960, 1920, 2);
  auto original = std::make_unique<HowToPlay>(controls);
  original->SetData(song.log, song.timeline, song.ticksPerQuarter);
  original->AdvanceToTickIndex(1000);
  HowToPlay copy(*original);
  // Destroys the original before the copy is used, so a position in the copy that still pointed
  // into the original would be left dangling.
  original.reset();
  EXPECT_EQ(copy.GetTranspositionValue(), 2);
  copy.AdvanceToTickIndex(2500);
  EXPECT_EQ(copy.GetTranspositionValue(), 0);
  // Bar 2 starts at 1920 and its second beat at 2400, so 2500 lies in 2:2, past the
  // transposition's end at 1920.
  EXPECT_EQ(copy.GetBarString(), "2:2");
}

TEST_F(HowToPlayTest, LastSeekValuesAndHighSpeedOfThePlainCursor) {
  song.timeline.GetTempos().push_back(TL::Tempo::FromBpm(1920, 60.0));
  Load();
  cursor.Seek(2000);
  EXPECT_DOUBLE_EQ(cursor.GetLastSeekClockTime(), 1.0 / 24.0);
  EXPECT_EQ(cursor.GetLastSeekClocksPerClick(), 24);
  cursor.SetHighSpeed();
  // For the plain cursor high speed leaves the clock time as it was: 60 BPM still gives 1/24
  // second.
  EXPECT_DOUBLE_EQ(cursor.GetClockTime(), 1.0 / 24.0);
}

// Guards the repeated queries made while a song plays: moving and reading must work without the
// heap, even as events of several kinds begin and end.
TEST_F(HowToPlayTest, AdvancingAndTheFillQueriesAllocateNothing) {
  SongFixture longSong(64);
  // Every second bar gets events whose edges are staggered, so the walk meets starts, ends and
  // gaps. Bars are visited in ascending order, which keeps the appended tempos sorted by tick.
  for (uint32_t bar = 0; bar < 64; bar += 2) {
    const uint32_t start = bar * 1920;
    longSong.Transpose(start, start + 960, 1);
    longSong.Scale(start + 480, start + 1440, 1.1);
    longSong.Click(start, start + 1920, 4);
    longSong.Mark(start, "M");
    longSong.timeline.GetTempos().push_back(TL::Tempo::FromBpm(start + 100, 100.0 + bar));
  }
  cursor.SetData(longSong.log, longSong.timeline, longSong.ticksPerQuarter);
  {
    // The counter sees allocations, so a zero below means something.
    AllocationCounter probe;
    auto allocated = std::make_unique<int>(1);
    EXPECT_EQ(probe.Count(), 1);
  }
  long sink = 0;
  // Created after SetData, so allocations made while loading are not counted.
  AllocationCounter counter;
  for (uint32_t tick = 0; tick <= longSong.timeline.GetLastTickIndex(); tick += 20) {
    cursor.AdvanceToTickIndex(tick);
    sink += cursor.UpdateClockTime() + cursor.UpdateClocksPerClick() + cursor.UpdateTransposition() +
            cursor.UpdateMarker() + cursor.UpdateBar();
    sink += cursor.GetClocksPerClick() + cursor.GetClockNumber() + cursor.GetTranspositionValue();
    // Scaled to microseconds before the cast, because a clock time such as 1/48 second would
    // otherwise be cut to 0.
    sink += static_cast<long>(cursor.GetClockTime() * 1e6);
  }
  EXPECT_EQ(counter.Count(), 0);
  // Uses the sum, so the queries above have a result that matters.
  EXPECT_GT(sink, 0);
}

TEST_F(HowToPlayTest, AdvancingAgreesWithSeekingAtEveryTick) {
  // A builder song with an event of every kind; a forward search that started from
  // the wrong element would part from the full search somewhere along the way.
  qarn::core::test::SongSpec shape;
  shape.bars = 6;
  const qarn_midi::SongData built = qarn::core::test::BuildSong(shape);
  const CL::SongLog log = qarn::core::test::BuildSongLogWithEveryKind(shape.number, shape.name);
  // Non-neutral user values make the compared scale and transposition depend on the controls as
  // well as on the song's events.
  controls.SetTempoScale(1.2);
  controls.SetTransposition(-2);
  HowToPlay seeking(controls);
  cursor.SetData(log, built.GetTimeline(), built.GetTicksPerQuarterNote());
  seeking.SetData(log, built.GetTimeline(), built.GetTicksPerQuarterNote());
  // Steps of 7 fall mostly between beats and clocks, so events are usually passed over instead of
  // being hit exactly.
  for (uint32_t tick = 0; tick <= cursor.GetLastTickIndex(); tick += 7) {
    SCOPED_TRACE(tick);
    cursor.AdvanceToTickIndex(tick);
    seeking.Seek(tick);
    ASSERT_EQ(cursor.GetBarString(), seeking.GetBarString());
    // Compares the tick of the element instead of its value, which would also tell apart two
    // tempos of equal speed.
    ASSERT_EQ(cursor.GetTempo().tick, seeking.GetTempo().tick);
    ASSERT_EQ(cursor.GetMeter().tick, seeking.GetMeter().tick);
    ASSERT_EQ(cursor.GetKeyString(), seeking.GetKeyString());
    ASSERT_EQ(cursor.GetPageNumberValue(), seeking.GetPageNumberValue());
    // This getter throws for a song without markers, so the log must contain one.
    ASSERT_EQ(cursor.GetMarkerTickIndex(), seeking.GetMarkerTickIndex());
    ASSERT_EQ(cursor.GetTranspositionValue(), seeking.GetTranspositionValue());
    ASSERT_DOUBLE_EQ(cursor.GetTempoScaleValue(), seeking.GetTempoScaleValue());
    ASSERT_DOUBLE_EQ(cursor.GetClockTime(), seeking.GetClockTime());
    ASSERT_EQ(cursor.GetClocksPerClick(), seeking.GetClocksPerClick());
    ASSERT_EQ(cursor.GetClockNumber(), seeking.GetClockNumber());
    ASSERT_EQ(cursor.GetClicksToSongEnd(), seeking.GetClicksToSongEnd());
  }
}

}  // namespace
