// Timeline items, beat ticks, click values, key names and song lookup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/show_data.h"
#include "core/testing/builders.h"
#include "core/timeline.h"

namespace {

using qarn::core::test::BuildSong;

TEST(TimelineItems, TempoArithmetic) {
  // 60,000,000 microseconds divided by 120 gives the 500000 per quarter that the checks below rest
  // on.
  const TL::Tempo tempo = TL::Tempo::FromBpm(0, 120);
  EXPECT_DOUBLE_EQ(tempo.bpm(24), 120.0);
  EXPECT_DOUBLE_EQ(tempo.bpm(12), 240.0);  // eighth-note clicks
  EXPECT_DOUBLE_EQ(tempo.bpm(36), 80.0);   // dotted quarters
  EXPECT_DOUBLE_EQ(tempo.seconds_per_clock(), 0.5 / 24);
  EXPECT_DOUBLE_EQ(tempo.tick_time(480), 0.5 / 480);
  // Items that differ in tick alone count as different, even with the same tempo.
  EXPECT_TRUE(TL::Tempo(0, 1) != TL::Tempo(1, 1));
  EXPECT_FALSE(TL::Tempo(3, 1) != TL::Tempo(3, 1));
  // A click of 36 clocks lasts one and a half quarters, so 120 × 24 / 36 gives 80, shown with two
  // decimals.
  EXPECT_EQ(TL::as_string(tempo, TL::Meter(0, 6, 8, 36, 8)), "80.00");
}

TEST(TimelineItems, MeterAndClickUnits) {
  const TL::Meter common(0, 4, 4, 24, 8);
  EXPECT_EQ(common.notated_32_per_click(), 8);
  // 36 clocks × 8 / 24 gives 12 notated 32nds, a dotted quarter.
  EXPECT_EQ(TL::Meter(0, 6, 8, 36, 8).notated_32_per_click(), 12);
  EXPECT_EQ(TL::as_string(common), "4/4");
  // A click of 4 notated 32nds (an eighth) at 8 32nds per quarter is 12 MIDI clocks.
  EXPECT_EQ(CL::Click(0, 1, "c", 4).ClocksPerClick(8), 12);
  EXPECT_EQ(CL::Click(0, 1, "c", 12).ClocksPerClick(8), 36);
  EXPECT_EQ(CL::Click(0, 1, "c", 4).ClocksPerClick(0), 12);  // never divides by zero
}

TEST(TimelineItems, BarTextIsBoundedToEightBytes) {
  TL::BarsBeats item(0, "12345678", 1);
  // Eight characters fill the storage and leave no room for a terminating zero, so reading back
  // must stop at the array's end.
  EXPECT_EQ(item.bar_number(), "12345678");
  EXPECT_THROW(item.bar_number("123456789"), std::length_error);
  item.bar_number("7A");
  EXPECT_EQ(TL::as_string(TL::BarsBeats(0, "7A", 3)), "7A:3");
}

TEST(KeyNames, SignaturesAndTransposition) {
  struct Case {
    int sharpsFlats, mode, semitones;
    const char* name;
  };
  // For {-3, 0, -2}, -3 + 7 × -2 is -17, which wraps to 7 and is then respelled as -5, "Db". For
  // {0, 0, 6}, 42 wraps to 6, which stays on the sharp side as "F#".
  const Case cases[] = {
      {0, 0, 0, "C"},  {-3, 0, 0, "Eb"},  {3, 1, 0, "F#m"}, {7, 0, 0, "C#"}, {-7, 1, 0, "Abm"}, {0, 0, 2, "D"},
      {0, 0, 1, "Db"}, {-3, 0, -2, "Db"}, {2, 0, 12, "D"},  {0, 1, 3, "Cm"}, {0, 0, 6, "F#"},   {8, 0, 0, "?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Keys::getTransposedName(c.sharpsFlats, c.mode, c.semitones), c.name)
        << c.sharpsFlats << " " << c.mode << " " << c.semitones;
  }
  EXPECT_EQ(Keys::keyNameFromSig(-1, 0), "F");
}

TEST(BeatTicks, MeterClicksAndClickEdits) {
  const qarn_midi::SongData song = BuildSong();  // 8 bars of 4/4 at 480
  const TL::Timeline& timeline = song.GetTimeline();
  CL::ChangeLogSequence<CL::Click> clicks;
  auto beats = CreateBeatTicks(timeline.GetBarsBeats(), clicks, timeline.GetMeters(), timeline.GetLastTickIndex(), 480);
  ASSERT_EQ(beats.size(), 33u);  // every quarter, and the final tick
  EXPECT_EQ(beats.front(), 0u);
  EXPECT_EQ(*std::next(beats.begin()), 480u);
  // The last tick itself gets a click, which makes one more than the 32 quarters.
  EXPECT_EQ(beats.back(), 15360u);

  // Eighth-note clicks over the second bar add a click between its beats.
  clicks.push_back(CL::Click(1920, 3840, "c", 4));
  beats = CreateBeatTicks(timeline.GetBarsBeats(), clicks, timeline.GetMeters(), timeline.GetLastTickIndex(), 480);
  // Value 4 is 12 clocks, or 240 ticks, so each of the bar's four quarters gains one click: 33 +
  // 4.
  EXPECT_EQ(beats.size(), 37u);
  std::vector<unsigned> bar2;
  for (unsigned tick : beats) {
    // Both ends are included to show that 3840, at once a downbeat and the click's end, appears
    // just once.
    if (tick >= 1920 && tick <= 3840)
      bar2.push_back(tick);
  }
  EXPECT_THAT(bar2, testing::ElementsAre(1920, 2160, 2400, 2640, 2880, 3120, 3360, 3600, 3840));
}

TEST(ClickValues, StoredValuesOrThoseOfTheMeter) {
  qarn_midi::SongData song = BuildSong();
  TL::Timeline& timeline = song.GetTimeline();
  // A 4/4 bar holds 32 notated 32nds, so 3, 6, 12 and 24 drop out because they do not divide it.
  EXPECT_THAT(timeline.GetAllowedClickValuesAtTickIndex(0), testing::ElementsAre(2, 4, 8, 16, 32));
  timeline.GetMeters().push_back(TL::Meter(1920, 6, 8, 36, 8));
  // The 6/8 bar holds 6 × 32 / 8 = 24, which 16 and 32 do not divide.
  EXPECT_THAT(timeline.GetAllowedClickValuesAtTickIndex(2000), testing::ElementsAre(2, 3, 4, 6, 8, 12, 24));
  timeline.GetClickValues().push_back(TL::ClickValues(3840, {4, 12}));
  // The stored values begin at 3840, so an earlier tick still gets those of its meter.
  EXPECT_THAT(timeline.GetAllowedClickValuesAtTickIndex(1920), testing::ElementsAre(2, 3, 4, 6, 8, 12, 24));
  EXPECT_THAT(timeline.GetAllowedClickValuesAtTickIndex(3840), testing::ElementsAre(4, 12));
}

TEST(ShowLookup, SongNumbersInNumericOrderAndLooseMatching) {
  qarn_midi::ShowData show;
  // Added out of order on purpose; plain text order would put "10" and "10A" before "2".
  for (const char* number : {"10", "2", "10A", "1"}) {
    qarn::core::test::SongSpec shape;
    shape.number = number;
    shape.bars = 1;
    shape.tracks = 0;
    show.AddSong(BuildSong(shape));
  }
  EXPECT_EQ(show.GetSongNumbers(), (std::vector<std::string>{"1", "2", "10", "10A"}));
  EXPECT_EQ(show.GetActualSongNumber("10a"), "10A");
  EXPECT_EQ(show.GetActualSongNumber("02"), "2");
  // Leading zeros and letter case are both ignored in the lookup, while the stored spelling is
  // what GetActualSongNumber returns.
  EXPECT_TRUE(show.SongExists("010A"));
  EXPECT_FALSE(show.SongExists("3"));
  EXPECT_THROW(show.GetSongData("3"), std::out_of_range);
  EXPECT_THROW(show.AddSong(BuildSong()), std::invalid_argument);
  const qarn_midi::ShowData copy = show;  // deep copy
  EXPECT_TRUE(copy == show);
  // Different addresses show that the copy holds its own song and does not share the first show's.
  EXPECT_NE(&copy.GetSongData("1"), &show.GetSongData("1"));
}

}  // namespace
