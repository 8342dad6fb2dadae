/*
 * Checks how a tick within a song becomes seconds on one time line running through the whole show.
 * Each test builds a show, hands it to a converter and selects a song with UpdateToNewSong; the
 * seconds are then the length of the songs before it plus the tempos up to that tick.
 */
#include "midi/time_code_converter.h"

#include <gtest/gtest.h>

namespace {

// A song of one tempo, 1/960 seconds per tick at 480 ticks per quarter, unless given.
qarn_midi::SongData Song(const std::string& number, uint32_t lastTick, std::vector<TL::Tempo> tempos = {}) {
  qarn_midi::SongData song(number, "Song " + number, 480);
  if (tempos.empty()) {
    tempos.push_back(TL::Tempo(0, 500000));
  }
  for (const auto& tempo : tempos) {
    song.GetTimeline().GetTempos().push_back(tempo);
  }
  song.GetTimeline().SetLastTickIndex(lastTick);
  return song;
}

TEST(TimeCodeConverter, SongsFollowEachOtherInShowOrder) {
  qarn_midi::ShowData show;
  // Added first, and "10" sorts before "2" as text, so neither adding order nor text order would
  // start song 2 at zero.
  show.AddSong(Song("10", 9600, {TL::Tempo(0, 500000), TL::Tempo(960, 1000000)}));
  show.AddSong(Song("2", 96000));  // 100 seconds; plays before "10"
  TimeCodeConverter converter(show);

  converter.UpdateToNewSong("2", 480);
  EXPECT_DOUBLE_EQ(converter.ConvertTickIndexToSeconds(0), 0.0);
  EXPECT_DOUBLE_EQ(converter.ConvertTickIndexToSeconds(96000), 100.0);

  converter.UpdateToNewSong("10", 480);
  EXPECT_DOUBLE_EQ(converter.ConvertTickIndexToSeconds(0), 100.0);
  // 960 ticks at 1/960 s, then 480 at 1/480 s.
  EXPECT_DOUBLE_EQ(converter.ConvertTickIndexToSeconds(1440), 102.0);
  const auto pair = converter.GetTimeCodeSecondsPair(1440);
  EXPECT_DOUBLE_EQ(pair.first, 102.0);
  // The second value lies 20 ticks further on, at 1/480 s each.
  EXPECT_DOUBLE_EQ(pair.second, 102.0 + 20.0 / 480.0);
}

TEST(TimeCodeConverter, LaterTempoAtOneTickWinsAndTicksBeforeTheFirstTempoHoldTheStart) {
  qarn_midi::ShowData show;
  // With the first of these two tempos, tick 960 would give 0.5 s.
  show.AddSong(Song("1", 960, {TL::Tempo(480, 500000), TL::Tempo(480, 1000000)}));
  TimeCodeConverter converter(show);
  EXPECT_DOUBLE_EQ(converter.ConvertTickIndexToSeconds(500), 0.0);  // no song selected yet
  converter.UpdateToNewSong("1", 480);
  EXPECT_DOUBLE_EQ(converter.ConvertTickIndexToSeconds(100), 0.0);
  EXPECT_DOUBLE_EQ(converter.ConvertTickIndexToSeconds(960), 1.0);  // 480 ticks at 1/480 s
  // An unknown number must not leave the earlier song's 1.0 s standing.
  converter.UpdateToNewSong("missing", 480);
  EXPECT_DOUBLE_EQ(converter.ConvertTickIndexToSeconds(960), 0.0);
}

}  // namespace
