#include "midi/how_to_play_with_midi_clock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "midi/tests/manual_midi_clock.h"
#include "midi/tests/song_fixture.h"

namespace {

constexpr double kClock120 = 1.0 / 48.0;
constexpr double kClock60 = 1.0 / 24.0;

// Records what the cursor hands the clock, then lets the clock act on it.
class RecordingClock : public ManualMidiClock {
 public:
  void SetClockTime(double seconds, uint32_t validAt) override {
    clockTimes.emplace_back(seconds, validAt);
    NoteLock();
    StandardMidiClock::SetClockTime(seconds, validAt);
  }
  void SetClocksPerClick(int32_t clocks, uint32_t validAt) override {
    clocksPerClick.emplace_back(clocks, validAt);
    NoteLock();
    StandardMidiClock::SetClocksPerClick(clocks, validAt);
  }

  std::vector<std::pair<double, uint32_t>> clockTimes;
  std::vector<std::pair<int32_t, uint32_t>> clocksPerClick;
  std::mutex* callerMutex = nullptr;  // checked to be free during every call
  int callsWithCallerLockHeld = 0;

 private:
  void NoteLock() {
    if (callerMutex == nullptr) {
      return;
    }
    if (callerMutex->try_lock()) {
      callerMutex->unlock();
    } else {
      ++callsWithCallerLockHeld;
    }
  }
};

class HowToPlayWithMidiClockTest : public ::testing::Test {
 protected:
  HowToPlayWithMidiClockTest() { song.timeline.GetTempos().push_back(TL::Tempo::FromBpm(960, 60.0)); }

  void LoadAndArm() {
    cursor.SetData(song.log, song.timeline, song.ticksPerQuarter);
    clock.ArmPlayback(ClockGrid(480), 24, kClock120, 0, 0);
  }

  SongFixture song;
  UserControls controls;
  RecordingClock clock;
  HowToPlayWithMidiClock cursor{controls, clock};
};

TEST_F(HowToPlayWithMidiClockTest, TempoChangeReachesTheClockValidAtItsTick) {
  LoadAndArm();
  cursor.AdvanceToTickIndex(0);  // the first advance after a seek pushes both values
  EXPECT_EQ(clock.clockTimes, (std::vector<std::pair<double, uint32_t>>{{kClock120, 0}}));
  EXPECT_EQ(clock.clocksPerClick, (std::vector<std::pair<int32_t, uint32_t>>{{24, 0}}));

  cursor.AdvanceToTickIndex(940);  // crosses no change
  EXPECT_EQ(clock.clockTimes.size(), 1u);
  EXPECT_EQ(clock.clocksPerClick.size(), 1u);

  cursor.AdvanceToTickIndex(960);
  ASSERT_EQ(clock.clockTimes.size(), 2u);
  EXPECT_EQ(clock.clockTimes.back(), std::make_pair(kClock60, 960u));
  EXPECT_EQ(clock.clocksPerClick.size(), 1u);

  // The clock switches its period on the step that reaches tick 960.
  ASSERT_TRUE(clock.StepTimes(47));
  EXPECT_DOUBLE_EQ(clock.timers.back(), kClock120);
  ASSERT_TRUE(clock.Step());
  EXPECT_EQ(clock.GetClockState().GetTickIndex(), 960u);
  EXPECT_DOUBLE_EQ(clock.timers.back(), kClock60);
}

TEST_F(HowToPlayWithMidiClockTest, ValidAtIsTheRequestedTickEvenBeyondTheSong) {
  LoadAndArm();
  const uint32_t last = song.timeline.GetLastTickIndex();
  // As the show control does after a jump: seek, then advance to the same place.
  cursor.Seek(last);
  cursor.AdvanceToTickIndex(last + 500);
  EXPECT_EQ(cursor.GetTickIndex(), last);
  ASSERT_FALSE(clock.clockTimes.empty());
  ASSERT_FALSE(clock.clocksPerClick.empty());
  EXPECT_EQ(clock.clockTimes.back(), std::make_pair(kClock60, last + 500));
  EXPECT_EQ(clock.clocksPerClick.back(), std::make_pair(24, last + 500));
}

TEST_F(HowToPlayWithMidiClockTest, AdvanceWithLockFreesTheCallersLockOnlyAroundClockCalls) {
  LoadAndArm();
  std::mutex playerMutex;
  clock.callerMutex = &playerMutex;
  std::unique_lock<std::mutex> lock(playerMutex);
  cursor.AdvanceToTickIndexWithLock(0, lock);
  cursor.AdvanceToTickIndexWithLock(960, lock);
  EXPECT_TRUE(lock.owns_lock());
  EXPECT_EQ(clock.clockTimes.size(), 2u);
  EXPECT_EQ(clock.clocksPerClick.size(), 1u);
  EXPECT_EQ(clock.callsWithCallerLockHeld, 0);
}

TEST_F(HowToPlayWithMidiClockTest, HighSpeedHandsTheClockTimeOverAtOnce) {
  LoadAndArm();
  cursor.Seek(1000);
  controls.SetTempoScale(1.5);
  cursor.SetHighSpeed();
  EXPECT_EQ(clock.clockTimes.back(), std::make_pair(kClock60 / 1.5, 0u));
  EXPECT_DOUBLE_EQ(clock.GetClockState().GetClockTime(), kClock60 / 1.5);
}

TEST_F(HowToPlayWithMidiClockTest, CaesuraResumesWithTheValuesOfTheNextBeat) {
  song.Click(1920, 3840, 4);   // eighths: 4 x 24 / 8 = 12 clocks
  song.Scale(500, 1920, 2.0);  // starts after beat 480, ends before 1920
  song.Scale(3840, 4800, 1.5);
  cursor.SetData(song.log, song.timeline, song.ticksPerQuarter);
  struct Case {
    uint32_t tick;
    double clockTime;
    int clocksPerClick;
  };
  const Case cases[] = {
      {480, kClock120, 24},        // on a beat: that beat; the scale has not started
      {481, kClock60 / 2.0, 24},   // next beat 960: tempo 60, scaled
      {1900, kClock60, 12},        // next beat 1920: the scale is over, the click begins
      {3840, kClock60 / 1.5, 24},  // the click is over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    double clockTime = 0.0;
    int clocksPerClick = 0;
    cursor.GetCaesuraResumeParams(c.tick, &clockTime, &clocksPerClick);
    EXPECT_DOUBLE_EQ(clockTime, c.clockTime);
    EXPECT_EQ(clocksPerClick, c.clocksPerClick);
  }
  cursor.GetCaesuraResumeParams(1900, nullptr, nullptr);
  EXPECT_EQ(cursor.GetTickIndex(), 0u);  // the cursor did not move

  try {
    cursor.GetCaesuraResumeParams(7201, nullptr, nullptr);  // after the last beat (7200)
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "HowToPlayWithMidiClock exceeded the limits of the beat map.");
  }
}

}  // namespace
