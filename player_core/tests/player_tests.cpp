// The player base over the test player.

#include "player_core/player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/notify/callback_dispatcher.h"
#include "player_core/tests/player_fixture.h"
#include "testing/eventually.h"
#include "testing/recording_gui_observer.h"

namespace qarn::player_test {
namespace {

using notify::GuiItem;

TEST(PlayerTest, ANewPlayerIsStoppedAtFullVolumeWithNoDevice) {
  PlayerHarness h;
  h.Start();
  TestPlayer player(h.show);
  EXPECT_EQ(player.GetPlayerState(), PlayerState::Stopped);
  EXPECT_TRUE(player.IsStopped());
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_DOUBLE_EQ(player.GetVolume(), 1.0);
  EXPECT_FALSE(player.SetVolume(0.5));
  EXPECT_EQ(player.GetOutputDeviceUid(), "");
  player.SetOutputDeviceUid("dev-7");
  EXPECT_EQ(player.GetOutputDeviceUid(), "dev-7");
  EXPECT_EQ(player.GetKeyPath(), "/nonexistent/show/showkey.json");
  try {
    player.Fade([] {}, 1.0f);
    ADD_FAILURE() << "no throw";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Fade not implemented in this player.");
  }
}

TEST(PlayerTest, GoOnResumesOnlyAPlayerThatIsNotPlaying) {
  struct Case {
    PlayerState state;
    int plays;
    int cancelFades;
    PlayerState after;
  };
  const Case cases[] = {
      {PlayerState::Playing, 0, 0, PlayerState::Playing},
      {PlayerState::Faded, 1, 1, PlayerState::Playing},
      {PlayerState::Paused, 1, 0, PlayerState::Playing},
      {PlayerState::Stopped, 1, 0, PlayerState::Playing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    PlayerHarness h;
    h.Start();
    h.player->SetPlayerState(c.state);
    h.player->FlowControlExit();
    EXPECT_EQ(h.player->playCalls, c.plays);
    EXPECT_EQ(h.player->cancelFadeCalls, c.cancelFades);
    EXPECT_EQ(h.player->GetPlayerState(), c.after);
  }
}

TEST(PlayerTest, ACaesuraCancelIsRequestedOnlyWhileOneIsPending) {
  PlayerHarness h;
  h.Song().GetCaesuras().push_back(CL::Caesura(2880, "n", 0));
  h.Start();
  h.player->UserCancelCaesura();
  EXPECT_FALSE(h.player->GetCaesuraCancelRequested());
  h.Control().Seek(2880);
  h.player->UserCancelCaesura();
  EXPECT_TRUE(h.player->GetCaesuraCancelRequested());
}

TEST(PlayerTest, ThePlayheadLeavesACutItStandsIn) {
  PlayerHarness h;
  h.Start();
  const auto identity = [](unsigned tick) { return tick; };
  for (const auto& [playhead, seeks] : {std::pair{100u, true}, {199u, true}, {200u, false}, {99u, false}}) {
    SCOPED_TRACE(playhead);
    h.player->seeks.clear();
    gui::GetGuiUpdate().ResetAndSeekToTickIndex(playhead);
    h.player->MovePlayheadOutOfCut(100, 200, identity);
    EXPECT_EQ(h.player->seeks, seeks ? std::vector<unsigned>{100} : std::vector<unsigned>{});
  }
}

TEST(PlayerTest, MeasureStepsStayPutAtTheEndsOfTheSong) {
  PlayerHarness h;
  h.Start();
  gui::GetGuiUpdate().ResetAndSeekToTickIndex(14000);  // in the last bar
  h.player->SeekToNextMeasure();
  EXPECT_TRUE(h.player->seeks.empty());
  // Bars start every 1920 ticks; a press within 960 after a downbeat goes one bar further back.
  const std::pair<unsigned, std::vector<unsigned>> cases[] = {{14500, {13440}}, {13900, {11520}}, {500, {0}}, {0, {}}};
  for (const auto& [playhead, seeks] : cases) {
    SCOPED_TRACE(playhead);
    h.player->seeks.clear();
    gui::GetGuiUpdate().ResetAndSeekToTickIndex(playhead);
    h.player->SeekToPreviousMeasure();
    EXPECT_EQ(h.player->seeks, seeks);
  }
}

// The window after a downbeat is two quarter notes at every resolution (960 ticks at
// 480 a quarter). From a downbeat: the bar before; inside a bar, its downbeat, or the bar
// before within the window. Never two bars back, even where bars are shorter than 960.
TEST(PlayerTest, PreviousBarKeepsItsWindowInQuarterNotesAtEveryResolution) {
  for (const uint16_t quarter : {96, 120, 192, 480, 960}) {
    SCOPED_TRACE(quarter);
    core::test::SongSpec shape;
    shape.ticksPerQuarter = quarter;
    shape.bars = 16;
    PlayerHarness h(shape);
    h.Start();
    const unsigned bar = 4u * quarter;  // bar n starts at (n - 1) * bar
    const unsigned window = 2u * quarter;
    const unsigned bar9 = 8 * bar, bar8 = 7 * bar;
    const std::pair<unsigned, std::vector<unsigned>> cases[] = {
        {bar9, {bar8}},                    // from a downbeat: the bar before
        {bar9 + window, {bar9}},           // inside the bar past the window: its downbeat
        {bar9 + bar - 1, {bar9}},          // the bar's last tick
        {bar9 + window - 1, {bar8}},       // just after the downbeat: the bar before
        {bar9 + 1, {bar8}},
        {bar, {0}},
        {1, {0}},
        {0, {}},
    };
    for (const auto& [playhead, seeks] : cases) {
      SCOPED_TRACE(playhead);
      h.player->seeks.clear();
      gui::GetGuiUpdate().ResetAndSeekToTickIndex(playhead);
      h.player->SeekToPreviousMeasure();
      EXPECT_EQ(h.player->seeks, seeks);
    }
  }
}

// Previous Bar goes to the bar played before, as Next Bar goes to the bar played next:
// a bar inside a cut is stepped over (a seek there would land on the cut's end, where
// the press came from). Bars start every 1920 ticks; bar n at (n - 1) * 1920.
TEST(PlayerTest, PreviousBarStepsBackOverACut) {
  constexpr unsigned bar = 1920;
  const auto at = [](unsigned n) { return (n - 1) * bar; };
  struct Case {
    const char* what;
    std::vector<std::pair<unsigned, unsigned>> cuts;
    unsigned playhead;
    std::vector<unsigned> seeks;
  };
  const Case cases[] = {
      {"from the cut's end", {{at(5), at(7)}}, at(7), {at(4)}},
      {"just after the cut's end", {{at(5), at(7)}}, at(7) + 100, {at(4)}},
      {"past the window after the cut's end", {{at(5), at(7)}}, at(7) + 1000, {at(7)}},
      {"two cuts end to end", {{at(5), at(6)}, {at(6), at(7)}}, at(7), {at(4)}},
      {"a cut from inside a bar", {{at(5) + 960, at(7)}}, at(7), {at(5)}},
      {"a cut from the song's start", {{0, at(3)}}, at(3), {}},
      {"a cut elsewhere", {{at(2), at(3)}}, at(7), {at(6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerHarness h;
    for (const auto& [start, end] : c.cuts)
      h.Song().GetCuts().push_back(CL::Cut(start, end, "cut", 0));
    h.Start();
    gui::GetGuiUpdate().ResetAndSeekToTickIndex(c.playhead);
    h.player->SeekToPreviousMeasure();
    EXPECT_EQ(h.player->seeks, c.seeks);
  }
}

TEST(PlayerTest, AtTheEndOfTheLastSongTheUserInterfaceHearsStoppedThenNoNextSong) {
  PlayerHarness h;
  h.Start();
  qarn::test::RecordingGuiObserver observer;
  // Notified from the output's stop thread: the path must finish without waiting on it.
  std::atomic<bool> finished{false};
  std::thread stopThread([&] {
    notify::callbackDispatcher.Notify(notify::names::stopped_at_end_of_song);
    finished = true;
  });
  EXPECT_TRUE(qarn::test::Eventually([&] { return finished.load(); }));
  stopThread.join();
  EXPECT_EQ(observer.Items(), (std::vector<GuiItem>{GuiItem::PlaybackStopped, GuiItem::NoNextSong}));
  EXPECT_EQ(h.player->nextSongCalls, 1);

  h.player->noNextSong = false;
  observer.Clear();
  notify::callbackDispatcher.Notify(notify::names::stopped_at_end_of_song);
  EXPECT_EQ(observer.Items(), std::vector<GuiItem>{GuiItem::PlaybackStopped});
}

TEST(PlayerTest, ANewChangeLogIsTakenOverAtTheMappedTick) {
  PlayerHarness h;
  h.Start();
  h.Control().Seek(3000);
  gui::GetGuiUpdate().ResetAndSeekToTickIndex(3000);
  h.player->outputRunning = true;
  {
    ActiveChangeLogExclusive access;
    access.Get().GetSongLog("1").GetCuts().push_back(CL::Cut(3500, 4000, "c", 0));
  }
  qarn::test::RecordingGuiObserver observer;
  const int resetsBefore = h.player->resetNoFillCalls;
  h.player->LoadNewChangeLog([](unsigned tick) { return tick + 600; });
  // The concrete player's own reset runs (the MIDI player's drops its output's downbeats).
  EXPECT_EQ(h.player->resetNoFillCalls, resetsBefore + 1);
  EXPECT_TRUE(h.player->TakeChangeLogReload());
  EXPECT_FALSE(h.player->TakeChangeLogReload());
  EXPECT_EQ(h.player->GetPlayerState(), PlayerState::Stopped);
  EXPECT_EQ(observer.Count(GuiItem::PlaybackStopped), 1u);
  // 3600 lies in the new cut: the player is sent to its end.
  EXPECT_EQ(h.player->seeks.back(), 3600u);
  EXPECT_EQ(h.player->doSeeks, std::vector<unsigned>{4000});
  EXPECT_THROW(h.player->LoadNewChangeLog({}), std::bad_function_call);
}

}  // namespace
}  // namespace qarn::player_test
