// The click rule the editor applies when it is made over a loaded or switched change
// log: a click edit must lie inside its song and give at least one MIDI clock per click
// in each meter it spans (the show builder's rule); the others are changed or removed
// and reported.
#include <gtest/gtest.h>

#include "core/active_change_log.h"
#include "core/editor.h"
#include "core/show_data.h"
#include "core/song_data.h"
#include "core/timeline_items.h"
#include "core/testing/builders.h"

namespace {

using qarn::core::test::BuildShow;

// One song of eight 4/4 bars at 480 ticks per quarter: 15,360 ticks long.
TEST(EditorClickRuleTest, ClicksOutsideTheSongOrWithoutAClockAreChangedOrRemovedAndReported) {
  const qarn_midi::ShowData show = BuildShow(1);
  ASSERT_EQ(show.GetSongs().find("1")->second->GetTimeline().GetSongLength(), 15360u);
  auto log = std::make_shared<CL::ChangeLog>(qarn::core::test::BuildChangeLog(show, false));
  CL::SongLog& song = log->GetSongLog("1");
  song.GetClicks().clear();
  const struct {
    CL::Click click;
    bool kept;
    uint32_t endAfter;
    const char* reason;  // a part of the reported reason; null when not reported
  } cases[] = {
      {CL::Click(0, 1920, "click.ok", 8), true, 1920, nullptr},
      {CL::Click(1920, 3840, "click.none", 0), false, 0, "no MIDI clocks per click"},
      {CL::Click(3840, 20000, "click.long", 8), true, 15360, "ends with the song"},
      {CL::Click(16000, 17000, "click.after", 8), false, 0, "after the end of the song"},
      {CL::Click(7680, 9600, "click.fine", 2), true, 9600, nullptr},
  };
  for (const auto& c : cases) {
    song.GetClicks().push_back(c.click);
  }
  SetActiveChangeLog(log);
  CL::Editor editor(show);

  const auto modified = editor.GetModifiedClickEdits();
  ASSERT_EQ(modified.size(), 1u);
  const auto& reported = modified.at("1");
  std::vector<std::string> keptIds;
  for (const CL::Click& click : ActiveChangeLogShared().Get().GetSongLog("1").GetClicks()) {
    keptIds.push_back(click.EventId());
  }
  size_t next = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.click.EventId());
    const bool isKept = std::find(keptIds.begin(), keptIds.end(), c.click.EventId()) != keptIds.end();
    EXPECT_EQ(isKept, c.kept);
    if (c.reason != nullptr) {
      ASSERT_LT(next, reported.size());
      EXPECT_EQ(reported[next].click.EventId(), c.click.EventId());
      EXPECT_EQ(reported[next].click.end(), c.click.end()) << "the click as it was";
      EXPECT_NE(reported[next].reason.find(c.reason), std::string::npos) << reported[next].reason;
      ++next;
    }
  }
  EXPECT_EQ(next, reported.size());
  EXPECT_EQ(ActiveChangeLogShared().Get().GetSongLog("1").GetClicks()[1].end(), 15360u);

  // What conforms stays: the next editor over the same log reports nothing.
  CL::Editor again(show);
  EXPECT_TRUE(again.GetModifiedClickEdits().empty());
}

// A click edit that would leave the song without a whole MIDI clock per click is
// refused as it is made, added or changed, and leaves the log as it was: the player
// could not load the song with it. Here the meter counts 32 notated 32nd notes to the
// quarter note, so a click of one 32nd note has no clock and one of two has one.
TEST(EditorClickRuleTest, AClickEditWithoutAClockIsRefusedAndChangesNothing) {
  const qarn_midi::ShowData built = BuildShow(1);
  qarn_midi::ShowData show;
  for (const auto& [number, song] : built.GetSongs()) {
    qarn_midi::SongData copy(*song);
    for (TL::Meter& meter : copy.GetTimeline().GetMeters())
      meter.notated_32_per_quarter = 32;
    show.AddSong(std::move(copy));
  }
  auto log = std::make_shared<CL::ChangeLog>(qarn::core::test::BuildChangeLog(show, false));
  log->GetSongLog("1").GetClicks().clear();
  SetActiveChangeLog(log);
  CL::Editor editor(show);
  editor.SelectSongLogForEditing("1");
  const auto clicks = [] { return ActiveChangeLogShared().Get().GetSongLog("1").GetClicks().elements(); };

  EXPECT_THROW(editor.AddEvent(CL::Click(1920, 7680, "click.fine", 1)), CL::EditorError);
  EXPECT_TRUE(clicks().empty());
  EXPECT_FALSE(editor.CanUndo());
  editor.AddEvent(CL::Click(1920, 7680, "click.coarse", 2));
  ASSERT_EQ(clicks().size(), 1u);
  const CL::Click added = clicks().front();
  try {
    editor.EditEventIntValue(added, 1);
    ADD_FAILURE() << "a click of one 32nd note was taken";
  } catch (const CL::EditorError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot be played"), std::string::npos) << error.what();
  }
  EXPECT_EQ(clicks().front().int_value(), 2);
  EXPECT_EQ(editor.GetUndoHistory().size(), 1u);

  // An edit taken back whole leaves nothing to redo.
  const uint64_t steps = editor.GetRecordedStepCount();
  editor.EditEventStartEndValues(added, 0, 3840);
  EXPECT_EQ(editor.GetRecordedStepCount(), steps + 1);
  editor.TakeBackLastStep();
  EXPECT_EQ(clicks().front().start(), 1920u);
  EXPECT_FALSE(editor.CanRedo());
  EXPECT_EQ(editor.GetUndoHistory().size(), 1u);
  SetActiveChangeLog(nullptr);
}

}  // namespace
