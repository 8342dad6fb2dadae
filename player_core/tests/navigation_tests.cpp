/*
 * Checks stepping between songs and between markers. Both searches are strict, so the current
 * position is never its own neighbour. Running out of songs throws in either direction, while
 * markers are asymmetric: no next marker throws, but no previous one yields tick 0.
 */
#include "player_core/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CL::ChangeLog Songs(const std::vector<std::pair<std::string, uint8_t>>& songs) {
  CL::ChangeLog log;
  for (const auto& [number, state] : songs) {
    CL::SongLog song(number, "Song " + number);
    song.SetState(state);
    log.SetSongLog(song);
  }
  return log;
}

TEST(NavigationTest, SongsInNumberOrderPassingOverSkippedOnes) {
  // State 2 is the one passed over; 0 and 1 are both reachable. Numbers compare by value, since as
  // plain text "11" would sort before "2". "3" is not in the log, yet still finds its neighbours 2
  // and 11.
  const CL::ChangeLog log = Songs({{"1", 0}, {"2", 1}, {"10", 2}, {"11", 0}});
  EXPECT_EQ(qarn_ext::get_song_after(log, "2"), "11");
  EXPECT_EQ(qarn_ext::get_song_before(log, "11"), "2");
  EXPECT_EQ(qarn_ext::get_song_after(log, "3"), "11");
  EXPECT_EQ(qarn_ext::get_song_before(log, "3"), "2");
  EXPECT_EQ(qarn_ext::get_song_after(log, "1"), "2");
  EXPECT_THROW(qarn_ext::get_song_after(log, "11"), qarn_ext::EndOfShow);
  EXPECT_THROW(qarn_ext::get_song_before(log, "1"), qarn_ext::StartOfShow);

  const CL::ChangeLog skippedEnd = Songs({{"1", 0}, {"2", 2}, {"3", 2}});
  EXPECT_THROW(qarn_ext::get_song_after(skippedEnd, "1"), qarn_ext::EndOfShow);
  // Catching the base type also requires EndOfShow to derive from std::out_of_range; otherwise the
  // exception would escape and fail the test.
  try {
    qarn_ext::get_song_after(skippedEnd, "1");
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "no next song");
  }
}

TEST(NavigationTest, MarkersStrictlyAfterAndBefore) {
  CL::SongLog song("1", "Overture");
  EXPECT_EQ(qarn_ext::get_previous_marker_time(500, song), 0u);
  try {
    qarn_ext::get_next_marker_time(0, song);
    // Without this, a call that returned normally would skip the catch and pass unnoticed.
    ADD_FAILURE() << "no throw";
  } catch (const qarn_ext::NoNextMarker& error) {
    EXPECT_STREQ(error.what(), "no markers");
  }
  song.GetMarkers().push_back(CL::Marker(480, "A", "a"));
  song.GetMarkers().push_back(CL::Marker(1920, "B", "b"));
  EXPECT_EQ(qarn_ext::get_next_marker_time(480, song), 1920u);
  EXPECT_EQ(qarn_ext::get_next_marker_time(0, song), 480u);
  try {
    qarn_ext::get_next_marker_time(1920, song);
    ADD_FAILURE() << "no throw";
  } catch (const qarn_ext::NoNextMarker& error) {
    EXPECT_STREQ(error.what(), "no next marker found");
  }
  // The marker at 480 does not count as before itself, so the result falls back to 0; from 1921
  // the one at 1920 does count.
  EXPECT_EQ(qarn_ext::get_previous_marker_time(480, song), 0u);
  EXPECT_EQ(qarn_ext::get_previous_marker_time(1921, song), 1920u);
  EXPECT_EQ(qarn_ext::get_previous_marker_time(1920, song), 480u);
}

}  // namespace
