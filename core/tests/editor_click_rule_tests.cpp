// The click rule the editor applies when it is made over a loaded or switched change
// log: a click edit must lie inside its song and give at least one MIDI clock per click
// in each meter it spans (the show builder's rule); the others are changed or removed
// and reported.
#include <gtest/gtest.h>

#include "core/active_change_log.h"
#include "core/editor.h"
#include "core/show_data.h"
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

}  // namespace
