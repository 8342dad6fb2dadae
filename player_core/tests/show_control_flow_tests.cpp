// Flow-control scenarios played by the tick-stepping driver: (change log, performer
// actions) → (ticks played, holds, flow-control statuses).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/codes.h"
#include "player_core/tests/player_fixture.h"
#include "testing/log_capture.h"
#include "testing/recording_gui_observer.h"

namespace qarn::player_test {
namespace {

using Status = std::pair<std::string, int64_t>;

// After the driver has reached `tick` for the `occurrence`-th time, the performer
// says "go on" (the player's FlowControlExit).
struct Exit {
  // Compared for equality with the tick a step ended on, so an exit at a tick where no step ends
  // never fires.
  uint32_t tick;
  // Counted from 1 for each tick by itself: in a vamp from 960 to 1920, the third arrival at 1440
  // is in the third pass.
  int occurrence;
};

// The scenarios below fill this by position, so the order of the fields is part of every entry;
// only the last two may be left out.
struct Scenario {
  const char* name;
  std::function<void(CL::SongLog&)> edits;
  std::vector<Exit> exits;
  // Playing ends at the first step that reaches or passes this tick. CaesuraAfterTheLastBeatHolds
  // sets it to 20000, beyond its last tick of 15300, so there it is not what ends the playing.
  uint32_t stopAt;
  // Unbroken stretches as from and to ticks; a jump back or forward starts a new one. A cut from
  // 960 to 1920 gives {0, 960} and {1920, 2880}.
  std::vector<Run> runs;
  std::vector<uint32_t> holds;
  // Empty: not checked.
  std::vector<Status> statuses;
  // An exact number, so with the default a scenario fails on a single warning.
  size_t warnings = 0;
  uint32_t lastTick = 0;  // 0: the song's own
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// The status the performer sees after each window, repeats left out.
struct ShownStatuses {
  // Only the newest flow-control item counts, and it is added when it differs from the one added
  // before. A status may therefore come back later, as "Skip" does after the vamp inside it.
  // Before the first item arrives nothing is added.
  void Sample(const qarn::test::RecordingGuiObserver& observer) {
    const auto last = observer.Last(notify::GuiItem::StatusFlowControl);
    if (!last)
      return;
    const Status status{last->text, last->value};
    if (shown.empty() || shown.back() != status)
      shown.push_back(status);
  }
  std::vector<Status> shown;
};

// Steps the control until stopAt, the end of the song or the guard, and lets the performer act
// between two steps, so an exit affects the windows after the tick it names.
void Play(PlayerHarness& harness, const Scenario& scenario, const qarn::test::RecordingGuiObserver& observer,
          ShownStatuses& statuses) {
  TestShowControl& control = harness.Control();
  std::map<uint32_t, int> reached;
  statuses.Sample(observer);
  // The guard bounds a scenario whose vamp is never released: its tick would stay below stopAt
  // forever. The run lists then differ and the test fails instead of hanging.
  for (int guard = 0; guard < 500 && control.GetTickIndex() < scenario.stopAt; ++guard) {
    const bool more = control.Step(480);
    // Sampled before the loop can break, so the status of the last window counts too, and before
    // the exits, so it shows the window as it was played.
    statuses.Sample(observer);
    if (!more)
      break;
    const uint32_t tick = control.GetTickIndex();
    // A missing map entry starts at 0, so the first arrival at a tick gives 1.
    const int occurrence = ++reached[tick];
    for (const Exit& exit : scenario.exits) {
      if (exit.tick == tick && exit.occurrence == occurrence)
        harness.player->FlowControlExit();
    }
  }
  // Items still scheduled up to the tick reached are sent now; without this the closing status
  // could be missing from the list.
  gui::GetGuiUpdate().GetScheduler().SendUntil(control.GetTickIndex());
  statuses.Sample(observer);
}

// Expected where no region is in force: before the first one is entered and after the last one is
// left.
const Status kNone{"", 0};

class ShowControlFlowTest : public ::testing::TestWithParam<Scenario> {};

// The length of the song and its events are set before Start, so the control loads them as it
// would load a finished change log.
TEST_P(ShowControlFlowTest, PlaysTheTicksTheChangeLogAndThePerformerAskFor) {
  const Scenario& scenario = GetParam();
  qarn::test::LogCapture log;
  PlayerHarness harness;
  if (scenario.lastTick != 0)
    harness.show.GetSongs().at("1")->GetTimeline().SetLastTickIndex(scenario.lastTick);
  scenario.edits(harness.Song());
  // Made before Start so that a status sent during the start is seen: the vamp at tick 0 expects
  // its first count with no other status ahead of it.
  qarn::test::RecordingGuiObserver observer;
  harness.Start();

  ShownStatuses statuses;
  Play(harness, scenario, observer, statuses);

  EXPECT_EQ(harness.Control().runs, scenario.runs);
  EXPECT_EQ(harness.Control().holds, scenario.holds);
  if (!scenario.statuses.empty()) {
    EXPECT_EQ(statuses.shown, scenario.statuses);
  }
  EXPECT_EQ(log.Count("WARNING: "), scenario.warnings);
  // Nothing flow-control-like is left behind once the regions are over.
  EXPECT_TRUE(harness.Control().GetLoopEventsCopy().IsEmpty());
}

// How the numbers come about, for the open vamp from 960 to 1920: windows of 480 ticks reach 1440
// once per pass, and at 1920 the music goes back to 960. The exit at the third arrival lets that
// pass finish and play on, which gives {0, 1920}, {960, 1920}, {960, 2880}. The vamp counted to 3
// gives the same runs without an exit.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ShowControlFlowTest,
    ::testing::Values(
        Scenario{"NoEvents", [](CL::SongLog&) {}, {}, 2880, {{0, 2880}}, {}, {kNone}},
        Scenario{"OpenVampLoopsUntilReleasedThenPlaysItsLastPass",
                 [](CL::SongLog& s) { s.GetVamps().push_back(CL::Vamp(960, 1920, "v", 0)); },
                 {{1440, 3}},
                 2880,
                 {{0, 1920}, {960, 1920}, {960, 2880}},
                 {},
                 {kNone, {"Vamp", 1}, {"Vamp", 2}, {"Vamp", 3}, kNone}},
        Scenario{"CountedVampLeavesByItself",
                 [](CL::SongLog& s) { s.GetVamps().push_back(CL::Vamp(960, 1920, "v", 3)); },
                 {},
                 2880,
                 {{0, 1920}, {960, 1920}, {960, 2880}},
                 {},
                 {kNone, {"Vamp", 1}, {"Vamp", 2}, {"Vamp", 3}, kNone}},
        Scenario{"RepeatPlaysItsPasses",
                 [](CL::SongLog& s) { s.GetRepeats().push_back(CL::Repeat(960, 1920, "r", 2)); },
                 {},
                 2880,
                 {{0, 1920}, {960, 2880}},
                 {},
                 {kNone, {"Repeat", 1}, {"Repeat", 2}, kNone}},
        Scenario{"CutIsJumpedOver",
                 [](CL::SongLog& s) { s.GetCuts().push_back(CL::Cut(960, 1920, "c", 0)); },
                 {},
                 2880,
                 {{0, 960}, {1920, 2880}},
                 {},
                 {kNone}},
        Scenario{"SkipPlaysThroughWhenNotLeft",
                 [](CL::SongLog& s) { s.GetFermatas().push_back(CL::Fermata(960, 1920, "f", 0)); },
                 {},
                 2880,
                 {{0, 2880}},
                 {},
                 {kNone, {"Skip", 0}, kNone}},
        Scenario{"LeavingASkipContinuesAtItsEnd",
                 [](CL::SongLog& s) { s.GetFermatas().push_back(CL::Fermata(960, 1920, "f", 0)); },
                 {{1440, 1}},
                 2880,
                 {{0, 1440}, {1920, 2880}},
                 {},
                 {kNone, {"Skip", 0}, kNone}},
        Scenario{"ExhaustedVampInsideASkipGoesOnInsideTheSkip",
                 [](CL::SongLog& s) {
                   // Two passes: the first ends the run {0, 1920}, the second starts at 1440 and
                   // plays on past 1920.
                   s.GetVamps().push_back(CL::Vamp(1440, 1920, "v", 2));
                   // Still in force when the vamp is used up at 1920, so its status shows again
                   // until 3840.
                   s.GetFermatas().push_back(CL::Fermata(960, 3840, "f", 0));
                 },
                 {},
                 4800,
                 {{0, 1920}, {1440, 4800}},
                 {},
                 {kNone, {"Skip", 0}, {"Vamp", 1}, {"Vamp", 2}, {"Skip", 0}, kNone}},
        Scenario{"CaesuraHoldsThenPlaysOn",
                 [](CL::SongLog& s) { s.GetCaesuras().push_back(CL::Caesura(2880, "n", 0)); },
                 {},
                 3840,
                 {{0, 3840}},
                 {2880},
                 {kNone, {"Caesura", 0}, kNone}},
        Scenario{"GoOnInsideAVampReleasesTheCaesuraAheadForThisPass",
                 [](CL::SongLog& s) {
                   // The first exit, at 1920 in pass one, does not release this vamp: the music
                   // still goes back from 3840 to 960. The exit at the second 3360 does, so pass
                   // two runs on to 4800.
                   s.GetVamps().push_back(CL::Vamp(960, 3840, "v", 0));
                   // Released by the exit at 1920 for pass one only. Pass two holds here, hence a
                   // single hold at 2880.
                   s.GetCaesuras().push_back(CL::Caesura(2880, "n", 0));
                 },
                 {{1920, 1}, {3360, 2}},
                 4800,
                 {{0, 3840}, {960, 4800}},
                 {2880},
                 {}},
        Scenario{"CaesuraAfterTheLastBeatHolds",
                 [](CL::SongLog& s) { s.GetCaesuras().push_back(CL::Caesura(15250, "n", 0)); },
                 {},
                 20000,
                 {{0, 15300}},
                 {15250},
                 {kNone, {"Caesura", 0}},
                 0,
                 15300},
        Scenario{"AVampAtTheSongsStartShowsItsCountAtOnce",
                 [](CL::SongLog& s) { s.GetVamps().push_back(CL::Vamp(0, 960, "v", 2)); },
                 {},
                 1920,
                 {{0, 960}, {0, 1920}},
                 {},
                 {{"Vamp", 1}, {"Vamp", 2}, kNone}},
        Scenario{"ZeroLengthEventsAreLeftOut",
                 [](CL::SongLog& s) {
                   // Start and end are equal in all three events. Each is dropped with one
                   // warning, which makes the 3 expected below, and tick 480 is played through.
                   s.GetVamps().push_back(CL::Vamp(480, 480, "v", 0));
                   s.GetCuts().push_back(CL::Cut(480, 480, "c", 0));
                   s.GetFermatas().push_back(CL::Fermata(480, 480, "f", 0));
                 },
                 {},
                 960,
                 {{0, 960}},
                 {},
                 {kNone},
                 3}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qarn::player_test

namespace qarn::player_test {
namespace {

// Whether the vamp in force is left (canceled), after a seek into it.
bool VampLeftAfterSeek(PlayerHarness& harness, uint32_t tick) {
  // This seek is the one under test; the loop list is read afterwards, on the same thread.
  harness.Control().Seek(tick);
  const LoopEventList loops = harness.Control().GetLoopEventsCopy();
  // Exactly one loop must be in force, so the result is also false when the seek ends outside the
  // vamp.
  return loops.GetEvents().size() == 1 && loops.GetEvents().front().canceled;
}

// A vamp left by the performer stays left through a seek to where the music stands
// made inside a hold, on the thread that holds it; a seek another thread makes
// meanwhile (a jump while a pause runs) is a move and arms the vamp again.
TEST(FlowStateHoldTest, KeepsAVampLeftOnlyForTheThreadThatHoldsIt) {
  PlayerHarness harness;
  harness.Song().GetVamps().push_back(CL::Vamp(960, 1920, "v", 0));
  harness.Start();
  ShowControl& control = harness.Control();
  // Puts the music inside the vamp and then leaves it. The vamp stays in the list until its end,
  // marked canceled.
  const auto leave = [&] {
    control.Seek(1440);
    control.FlowControlExit();
  };

  leave();
  {
    // Made by the thread that seeks next, and in force until the block ends.
    ShowControl::FlowStateHold hold(control);
    EXPECT_TRUE(VampLeftAfterSeek(harness, 1440)) << "the hold's own seek armed the vamp";
  }

  // Sets up the same state again, now with no hold in force.
  leave();
  {
    ShowControl::FlowStateHold hold(control);
    // Starts with the value that fails the check, so only the other thread's answer can pass it.
    bool left = true;
    // The hold belongs to the main thread while this one seeks to 1200, inside the same vamp. The
    // join finishes the seek before the hold ends and before `left` is read.
    std::thread([&] { left = VampLeftAfterSeek(harness, 1200); }).join();
    EXPECT_FALSE(left) << "another thread's seek kept the vamp left";
  }
}

}  // namespace
}  // namespace qarn::player_test
