// Loading, searches, seeks, caesuras, cues and songs of the show control, on the
// test player of player_fixture.h.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/codes.h"
#include "player_core/initializing_osc_callback.h"
#include "player_core/tests/player_fixture.h"
#include "testing/eventually.h"
#include "testing/recording_gui_observer.h"

namespace qarn::player_test {
namespace {

// All cues share one address and target, so the tests tell them apart by id alone.
CL::Osc Cue(uint32_t tick, const std::string& id) { return CL::Osc(tick, id, CL::OscProperties("/go", "net.1")); }

TEST(ShowControlSearchTest, TheTickWhereACutStartsReportsOnlyTheCut) {
  PlayerHarness h;
  h.Song().GetCuts().push_back(CL::Cut(960, 1920, "c", 0));
  h.Song().GetVamps().push_back(CL::Vamp(960, 1440, "v", 0));  // ends first, filed first
  h.Start();
  // Both events start on the first tick of the window, which is where a search enters events
  // rather than just finding them.
  h.Control().FindNextControlEventOnAdvance(960, 1440);
  const auto result = h.Control().GetSearchResult();
  EXPECT_TRUE(result.cutAtTick);
  EXPECT_FALSE(result.loopEventAtTick);
  // The end of the cut, beyond the window's own end at 1440: the target of a jump is not limited
  // to the window.
  EXPECT_EQ(result.nextTickIndex, 1920u);
  // The vamp lies inside the part that is jumped over, so it must not be entered.
  EXPECT_TRUE(h.Control().GetLoopEventsCopy().GetEvents().empty());
}

TEST(ShowControlSearchTest, AnEmptyWindowEndsAtItsEndWithNoFlags) {
  PlayerHarness h;
  h.Start();
  h.Control().FindNextControlEventOnAdvance(0, 480);
  const auto result = h.Control().GetSearchResult();
  EXPECT_FALSE(result.loopEventAtTick || result.nextControlPointInWindow || result.caesuraAtTick || result.cutAtTick);
  // With nothing found, the next stop is the end of the window itself.
  EXPECT_EQ(result.nextTickIndex, 480u);
}

TEST(ShowControlSearchTest, EventsAtOneTickAreEnteredInnerFirstAndACutStopsTheSearch) {
  PlayerHarness h;
  h.Song().GetVamps().push_back(CL::Vamp(960, 1440, "v", 0));
  h.Song().GetRepeats().push_back(CL::Repeat(960, 1920, "r", 2));
  h.Song().GetCuts().push_back(CL::Cut(2400, 2880, "c", 0));
  h.Start();
  // The vamp and the repeat start inside this window, not on its first tick. The search therefore
  // only reports 960 as the place to stop, and the next search, starting there, enters them.
  h.Control().FindNextControlEventOnAdvance(0, 1440);
  auto result = h.Control().GetSearchResult();
  EXPECT_TRUE(result.nextControlPointInWindow);
  EXPECT_EQ(result.nextTickIndex, 960u);

  h.Control().FindNextControlEventOnAdvance(960, 1440);
  result = h.Control().GetSearchResult();
  EXPECT_TRUE(result.loopEventAtTick);
  const LoopEventList loops = h.Control().GetLoopEventsCopy();
  ASSERT_EQ(loops.GetEvents().size(), 2u);
  // The vamp ends at 1440 and the repeat at 1920, so the vamp is the inner one and comes first.
  EXPECT_EQ(loops.GetEvents().front(), LoopEvent(960, 1440, 0, codes::VAMP));

  // A search starting right on the cut reports its end, 2880, as the next tick.
  h.Control().FindNextControlEventOnAdvance(2400, 2880);
  result = h.Control().GetSearchResult();
  EXPECT_TRUE(result.cutAtTick);
  EXPECT_EQ(result.nextTickIndex, 2880u);
}

TEST(ShowControlSeekTest, SeeksRebuildWhatIsInForceThere) {
  PlayerHarness h;
  h.Song().GetVamps().push_back(CL::Vamp(960, 1920, "v", 0));
  h.Song().GetCuts().push_back(CL::Cut(2400, 3840, "c", 0));
  h.Start();

  // Into the middle of a vamp: entered with its first pass.
  EXPECT_FALSE(h.Control().Seek(1200));
  LoopEventList loops = h.Control().GetLoopEventsCopy();
  ASSERT_FALSE(loops.IsEmpty());
  EXPECT_EQ(loops.GetFirstLoopEvent(), LoopEvent(960, 1920, 0, codes::VAMP));
  // Passes count from 1, also when the vamp is entered in its middle.
  EXPECT_EQ(loops.GetFirstLoopEvent().count, 1);
  // The publisher and the control keep their own tick; a plain seek has to move both.
  EXPECT_EQ(gui::GetGuiUpdate().GetTickIndex(), 1200u);
  EXPECT_EQ(h.Control().GetTickIndex(), 1200u);

  // Into a cut: the player is asked to go to its end; the publisher does not move.
  EXPECT_TRUE(h.Control().Seek(3000));
  // One entry only: the seek to 1200 returned false and asked the player for nothing, while 3000,
  // inside the cut from 2400 to 3840, became a request for 3840.
  EXPECT_EQ(h.player->doSeeks, std::vector<unsigned>{3840});
  EXPECT_EQ(gui::GetGuiUpdate().GetTickIndex(), 3840u);  // by the player's seek to the end
  EXPECT_EQ(h.Control().GetTickIndex(), 3840u);
}

TEST(ShowControlSeekTest, BelowTheStartGoesToTheStart) {
  core::test::SongSpec shape;
  shape.startTick = 480;
  PlayerHarness h(shape);
  h.Start();
  // 100 lies before the first tick of the song, so the seek is raised to 480, and the last seek is
  // recorded with the raised value.
  h.Control().Seek(100);
  EXPECT_EQ(h.Control().GetLastSeekTickIndex(), 480u);
  EXPECT_EQ(h.Control().GetTickIndex(), 480u);
}

TEST(ShowControlSeekTest, OntoACaesuraHoldsThereUntilStoppedOnAndOnlyOnce) {
  PlayerHarness h;
  h.Song().GetCaesuras().push_back(CL::Caesura(2880, "n", 0));
  h.Start();
  // Made after Start, so the status read below comes from the seek or the stop.
  qarn::test::RecordingGuiObserver observer;
  h.Control().Seek(2880);
  EXPECT_TRUE(h.Control().HasPendingCaesura());
  EXPECT_TRUE(h.player->HasPendingCaesura());

  // The stop uses the caesura up: it is taken off the stack, so playing on from 2880 does not hold
  // there a second time.
  h.Control().OnCaesuraStop();
  EXPECT_FALSE(h.Control().HasPendingCaesura());
  EXPECT_TRUE(h.Control().GetCaesuraStackCopy().empty());
  const auto status = observer.Last(notify::GuiItem::StatusFlowControl);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->text, "Caesura");
  EXPECT_EQ(status->value, 0);

  // Coming back to it later holds again.
  h.Control().Seek(1000);
  EXPECT_FALSE(h.Control().HasPendingCaesura());
  h.Control().Seek(2880);
  EXPECT_TRUE(h.Control().HasPendingCaesura());
}

TEST(ShowControlSeekTest, LeavingASkipAtAPendingCaesuraCancelsTheCaesura) {
  PlayerHarness h;
  h.Song().GetFermatas().push_back(CL::Fermata(960, 3840, "f", 0));
  h.Song().GetCaesuras().push_back(CL::Caesura(1920, "n", 0));
  h.Start();
  // Tick 1920 is on the caesura and inside the skip from 960 to 3840, so one exit has to settle
  // both.
  h.Control().Seek(1920);
  ASSERT_TRUE(h.Control().HasPendingCaesura());
  // Made after the seek, so that the first item it records comes from the exit.
  qarn::test::RecordingGuiObserver observer;
  h.player->FlowControlExit();
  EXPECT_TRUE(h.player->GetFermataCanceledCaesura());
  EXPECT_FALSE(h.Control().HasPendingCaesura());
  // The exit goes to the end of the skip, not just past the caesura.
  EXPECT_EQ(h.Control().GetTickIndex(), 3840u);
  EXPECT_EQ(observer.Items().front(), notify::GuiItem::VampOff);
  EXPECT_EQ(h.player->playCalls, 0);  // it was playing
}

// Previous Marker's window after a marker is two quarter notes, as Previous Bar's: at
// 120 ticks a quarter, 240 ticks (a fixed 960 would reach two bars back).
TEST(ShowControlSeekTest, PreviousMarkerKeepsItsWindowInQuarterNotes) {
  core::test::SongSpec shape;
  shape.ticksPerQuarter = 120;
  shape.bars = 16;
  PlayerHarness h(shape);
  for (uint32_t tick : {0u, 1920u, 2400u})
    h.Song().GetMarkers().push_back(CL::Marker(tick, "m" + std::to_string(tick), "id" + std::to_string(tick)));
  h.Start();
  // A marker is the target once the playhead is at least 240 ticks past it; nearer than that, the
  // one before is taken. 2640 is exactly 240 past 2400 and gives 2400, while 2639 gives 1920. In
  // the same way 2160 gives 1920 and 2159 gives 0.
  const std::pair<unsigned, unsigned> cases[] = {{2640, 2400}, {2639, 1920}, {2401, 1920}, {2160, 1920}, {2159, 0}};
  for (const auto& [playhead, left] : cases) {
    SCOPED_TRACE(playhead);
    // The marker search starts from the publisher's tick, so moving the publisher is enough here.
    gui::GetGuiUpdate().ResetAndSeekToTickIndex(playhead);
    EXPECT_EQ(h.Control().GetSeekLeft(), left);
  }
}

TEST(ShowControlSeekTest, MarkersLeftAndRight) {
  PlayerHarness h;
  for (uint32_t tick : {0u, 4000u, 8000u})
    h.Song().GetMarkers().push_back(CL::Marker(tick, "m" + std::to_string(tick), "id" + std::to_string(tick)));
  h.Start();
  struct Case {
    unsigned playhead;
    unsigned left;
  };
  // In this song the window is 960 ticks. 9500 is 1500 past the marker at 8000 and gives it; 8900
  // is only 900 past and gives 4000; 4959 is 959 past 4000 and gives 0. From 500 there is no
  // earlier marker than 0.
  for (const Case& c : {Case{9500, 8000}, Case{8900, 4000}, Case{500, 0}, Case{4959, 0}}) {
    SCOPED_TRACE(c.playhead);
    gui::GetGuiUpdate().ResetAndSeekToTickIndex(c.playhead);
    EXPECT_EQ(h.Control().GetSeekLeft(), c.left);
  }
  // Standing on a marker, the search to the right must skip that marker, or the playhead would
  // never get away from it.
  gui::GetGuiUpdate().ResetAndSeekToTickIndex(4000);
  EXPECT_EQ(h.Control().GetSeekRight(), 8000u);
  gui::GetGuiUpdate().ResetAndSeekToTickIndex(9500);
  h.Control().SeekRight();  // no marker ahead: nothing moves
  EXPECT_EQ(gui::GetGuiUpdate().GetTickIndex(), 9500u);
}

TEST(ShowControlCueTest, CuesOfAWindowGoOutEarliestFirstAndTheWindowIsHalfOpen) {
  PlayerHarness h;
  auto& oscs = h.Song().GetOscs();
  // Two cues share tick 100 and one lies on each side of the window's end at 200.
  for (const auto& cue : {Cue(100, "a100"), Cue(100, "b100"), Cue(110, "c110"), Cue(199, "d199"), Cue(200, "e200")})
    oscs.push_back(cue);
  oscs.SortByTick();
  h.Start();
  auto callback = std::make_shared<RecordingOscCallback>();
  h.Control().SetOscCallback(callback);
  // Sends the window from 100 up to but not including 200: 100 and 199 are in, 200 is left to the
  // window that starts there.
  h.Control().TriggerOsc_(100, 200, 0);
  EXPECT_EQ(callback->Ids(), (std::vector<std::string>{"a100", "b100", "c110", "d199"}));
}

TEST(ShowControlCueTest, ACueOnTheLastTickOfAWindowIsSentOnceWhilePlaying) {
  PlayerHarness h;
  h.Song().GetOscs().push_back(Cue(479, "last"));
  h.Song().GetOscs().push_back(Cue(480, "next"));
  h.Start();
  auto callback = std::make_shared<RecordingOscCallback>();
  h.Control().SetOscCallback(callback);
  // The steps end at 240, 480, 720 and 960. Cue 479 belongs to the second window and 480 to the
  // third, so neither may be lost or sent twice at the border.
  for (int i = 0; i < 4; ++i)
    h.Control().Step(240);
  EXPECT_EQ(callback->Ids(), (std::vector<std::string>{"last", "next"}));
}

TEST(ShowControlCueTest, CuesBeforeTheSenderExistsAreReplayedOnceInOrder) {
  PlayerHarness h;
  h.Start();
  // Until a sender is set, the control hands out a placeholder that keeps the cues put into it.
  const auto placeholder = h.Control().GetOscCallback();
  placeholder->EnqueueEvent(Cue(10, "first"), 0);
  placeholder->EnqueueEvent(Cue(20, "second"), 200);
  // Only queued cues can be kept for later. Executing one directly throws, and "x" does not turn
  // up in the replay below.
  EXPECT_THROW(placeholder->ExecuteEvent(Cue(1, "x"), 0), std::runtime_error);

  auto real = std::make_shared<RecordingOscCallback>();
  // Setting the sender hands over the kept cues, each with the second argument it was queued with
  // (0 and 200). "third" is queued after that and follows them.
  h.Control().SetOscCallback(real);
  h.Control().GetOscCallback()->EnqueueEvent(Cue(30, "third"), 0);
  EXPECT_EQ(real->Cues(), (std::vector<std::pair<std::string, unsigned>>{{"first", 0}, {"second", 200}, {"third", 0}}));

  // The kept cues went to the first sender, so a later one starts with none.
  auto another = std::make_shared<RecordingOscCallback>();
  h.Control().SetOscCallback(another);
  EXPECT_TRUE(another->Cues().empty());
}

TEST(ShowControlCueTest, ThePlaceholderKeepsOnlyTheNewestCues) {
  InitializingOscCallback placeholder;
  // Ten cues more than fit: numbers 0 to 9 are dropped, so the oldest one left carries 10.
  for (unsigned i = 0; i < InitializingOscCallback::max_buffered + 10; ++i)
    placeholder.EnqueueEvent(Cue(i, std::to_string(i)), i);
  const auto buffered = placeholder.GetBufferedEvents();
  ASSERT_EQ(buffered.size(), InitializingOscCallback::max_buffered);
  EXPECT_EQ(buffered.front().second, 10u);
}

TEST(ShowControlSongTest, AttaccaFollowsTheStateOfTheLoadedSongBothWays) {
  PlayerHarness h;
  h.Song().SetState(CL::SongLog::state_attacca);
  h.Start();
  EXPECT_TRUE(h.Control().GetAttacca());
  EXPECT_TRUE(h.player->CurrentSongIsAttacca());
  // Song "1" is the loaded one, so the change of its state reaches the control at once.
  h.player->SetAttaccaState("1", CL::SongLog::state_skip);
  EXPECT_FALSE(h.Control().GetAttacca());
  EXPECT_FALSE(h.Control().SongIsNotSkip("1"));
  // Song "2" is not loaded: its own state changes, but the control's attacca flag must stay off.
  h.player->SetAttaccaState("2", CL::SongLog::state_attacca);
  EXPECT_FALSE(h.Control().GetAttacca());
  EXPECT_TRUE(h.Control().SongIsAttacca("2"));
}

TEST(ShowControlSongTest, VolumeAutomationIsOffUntilSwitchedOn) {
  PlayerHarness h;
  // The cue lies at 960 and the volume is asked for at 2000, so a volume stays in force after its
  // tick.
  h.Song().GetOscs().push_back(CL::Osc(960, "vol", CL::OscProperties("/qarn/volume -6", "net.1")));
  h.Start();
  EXPECT_DOUBLE_EQ(h.Control().VolumeAtTick(2000), 1.0);
  h.Control().DoOscProcessing(true);
  // -6 dB as a factor is 10^(-6/20), about 0.501.
  EXPECT_NEAR(h.Control().VolumeAtTick(2000), 0.501, 0.001);
}

TEST(ShowControlSongTest, AnEditedChangeLogIsTakenOverWithoutMovingTheTick) {
  PlayerHarness h;
  h.Start();
  h.Control().Seek(1200);
  {
    // Held only for this block, so the exclusive access is given back before the control is told
    // about the new log.
    ActiveChangeLogExclusive access;
    access.Get().GetSongLog("1").GetCuts().push_back(CL::Cut(2400, 2880, "c", 0));
  }
  h.Control().NotifyNewChangeLog();
  EXPECT_EQ(h.Control().GetTickIndex(), 1200u);
  unsigned end = 0;
  EXPECT_TRUE(h.Control().HasCutAtTickIndex(2400, &end));
  EXPECT_EQ(end, 2880u);
  // The old log's events are the show control's own copies: replacing the log is safe.
  SetActiveChangeLog(std::make_shared<CL::ChangeLog>(h.log));
  EXPECT_TRUE(h.Control().HasCutAtTickIndex(2400, &end));
}

// Checks no musical result: it passes when both threads get through their rounds, with every kind
// of region in the song to step into.
TEST(ShowControlThreadsTest, ThePerformerAndTheOutputThreadShareTheEngineSafely) {
  PlayerHarness h;
  h.Song().GetVamps().push_back(CL::Vamp(960, 1920, "v", 0));
  h.Song().GetCuts().push_back(CL::Cut(2400, 2880, "c", 0));
  h.Song().GetFermatas().push_back(CL::Fermata(3840, 4800, "f", 0));
  h.Song().GetCaesuras().push_back(CL::Caesura(5760, "n", 0));
  h.Song().GetOscs().push_back(Cue(1000, "cue"));
  h.Start();
  h.Control().SetOscCallback(std::make_shared<RecordingOscCallback>());
  std::atomic<bool> outputDone{false};
  std::atomic<bool> performerDone{false};
  std::thread output([&] {
    for (int step = 0; step < 300; ++step) {
      // At the end of the song the output thread starts over, so all 300 steps do some work.
      if (!h.Control().Step(480))
        h.Control().Seek(0);
    }
    outputDone = true;
  });
  std::thread performer([&] {
    for (int round = 0; round < 300; ++round) {
      h.player->FlowControlExit();
      h.player->HasPendingCaesura();
      h.Control().GetLoopEventsCopy();
      // Spreads the seeks over the song: round 7 goes to 371, and round 133 wraps around from 7049
      // to 49.
      if (round % 7 == 0)
        h.player->Seek(static_cast<unsigned>(round * 53 % 7000));
      if (round % 11 == 0)
        h.Control().NotifyNewChangeLog();
    }
    performerDone = true;
  });
  // Waited for before the joins, which have no time limit, so that threads blocking each other are
  // reported as a failure first.
  EXPECT_TRUE(qarn::test::Eventually([&] { return outputDone && performerDone; }));
  output.join();
  performer.join();
}

}  // namespace
}  // namespace qarn::player_test
