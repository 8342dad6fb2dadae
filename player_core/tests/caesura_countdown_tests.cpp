/*
 * Checks which beats a caesura countdown takes and how it answers for a given tick. Two tests
 * build single countdowns from evenly spaced beats; the last lets the counter build them from a
 * song log and a timeline, with an alignment function supplied by the caller.
 */
#include <gtest/gtest.h>

#include <list>
#include <stdexcept>
#include <vector>

#include "player_core/caesura_counter.h"
#include "player_core/countdown_caesura.h"
#include "player_core/tests/player_fixture.h"

namespace {

// The upper bound is inclusive: Beats(9600) ends with 9600 itself.
std::list<unsigned> Beats(unsigned last, unsigned step = 480) {
  std::list<unsigned> beats;
  for (unsigned t = 0; t <= last; t += step)
    beats.push_back(t);
  return beats;
}

std::vector<uint32_t> Countdown(const CountdownCaesura& c) {
  return {c.GetCountdownTicks().begin(), c.GetCountdownTicks().end()};
}

TEST(CountdownCaesuraTest, CountsDownTheLastBeatsThatExist) {
  struct Case {
    const char* name;
    unsigned tick;
    unsigned lastBeat;
    std::vector<uint32_t> countdown;
  };
  // A countdown holds at most five ticks. For a caesura at 4900 the next beat, 5280, is the last
  // count, and the four beats before it reach back to 3360.
  const std::vector<Case> cases = {
      {"on a beat", 4800, 9600, {2880, 3360, 3840, 4320, 4800}},
      {"between beats: ends on the next beat", 4900, 9600, {3360, 3840, 4320, 4800, 5280}},
      {"near the start: the first beat is never taken", 960, 9600, {480, 960}},
      {"on the first beat: no countdown", 0, 9600, {}},
      // No beat at or after the caesura: the caesura itself is the last count.
      {"after the last beat", 5000, 4800, {3360, 3840, 4320, 4800, 5000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Countdown(CountdownCaesura(c.tick, Beats(c.lastBeat))), c.countdown);
  }
}

TEST(CountdownCaesuraTest, AnswersCountsAndRanges) {
  const CountdownCaesura caesura(4800, Beats(9600));
  EXPECT_EQ(caesura.GetCountdownAtTickIndex(2880), 4);
  EXPECT_EQ(caesura.GetCountdownAtTickIndex(3840), 2);
  EXPECT_EQ(caesura.GetCountdownAtTickIndex(4800), 0);
  // Only exact countdown ticks have a count here; 3900 lies between 3840 and 4320 and gives -1.
  // GetCountdown instead keeps the count of the last tick passed, so 3000 still gives the 4 of
  // 2880.
  EXPECT_EQ(caesura.GetCountdownAtTickIndex(3900), -1);
  EXPECT_EQ(caesura.GetCountdown(3000), 4);
  EXPECT_TRUE(caesura.WithinCountdownRange(2880));
  // The range includes its first tick but not its end.
  EXPECT_FALSE(caesura.WithinCountdownRange(4800));
  EXPECT_EQ(caesura.end(), 4800u);

  const CountdownCaesura atStart(0, Beats(9600));
  EXPECT_EQ(atStart.GetFirstCountdownTickIndex(), 0u);
  EXPECT_FALSE(atStart.WithinCountdownRange(0));
}

TEST(CaesuraCounterTest, BuildsFromTheSongAndLeavesOutTheOtherProductsCaesuras) {
  const qarn_midi::SongData song = qarn::core::test::BuildSong();
  CL::SongLog log("1", "Overture");
  log.GetCaesuras().push_back(CL::Caesura(1920, "a", 0));
  CL::Caesura other(2880, "b", 0);
  other.SetVersionTarget(static_cast<uint8_t>(CL::GetCaesuraIgnoredVersionTarget()));
  log.GetCaesuras().push_back(other);
  log.GetCaesuras().push_back(CL::Caesura(3850, "c", 0));

  // Ticks are rounded down to a multiple of 20, so the caesura at 3850 is found at 3840.
  const CaesuraCounter counter(log, song.GetTimeline(), 480, [](unsigned tick) { return tick / 20 * 20; });
  ASSERT_EQ(counter.GetCountdownCaesuras().size(), 2u);
  EXPECT_TRUE(counter.HasCaesuraAtTickIndex(1920));
  EXPECT_FALSE(counter.HasCaesuraAtTickIndex(2880));
  EXPECT_TRUE(counter.HasCaesuraAtTickIndex(3840));  // aligned
  EXPECT_TRUE(counter.HasCaesuraWithinCountdownRange(1000));
  EXPECT_TRUE(counter.HasCaesuraWithinCountdownRange(1920));  // the second one
  EXPECT_FALSE(counter.HasCaesuraWithinCountdownRange(5000));
  EXPECT_THROW(counter.GetCountdownCaesuraAtTickIndex(2000), std::logic_error);
  // An empty alignment function throws as soon as it is called.
  EXPECT_THROW(CaesuraCounter(log, song.GetTimeline(), 480, {}), std::bad_function_call);
}

}  // namespace
