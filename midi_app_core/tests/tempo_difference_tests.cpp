// The tempo difference: what reaches the user interface, and a target of 0.

#include <gtest/gtest.h>

#include <vector>

#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "midi_app_core/tempo_difference.h"
#include "testing/recording_gui_observer.h"

namespace {

using notify::GuiItem;

// The cast drops any fraction, so the expectations below compare whole numbers only.
std::vector<int> ValuesOf(const qarn::test::RecordingGuiObserver& gui, GuiItem item) {
  std::vector<int> values;
  for (const auto& notification : gui.Of(item))
    values.push_back(static_cast<int>(notification.value));
  return values;
}

// The cases sit around the half: 201 against 200 is +0.5 % and gives 1, 79.6 against 80 is -0.5 %
// and gives -1, while 100.4 against 100 is +0.4 % and gives 0.
TEST(TempoDifferenceTest, ReportsTheDifferenceInWholePercentRoundedHalfAwayFromZero) {
  struct Case {
    double target;
    double actual;
    int percent;
  };
  for (const Case& c : {Case{120, 126, 5}, Case{120, 114, -5}, Case{200, 201, 1}, Case{200, 199, -1},
                        Case{100, 100.4, 0}, Case{80, 79.6, -1}}) {
    SCOPED_TRACE(c.actual);
    TempoDifference tempo;
    tempo.SetTargetBpm(c.target);
    // The observer is made after the target is set, so the list of items compared below holds only
    // what SetActualBpm causes.
    qarn::test::RecordingGuiObserver gui;
    tempo.SetActualBpm(c.actual);
    // The difference, the actual tempo, and the difference again.
    EXPECT_EQ(gui.Items(), (std::vector<GuiItem>{GuiItem::StatusTempoDifference, GuiItem::StatusActualTempo,
                                                 GuiItem::StatusTempoDifference}));
    EXPECT_EQ(ValuesOf(gui, GuiItem::StatusTempoDifference), (std::vector<int>{c.percent, c.percent}));
  }
}

// A percentage of a zero target would divide by zero. Both tempi must still arrive, and the
// difference must be absent rather than sent as 0.
TEST(TempoDifferenceTest, ATargetOfZeroSendsTheTempiButNoDifference) {
  TempoDifference tempo;
  qarn::test::RecordingGuiObserver gui;
  tempo.SetTargetBpm(0.0);
  tempo.SetActualBpm(90.0);
  EXPECT_EQ(ValuesOf(gui, GuiItem::StatusTargetTempo), std::vector<int>{0});
  EXPECT_EQ(ValuesOf(gui, GuiItem::StatusActualTempo), std::vector<int>{90});
  EXPECT_TRUE(gui.Of(GuiItem::StatusTempoDifference).empty());
}

TEST(TempoDifferenceTest, FollowsTheTargetTempoOnTheBusUntilDestroyed) {
  qarn::test::RecordingGuiObserver gui;
  {
    // The inner block ends the object's life while the observer lives on, so the second
    // notification tests that nothing listens any more.
    TempoDifference tempo;
    double bpm = 100.4;
    notify::callbackDispatcher.Notify(notify::names::reportTargetTempo, bpm);
    // The getter keeps the exact 100.4, while the interface is expected to receive 100.
    EXPECT_EQ(tempo.GetTargetBpm(), 100.4);
  }
  double later = 90.0;
  notify::callbackDispatcher.Notify(notify::names::reportTargetTempo, later);
  // A single value proves the point: had the destroyed object still been subscribed, 90 would
  // follow the 100.
  EXPECT_EQ(ValuesOf(gui, GuiItem::StatusTargetTempo), std::vector<int>{100});
}

}  // namespace
