// The main window's keyboard on the demo show, in-process: Qt Test key events on the
// real window of the real launcher and main controller (virtual MIDI, offscreen).
// Previous Bar and Next Bar while stopped, paused and playing; Select All and the range
// tools opened on it; and the keyboard back on the main window once a tool closes.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <QColor>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/current_show_record.h"
#include "app/shell/tests/walk_fixture.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/bars_beats_event_sequence.h"
#include "app/timeline/edit_model.h"
#include "core/editor.h"
#include "core/events.h"
#include "player_core/gui_update.h"

namespace qarn::qt {
namespace {

using test::Spin;

class EditKeysWalk : public test::WalkFixture {
 protected:
  EditKeysWalk() {
    test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
    // The demo's effects, for the effect cue tools.
    std::filesystem::copy(QARN_DEMO_EFFECTS, m_system.Effects(), std::filesystem::copy_options::recursive);
  }

  bool Start() {
    return Launch(std::make_unique<VeloraPlayerFactory>(), [&] { return Shown("measureText") == "0001"; });
  }
  // The tick a bar text names in the current song.
  uint32_t BarTick(const std::string& bar) {
    for (const TL::BarsBeats& item : Player().GetBarsBeats(Player().GetCurrentSongNumber(), false)) {
      if (item.bar_number() == bar)
        return item.tick;
    }
    ADD_FAILURE() << "no bar " << bar;
    return 0;
  }
  int Rows() { return ListModel()->rowCount(); }
  int MarkerRows() { return ListModel("markerListControl")->rowCount(); }
  QObject* Timeline() { return Window()->property("timelineControl").value<QObject*>(); }
  // The current song's ticks per view unit: a quarter note is 19.2 units at every resolution.
  double TicksPerUnit() { return Timeline()->property("ticksPerUnit").toDouble(); }
  // The scene point `dx` pixels right of a tick on the timeline's strip, at its lowest
  // row, where no item lies over it.
  QPoint StripPoint(uint32_t tick, int dx = 0) {
    QQuickItem* strip = Named("timelineStrip");
    EXPECT_NE(strip, nullptr);
    const double scale = Timeline()->property("viewScale").toDouble();
    const double padding = Timeline()->property("paddingBeforeTimelineStart").toDouble();
    return strip->mapToScene(QPointF(padding + tick / TicksPerUnit() * scale + dx, strip->height() - 4)).toPoint();
  }
  // Presses at `from`, moves the pointer in steps and lets go at `to`, as a hand does.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(Window(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step)
      QTest::mouseMove(Window(), from + (to - from) * step / 10);
    QTest::mouseRelease(Window(), Qt::LeftButton, {}, to);
  }
  // The keyboard on a tool window, as a click on it gives it (a window counts as active
  // while its transient parent has the keyboard: that is no wait).
  bool KeyboardOn(QQuickWindow* window) {
    window->requestActivate();
    return Spin([&] { return QGuiApplication::focusWindow() == window; });
  }
  // The name of the item with a window's keyboard: its own object name or its nearest
  // named ancestor's.
  static std::string FocusedName(QQuickWindow* window) {
    for (QQuickItem* item = window->activeFocusItem(); item != nullptr; item = item->parentItem()) {
      if (!item->objectName().isEmpty())
        return item->objectName().toStdString();
    }
    return "nothing";
  }
  // The control of a named item that takes the Tab focus (a graphic button's inner button).
  static QQuickItem* TabStop(QQuickItem* item) {
    if (item == nullptr || item->activeFocusOnTab())
      return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* stop = TabStop(child))
        return stop;
    }
    return nullptr;
  }
  // Opens the cut tool on the edit range, as its button does; its range, closed again.
  QString CutRange() {
    if (!QMetaObject::invokeMethod(Panel(), "cutButtonPressed"))
      return "no cut button";
    EditToolController* tool = Main()->editTool('B');
    if (tool == nullptr)
      return "no cut tool";
    const QString range = Range(tool);
    QMetaObject::invokeMethod(tool->qmlObject(), "close");
    Spin([&] { return Main()->editTool('B') == nullptr; });
    return range;
  }
};

// Next Bar and Previous Bar one bar at a time, stopped and paused, on a show of 120
// ticks a quarter (a 4/4 bar is 480 ticks): inside a bar, past two quarter notes after
// its downbeat, Previous Bar goes to that downbeat and then one bar back at each press,
// never two. Song "1" is 40 bars of 4/4.
TEST_F(EditKeysWalk, PreviousBarGoesToTheBarsDownbeatThenOneBarBackStoppedAndPaused) {
  // The own-show walk's show, as other sequencers write it, made the current show.
  const std::filesystem::path data = m_home.dir().path() / "velora";
  std::filesystem::copy(QARN_REAL_SHAPE_SHOW, data / "night_ferry", std::filesystem::copy_options::recursive);
  CurrentShowRecord{"night_ferry", "Night Ferry", "Riverside Players", ""}.Save(data.string());
  ASSERT_TRUE(Start());
  ASSERT_EQ(Player().GetCurrentSongNumber(), "1");
  const auto PreviousBar = [&] { Key(Qt::Key_Comma, Qt::ShiftModifier); };
  const auto NextBar = [&] { Key(Qt::Key_Period, Qt::ShiftModifier); };
  const auto At = [&] { return gui::GetGuiUpdate().GetTickIndex(); };
  ASSERT_EQ(BarTick("36") - BarTick("35"), 480u);

  // Stopped, from beat 3 of bar 35 and a bit: its downbeat, then 34, 33.
  Main()->JumpToBar_("35");
  Player().Seek(BarTick("35") + 300);
  ASSERT_EQ(At(), BarTick("35") + 300);
  for (const char* bar : {"35", "34", "33"}) {
    PreviousBar();
    EXPECT_EQ(At(), BarTick(bar)) << bar;
  }
  NextBar();
  EXPECT_EQ(At(), BarTick("34"));
  EXPECT_TRUE(Spin([&] { return Shown("measureText") == "0034"; })) << Shown("measureText").toStdString();
  // Just after a downbeat (under two quarter notes): the bar before.
  Player().Seek(BarTick("30") + 100);
  PreviousBar();
  EXPECT_EQ(At(), BarTick("29"));

  // Paused, then put inside bar 24 as a click on the timeline would.
  Main()->JumpToBar_("20");
  Main()->Play_();
  ASSERT_TRUE(Spin([&] { return At() > BarTick("20"); }));
  Main()->PauseToggleSlot_();
  ASSERT_TRUE(Spin([&] { return Player().GetIsPaused(); }));
  Player().Seek(BarTick("24") + 250);
  ASSERT_TRUE(Player().GetIsPaused());
  for (const char* bar : {"24", "23", "22"}) {
    PreviousBar();
    EXPECT_EQ(At(), BarTick(bar)) << bar;
  }
  NextBar();
  EXPECT_EQ(At(), BarTick("23"));
  Main()->Stop_();
}

// Playing on the demo show: a press just after the downbeat goes to the bar before, one
// bar only. Stopped at bar 13, after the cut of bars 11 and 12, it goes back over the
// cut to bar 10, the bar played before, as Next Bar from 10 goes on to 13.
TEST_F(EditKeysWalk, PreviousBarWhilePlayingGoesOneBarBack) {
  ASSERT_TRUE(Start());
  const auto PreviousBar = [&] { Key(Qt::Key_Comma, Qt::ShiftModifier); };
  const auto At = [&] { return gui::GetGuiUpdate().GetTickIndex(); };
  Main()->JumpToBar_("13");
  ASSERT_EQ(At(), BarTick("13"));
  PreviousBar();
  EXPECT_EQ(At(), BarTick("10"));
  EXPECT_TRUE(Spin([&] { return Shown("measureText") == "0010"; })) << Shown("measureText").toStdString();
  Key(Qt::Key_Period, Qt::ShiftModifier);
  EXPECT_EQ(At(), BarTick("13"));
  Main()->JumpToBar_("16");
  Main()->Play_();
  ASSERT_TRUE(Spin([&] { return Player().GetIsPlaying(); }));
  PreviousBar();
  const unsigned landed = At();
  EXPECT_GE(landed, BarTick("15"));
  EXPECT_LT(landed, BarTick("16"));
  Main()->Stop_();
}

// Ctrl+A selects song "1" whole on the timeline, and a range tool opened on it runs to the
// song's end: its last bar is 3/4, and the end (tick 26880) is shown as 17:1.
TEST_F(EditKeysWalk, SelectAllSelectsTheWholeSongAndARangeToolRunsToItsEnd) {
  ASSERT_TRUE(Start());
  const uint32_t end = Player().GetSongLength("1");
  ASSERT_EQ(end, 26880u);
  Key(Qt::Key_A, Qt::ControlModifier);
  QObject* timeline = Window()->property("timelineControl").value<QObject*>();
  EXPECT_TRUE(timeline->property("selectionActive").toBool());
  EXPECT_EQ(timeline->property("selectionStart").toInt(), 0);
  EXPECT_EQ(timeline->property("selectionEnd").toInt(), static_cast<int>(end / TicksPerUnit()));

  const int rows = Rows();
  ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), "tempoButtonPressed"));
  EditToolController* tool = Main()->editTool('D');
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(Range(tool), "1:1-17:1");
  QMetaObject::invokeMethod(tool->qmlObject(), "accept");
  ASSERT_EQ(Rows(), rows + 1);
  // The list names the end as the tool did.
  bool listed = false;
  for (int row = 0; row < Rows(); ++row)
    listed = listed || Cell(row, "in") + "-" + Cell(row, "out") + " " + Cell(row, "type") == "1:1-17:1 TempoScale";
  EXPECT_TRUE(listed);
  bool saved = false;
  for (const auto& e : Player().GetChangeLogPanelEvents())
    saved = saved || (e->code() == 'D' && e->start() == 0 && e->end() == end);
  EXPECT_TRUE(saved);

  // The tool's own Select All, in a window opened at the playhead.
  Key(Qt::Key_A, Qt::ControlModifier);
  timeline->setProperty("selectionActive", false);
  ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), "transposeButtonPressed"));
  tool = Main()->editTool('C');
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(Range(tool), "1:1-1:1");
  QMetaObject::invokeMethod(tool->child("barAndBeatPanel"), "selectAll");
  EXPECT_EQ(Range(tool), "1:1-17:1");
  QMetaObject::invokeMethod(tool->qmlObject(), "close");
}

// A whole-song selection is seen on the timeline, not only as its faint band: Ctrl+A
// changes the strip's picture clearly (well beyond the band's own faint tint) at both of
// its ends, the song's start and its end, and Escape clears it, giving the picture back.
TEST_F(EditKeysWalk, ASelectionIsSeenOnTheTimelineAtBothEndsAndEscapeClearsIt) {
  ASSERT_TRUE(Start());
  QQuickItem* strip = Named("timelineFlickable");
  ASSERT_NE(strip, nullptr);
  const QRect area = strip->mapRectToScene(strip->boundingRect()).toAlignedRect();
  // Pixels of the strip whose colour differs from the first picture's by more than the
  // band's tint does, in all and in the columns `x` to `x` + 2 (scene).
  const auto Differing = [&](const QImage& a, const QImage& b, int from = 0, int to = 1 << 20) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = std::max(area.left(), from); x <= std::min(area.right(), to); ++x) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        count += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60;
      }
    }
    return count;
  };
  const QImage none = Window()->grabWindow();
  Key(Qt::Key_A, Qt::ControlModifier);
  QObject* timeline = Timeline();
  ASSERT_TRUE(timeline->property("selectionActive").toBool());
  const QImage all = Window()->grabWindow();
  EXPECT_GT(Differing(none, all), 400) << "the whole-song selection is not seen";
  // Each end is marked in the view, on its own side of the selection.
  const double scale = timeline->property("viewScale").toDouble();
  const QPointF origin = Named("barsRegion")->mapToScene(QPointF(0, 0));
  const int start = static_cast<int>(origin.x());
  const int end = static_cast<int>(origin.x() + timeline->property("selectionEnd").toInt() * scale);
  ASSERT_LT(end, area.right()) << "the song's end is not in the view";
  EXPECT_GT(Differing(none, all, start, start + 3), area.height()) << "the selection's start is not marked";
  EXPECT_GT(Differing(none, all, end - 4, end - 1), area.height()) << "the selection's end is not marked";

  Key(Qt::Key_Escape);
  EXPECT_FALSE(timeline->property("selectionActive").toBool());
  EXPECT_LT(Differing(none, Window()->grabWindow()), 20) << "the cleared selection is still seen";
}

// A range dragged on the timeline from a few pixels to either side of bar 5's line to
// as far from bar 7's: each end goes to the nearest bar or beat the bar row draws. With
// beats 15 pixels wide it draws no beat, so the cut tool opens on 5:1-7:1 even where a
// beat lies nearer; with beats 30 pixels wide, ends nearer a beat go to that beat.
TEST_F(EditKeysWalk, ADraggedRangeEndsOnTheNearestBarOrBeat) {
  ASSERT_TRUE(Start());
  const uint32_t bar5 = BarTick("5");
  const uint32_t bar7 = BarTick("7");
  const uint32_t beat = BarTick("2") / 4;  // 4/4 at the start of song "1"
  ASSERT_EQ(BarTick("6") - bar5, 4 * beat);
  QQuickItem* strip = Named("timelineStrip");
  ASSERT_NE(strip, nullptr);
  struct Case {
    double beatPixels;
    int fromDx, toDx;
    const char* range;
  };
  for (const Case& c : {Case{15, 4, 4, "5:1-7:1"}, Case{15, -4, -4, "5:1-7:1"}, Case{15, 7, -7, "5:1-7:1"},
                        Case{15, -7, 7, "5:1-7:1"}, Case{15, 11, 11, "5:1-7:1"}, Case{15, -11, -11, "5:1-7:1"},
                        Case{30, 8, -8, "5:1-7:1"}, Case{30, 22, 22, "5:2-7:2"}, Case{30, -22, -22, "4:4-6:4"}}) {
    SCOPED_TRACE(testing::Message() << c.fromDx << " px from bar 5, " << c.toDx << " px from bar 7, beats "
                                    << c.beatPixels << " px wide");
    Timeline()->setProperty("viewScale", c.beatPixels * TicksPerUnit() / beat);
    ASSERT_TRUE(Spin([&] { return strip->width() > StripPoint(bar7, 30).x(); }));
    Drag(StripPoint(bar5, c.fromDx), StripPoint(bar7, c.toDx));
    ASSERT_TRUE(Timeline()->property("selectionActive").toBool());
    EXPECT_EQ(CutRange().toStdString(), c.range);
  }
}

// At 120 ticks a quarter, a click edit of sixteenths (30 ticks) over bars 16 to 19 of the
// own-show walk's song "1", at zoom 1 (sixteenths 4.8 pixels apart): a range dragged onto
// two of its beats, either way, opens the cut tool on those beats, though neither starts
// a view unit (6.25 ticks here): 16:5 (tick 7320) and 18:3 (8220) lie inside theirs.
TEST_F(EditKeysWalk, ADraggedRangeOpensOnTheSixteenthsItWasPutOn) {
  const std::filesystem::path data = m_home.dir().path() / "velora";
  std::filesystem::copy(QARN_REAL_SHAPE_SHOW, data / "night_ferry", std::filesystem::copy_options::recursive);
  CurrentShowRecord{"night_ferry", "Night Ferry", "Riverside Players", ""}.Save(data.string());
  ASSERT_TRUE(Start());
  const uint32_t bar16 = BarTick("16");
  const uint32_t bar18 = BarTick("18");
  ASSERT_EQ(BarTick("17") - bar16, 480u);
  Player().GetChangeLogEditor()->AddEvent(CL::Click(bar16, BarTick("19"), "click.1", 2));
  Main()->onEditValueUpdated();
  // The timeline draws the click's beats.
  ASSERT_TRUE(Spin([&] {
    const auto& beats = Main()->editModel()->barsBeats;
    return beats && beats->nearestTick(bar16 + 31) == bar16 + 30;
  }));
  Timeline()->setProperty("viewScale", 1.0);
  // Bar 15 a hundred pixels into the strip.
  Timeline()->setProperty("contentX", 30 + BarTick("15") / TicksPerUnit() - 100);
  QQuickItem* strip = Named("timelineStrip");
  ASSERT_NE(strip, nullptr);
  const uint32_t beat5 = bar16 + 4 * 30, beat3 = bar18 + 2 * 30;
  ASSERT_TRUE(Spin([&] { return Window()->width() > StripPoint(BarTick("19")).x(); }));
  struct Case {
    uint32_t from, to;
    int dx;
    const char* range;
  };
  for (const Case& c :
       {Case{beat5, beat3, 0, "16:5-18:3"}, Case{beat3, beat5, 0, "16:5-18:3"}, Case{beat5, beat3, 1, "16:5-18:3"},
        Case{beat3, beat5, -1, "16:5-18:3"}, Case{bar16, bar18, 1, "16:1-18:1"}, Case{bar18, bar16, -1, "16:1-18:1"}}) {
    SCOPED_TRACE(testing::Message() << "from tick " << c.from << " to " << c.to << ", " << c.dx << " px");
    Drag(StripPoint(c.from, c.dx), StripPoint(c.to, c.dx));
    ASSERT_TRUE(Timeline()->property("selectionActive").toBool());
    EXPECT_EQ(CutRange().toStdString(), c.range);
  }
}

// A jump to a bar leaves no range selected, as a click on the timeline does: the next
// tool opens where the playhead landed, not on the range chosen before.
TEST_F(EditKeysWalk, AJumpToABarClearsTheSelectionAndTheNextToolOpensThere) {
  ASSERT_TRUE(Start());
  Key(Qt::Key_A, Qt::ControlModifier);
  ASSERT_TRUE(Timeline()->property("selectionActive").toBool());
  JumpTo("5");
  ASSERT_TRUE(Spin([&] { return Shown("measureText") == "0005"; })) << Shown("measureText").toStdString();
  EXPECT_FALSE(Timeline()->property("selectionActive").toBool());
  ASSERT_TRUE(Spin([&] { return CutRange() == "5:1-5:1"; })) << CutRange().toStdString();
  // A bar the song lacks moves nothing and keeps a selection.
  Key(Qt::Key_A, Qt::ControlModifier);
  Main()->JumpToBar_("999");
  EXPECT_TRUE(Timeline()->property("selectionActive").toBool());
}

// An edit undone, and a song's attacca state cycled through all three back to where it
// was, leave the log as it was saved: Save is off and quitting asks nothing.
TEST_F(EditKeysWalk, AnEditUndoneAndAnAttaccaCycledBackLeaveNothingUnsaved) {
  ASSERT_TRUE(Start());
  QObject* bar = Panel()->property("editBarControl").value<QObject*>();
  QObject* save = bar->property("saveControl").value<QObject*>();
  ASSERT_NE(save, nullptr);
  ASSERT_FALSE(Main()->hasUnsavedChanges());
  ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), "markerButtonPressed"));
  EditToolController* tool = Main()->editTool('E');
  ASSERT_NE(tool, nullptr);
  tool->qmlObject()->setProperty("strValue", "Lift");
  QMetaObject::invokeMethod(tool->qmlObject(), "accept");
  ASSERT_TRUE(Spin([&] { return MarkerRows() > 0 && Main()->hasUnsavedChanges(); }));
  EXPECT_TRUE(save->property("enabled").toBool());
  const int markers = MarkerRows();
  ASSERT_TRUE(QMetaObject::invokeMethod(bar, "undoButton"));
  ASSERT_TRUE(Spin([&] { return MarkerRows() == markers - 1; }));
  EXPECT_FALSE(Main()->hasUnsavedChanges());
  EXPECT_FALSE(save->property("enabled").toBool());

  QObject* songs = Panel()->property("songListControl").value<QObject*>();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(QMetaObject::invokeMethod(songs, "attaccaStateChanged", Q_ARG(QString, QStringLiteral("2"))));
    EXPECT_EQ(Main()->hasUnsavedChanges(), i < 3);
    EXPECT_EQ(save->property("enabled").toBool(), i < 3);
  }
}

// OK on an empty range or a nameless marker keeps the window open with the reason and
// saves nothing.
TEST_F(EditKeysWalk, AnEmptyRangeOrANamelessMarkerIsRefusedAndNothingIsSaved) {
  ASSERT_TRUE(Start());
  const int events = Rows();
  const int markers = MarkerRows();
  struct Case {
    const char* button;
    unsigned char code;
    const char* reason;
  };
  for (const Case& c : {Case{"vampButtonPressed", '@', EditToolController::kEmptyRange},
                        Case{"clickButtonPressed", 'L', EditToolController::kEmptyRange},
                        Case{"markerButtonPressed", 'E', "Enter a name for the marker."}}) {
    SCOPED_TRACE(c.button);
    // No selection: the tool opens at the playhead, as both ends of a range.
    ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), c.button));
    EditToolController* tool = Main()->editTool(c.code);
    ASSERT_NE(tool, nullptr);
    if (c.code == 'E')
      tool->qmlObject()->setProperty("strValue", "   ");
    QMetaObject::invokeMethod(tool->qmlObject(), "accept");
    QCoreApplication::processEvents();
    ASSERT_EQ(Main()->editTool(c.code), tool);
    EXPECT_TRUE(tool->qmlObject()->property("visible").toBool());
    QQuickItem* reason = Named(qobject_cast<QQuickWindow*>(tool->qmlObject()), "refusalText");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->property("text").toString(), c.reason);
    QMetaObject::invokeMethod(tool->qmlObject(), "close");
  }
  EXPECT_EQ(Rows(), events);
  EXPECT_EQ(MarkerRows(), markers);
  EXPECT_FALSE(Main()->hasUnsavedChanges());
}

// Right after OK or Cancel in any tool window, the main window has the keyboard: its
// first Ctrl+Z undoes.
TEST_F(EditKeysWalk, TheKeyboardIsBackOnTheMainWindowWhenAToolCloses) {
  ASSERT_TRUE(Start());
  // Cancel.
  ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), "cutButtonPressed"));
  auto* cutWindow = qobject_cast<QQuickWindow*>(Main()->editTool('B')->qmlObject());
  cutWindow->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(cutWindow));
  QQuickItem* cancel = Named(cutWindow, "cancelButton");
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cutWindow, Qt::LeftButton, Qt::NoModifier,
                    cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
  ASSERT_TRUE(Spin([&] { return Main()->editTool('B') == nullptr; }));
  EXPECT_EQ(QGuiApplication::focusWindow(), Window());

  struct Case {
    const char* button;
    unsigned char code;
  };
  for (const Case& c : {Case{"ambientSFXButtonPressed", 'R'}, Case{"primarySFXButtonPressed", 'Q'},
                        Case{"repeatButtonPressed", 'A'}, Case{"caesuraButtonPressed", 'N'},
                        Case{"markerButtonPressed", 'E'}}) {
    SCOPED_TRACE(c.button);
    // A range of two bars from bar 3 (after the vamp), for the tools that take one.
    Main()->JumpToBar_("3");
    QMetaObject::invokeMethod(Window(), "setSelectionStart", Q_ARG(QVariant, BarTick("3")));
    QMetaObject::invokeMethod(Window(), "setSelectionEnd", Q_ARG(QVariant, BarTick("5")));
    const int rows = Rows() + MarkerRows();
    ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), c.button));
    EditToolController* tool = Main()->editTool(c.code);
    ASSERT_NE(tool, nullptr);
    auto* toolWindow = qobject_cast<QQuickWindow*>(tool->qmlObject());
    toolWindow->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(toolWindow));
    if (c.code == 'E')
      toolWindow->setProperty("strValue", "Bridge");
    if (c.code == 'R' || c.code == 'Q')
      toolWindow->setProperty("name", "Walk cue");  // an effect cue without a name is refused
    QMetaObject::invokeMethod(toolWindow, "accept");
    ASSERT_TRUE(Spin([&] { return Rows() + MarkerRows() == rows + 1; }));
    // The closing is handled once the event loop turns; no click on the main window.
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::focusWindow(), Window());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Rows() + MarkerRows(), rows);
  }
}

// Return and the keypad's Enter in any field of a tool window press its OK, wherever the
// keyboard is: a typed count or percent, the marker's name, a bar or beat box; Escape
// leaves without an edit. Keys as a user types them, on the tool window with the keyboard.
TEST_F(EditKeysWalk, ReturnOrEnterInAnyFieldOfAToolTakesItsValuesAndEscapeLeaves) {
  ASSERT_TRUE(Start());
  struct Case {
    const char* button;
    unsigned char code;
    const char* field;  // the box or field the keyboard is in
    const char* typed;  // what is typed there first, if anything
    Qt::Key key;
  };
  const Case cases[] = {
      {"repeatButtonPressed", 'A', "valueInput", "3", Qt::Key_Return},
      {"vampButtonPressed", '@', "valueInput", "2", Qt::Key_Return},
      {"tempoButtonPressed", 'D', "valueInput", "95", Qt::Key_Return},
      {"transposeButtonPressed", 'C', "valueInput", "2", Qt::Key_Enter},
      {"markerButtonPressed", 'E', "markerInput", "Bridge", Qt::Key_Return},
      {"cutButtonPressed", 'B', "inBarInput", nullptr, Qt::Key_Return},
      {"caesuraButtonPressed", 'N', "inBeatInput", nullptr, Qt::Key_Enter},
      {"skipButtonPressed", 'M', "outBeatInput", nullptr, Qt::Key_Return},
      {"repeatButtonPressed", 'A', "valueInput", "4", Qt::Key_Escape},
      {"markerButtonPressed", 'E', "inBarInput", nullptr, Qt::Key_Escape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.field + " key " + std::to_string(c.key));
    // A range of two bars after the vamp, clear of the demo's edits.
    Main()->JumpToBar_("3");
    QMetaObject::invokeMethod(Window(), "setSelectionStart", Q_ARG(QVariant, BarTick("3")));
    QMetaObject::invokeMethod(Window(), "setSelectionEnd", Q_ARG(QVariant, BarTick("5")));
    const int rows = Rows() + MarkerRows();
    ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), c.button));
    EditToolController* tool = Main()->editTool(c.code);
    ASSERT_NE(tool, nullptr);
    auto* toolWindow = qobject_cast<QQuickWindow*>(tool->qmlObject());
    ASSERT_TRUE(KeyboardOn(toolWindow));
    QQuickItem* box = Named(toolWindow, c.field);
    ASSERT_NE(box, nullptr);
    // The item that takes the keys: a spin box's field, a box's drop-down, a text field.
    for (const char* inner : {"field", "field", "comboControl"}) {
      if (auto* item = box->property(inner).value<QQuickItem*>())
        box = item;
    }
    box->forceActiveFocus();
    ASSERT_TRUE(box->hasActiveFocus());
    if (c.typed != nullptr) {
      QTest::keyClick(toolWindow, Qt::Key_A, Qt::ControlModifier);
      for (const char* typed = c.typed; *typed != '\0'; ++typed)
        QTest::keyClick(toolWindow, *typed);
    }
    QTest::keyClick(toolWindow, c.key);
    ASSERT_TRUE(Spin([&] { return Main()->editTool(c.code) == nullptr; })) << "the tool window stays open";
    if (c.key == Qt::Key_Escape) {
      EXPECT_EQ(Rows() + MarkerRows(), rows);
      continue;
    }
    ASSERT_TRUE(Spin([&] { return Rows() + MarkerRows() == rows + 1; }));
    Activate();
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(Spin([&] { return Rows() + MarkerRows() == rows; }));
  }
}

// Tab goes along the bar and beat boxes as they read, In Bar, In Beat, Out Bar, Out Beat,
// and Shift+Tab back; in a window of one position, from the beat box on to what follows.
TEST_F(EditKeysWalk, TabGoesAlongTheRowsOfTheBarAndBeatBoxes) {
  ASSERT_TRUE(Start());
  for (const char* button : {"repeatButtonPressed", "caesuraButtonPressed"}) {
    SCOPED_TRACE(button);
    const unsigned char code = std::string(button) == "repeatButtonPressed" ? 'A' : 'N';
    ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), button));
    EditToolController* tool = Main()->editTool(code);
    ASSERT_NE(tool, nullptr);
    auto* toolWindow = qobject_cast<QQuickWindow*>(tool->qmlObject());
    ASSERT_TRUE(KeyboardOn(toolWindow));
    const auto box = [&](const char* name) {
      QQuickItem* item = Named(toolWindow, name);
      return item != nullptr ? item->property("comboControl").value<QQuickItem*>() : nullptr;
    };
    const auto focused = [&]() -> std::string {
      QQuickItem* item = toolWindow->activeFocusItem();
      for (; item != nullptr; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
          return item->objectName().toStdString();
      }
      return "nothing";
    };
    box("inBarInput")->forceActiveFocus();
    const std::vector<std::string> order = code == 'A'
                                               ? std::vector<std::string>{"inBeatInput", "outBarInput", "outBeatInput"}
                                               : std::vector<std::string>{"inBeatInput", "inShiftSlider"};
    for (const std::string& next : order) {
      QTest::keyClick(toolWindow, Qt::Key_Tab);
      EXPECT_EQ(focused(), next);
    }
    if (code == 'A') {
      for (const char* back : {"outBarInput", "inBeatInput", "inBarInput"}) {
        QTest::keyClick(toolWindow, Qt::Key_Backtab);
        EXPECT_EQ(focused(), back);
      }
    }
    QMetaObject::invokeMethod(toolWindow, "close");
    ASSERT_TRUE(Spin([&] { return Main()->editTool(code) == nullptr; }));
    Activate();
  }
}

// A tool window opened from the keyboard starts with its first field, the In Bar box, in
// focus; the box's Down steps to the next bar; on closing, the focus goes back to the
// button that opened the tool, so that the next Tab goes on from there.
TEST_F(EditKeysWalk, AToolStartsInItsFirstFieldAndGivesTheFocusBackToItsButton) {
  ASSERT_TRUE(Start());
  for (const char* name : {"vampButton", "repeatButton"}) {
    SCOPED_TRACE(name);
    QQuickItem* button = TabStop(Named(name));
    ASSERT_NE(button, nullptr);
    button->forceActiveFocus(Qt::TabFocusReason);
    Key(Qt::Key_Return);
    const unsigned char code = std::string(name) == "vampButton" ? '@' : 'A';
    EditToolController* tool = Main()->editTool(code);
    ASSERT_NE(tool, nullptr) << "Return on the focused button opened no tool";
    auto* toolWindow = qobject_cast<QQuickWindow*>(tool->qmlObject());
    ASSERT_TRUE(KeyboardOn(toolWindow));
    EXPECT_EQ(FocusedName(toolWindow), "inBarInput");
    // A closed box steps to the next entry with Down, and back with Up.
    const QString bar = tool->child("inBarInput")->property("displayText").toString();
    QTest::keyClick(toolWindow, Qt::Key_Down);
    const QString next = tool->child("inBarInput")->property("displayText").toString();
    EXPECT_NE(next, bar) << "Down on the closed In Bar box left it on " << bar.toStdString();
    QTest::keyClick(toolWindow, Qt::Key_Up);
    EXPECT_EQ(tool->child("inBarInput")->property("displayText").toString(), bar);
    QTest::keyClick(toolWindow, Qt::Key_Escape);
    ASSERT_TRUE(Spin([&] { return Main()->editTool(code) == nullptr; }));
    ASSERT_TRUE(Spin([&] { return QGuiApplication::focusWindow() == Window(); }));
    EXPECT_TRUE(Spin([&] { return Window()->activeFocusItem() == button; }))
        << "the focus went to " << FocusedName(Window());
  }
}

// OK on an edit opened from a list with Return gives the keyboard back to that list,
// with the edited row still chosen: Down goes on to the next row. Untouched, with a new
// repeat count, and a marker renamed.
TEST_F(EditKeysWalk, OkOnAnEditOpenedFromAListGivesTheKeyboardBackToItsRow) {
  ASSERT_TRUE(Start());
  struct Case {
    const char* list;   // the list's view
    int row;            // the row edited: the event list's repeat, the marker list's first
    unsigned char code;
    const char* change; // what is changed in the tool: "" for nothing
  };
  for (const Case& c : {Case{"eventList", 1, 'A', ""}, Case{"eventList", 1, 'A', "count"},
                        Case{"markerList", 0, 'E', "name"}}) {
    SCOPED_TRACE(std::string(c.list) + " " + c.change);
    if (std::string(c.list) == "markerList")
      Click(Window(), Named("markerTab"));
    // The list view itself (its panel bears the same name).
    QQuickItem* list = test::FindItem(Window()->contentItem(), [&](QQuickItem* i) {
      return i->objectName() == c.list && i->activeFocusOnTab();
    });
    ASSERT_NE(list, nullptr);
    list->forceActiveFocus(Qt::TabFocusReason);
    list->setProperty("currentIndex", -1);
    for (int i = 0; i <= c.row; ++i)
      Key(Qt::Key_Down);
    ASSERT_EQ(list->property("currentIndex").toInt(), c.row);
    Key(Qt::Key_Return);
    EditToolController* tool = Main()->editTool(c.code);
    ASSERT_NE(tool, nullptr) << "Return on the row opened no tool";
    auto* toolWindow = qobject_cast<QQuickWindow*>(tool->qmlObject());
    ASSERT_TRUE(KeyboardOn(toolWindow));
    if (std::string(c.change) == "count")
      toolWindow->setProperty("value", "4");
    if (std::string(c.change) == "name")
      toolWindow->setProperty("strValue", "Bridge");
    QTest::keyClick(toolWindow, Qt::Key_Return);
    ASSERT_TRUE(Spin([&] { return Main()->editTool(c.code) == nullptr; }));
    ASSERT_TRUE(Spin([&] { return QGuiApplication::focusWindow() == Window(); }));
    EXPECT_TRUE(Spin([&] { return list->hasActiveFocus(); })) << "the focus went to " << FocusedName(Window());
    EXPECT_EQ(list->property("currentIndex").toInt(), c.row) << "the edited row is no longer chosen";
    if (std::string(c.change) == "count")
      EXPECT_EQ(Cell(1, "count"), "4x");
    if (std::string(c.change) == "name")
      EXPECT_EQ(Cell(0, "name", "markerListControl"), "Bridge");
    if (std::string(c.list) == "eventList") {
      Key(Qt::Key_Down);
      EXPECT_EQ(list->property("currentIndex").toInt(), c.row + 1) << "Down did not go on from the edited row";
    }
  }
}

// A control of a scrolled pane that takes the keyboard shows whole: each Tab stop of
// the mixer lies inside the mixer's visible part when it has the focus (the window at
// the size of a small laptop's screen, where the mixer scrolls).
TEST_F(EditKeysWalk, EveryTabStopOfTheMixerScrollsIntoView) {
  ASSERT_TRUE(Start());
  Window()->resize(1366, 700);
  QQuickItem* mixer = Named("mixer");
  ASSERT_NE(mixer, nullptr);
  QQuickItem* first = TabStop(Named("resetMixerButton"));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(Spin([&] { return mixer->height() > 0 && mixer->isVisible(); }));
  first->forceActiveFocus(Qt::TabFocusReason);
  const auto inMixer = [&](QQuickItem* item) {
    for (QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
      if (up == mixer)
        return true;
    }
    return false;
  };
  int stops = 0, hidden = 0;
  std::string where;
  for (QQuickItem* stop = Window()->activeFocusItem(); inMixer(stop) && stops < 200;
       stop = Window()->activeFocusItem()) {
    ++stops;
    const QRectF area = stop->mapRectToItem(mixer, stop->boundingRect());
    if (area.top() < -0.5 || area.bottom() > mixer->height() + 0.5) {
      ++hidden;
      where += " " + FocusedName(Window()) + "@" + std::to_string(static_cast<int>(area.top()));
    }
    Key(Qt::Key_Tab);
  }
  EXPECT_GT(stops, 12) << "the mixer has too few stops to scroll";
  EXPECT_EQ(hidden, 0) << "of " << stops << " stops, these lay outside the mixer's visible part (height "
                       << mixer->height() << "):" << where;
}

// A menu entry or the jump to a bar gives the keyboard back to the control that had it:
// the menu's Play/Pause, and Ctrl+B with a bar and Return.
TEST_F(EditKeysWalk, TheFocusIsBackOnItsControlAfterTheMenuOrTheJumpToABar) {
  ASSERT_TRUE(Start());
  QQuickItem* button = TabStop(Named("vampButton"));
  ASSERT_NE(button, nullptr);
  button->forceActiveFocus(Qt::TabFocusReason);
  JumpTo("3");
  EXPECT_TRUE(Spin([&] { return Window()->activeFocusItem() == button; }))
      << "after the jump to a bar the focus is on " << FocusedName(Window());
  EXPECT_EQ(Shown("measureText"), "0003");
  // F10, Down to Player, Right, Return on Play/Pause: it plays, and the focus is back.
  Key(Qt::Key_F10);
  QObject* menu = Named("menu")->property("dropDown").value<QObject*>();
  ASSERT_TRUE(Spin([&] { return menu->property("opened").toBool(); }));
  QTest::keyClick(Window(), Qt::Key_Down);
  QTest::keyClick(Window(), Qt::Key_Down);
  QTest::keyClick(Window(), Qt::Key_Right);
  QTest::keyClick(Window(), Qt::Key_Return);
  EXPECT_TRUE(Spin([&] { return Player().GetIsPlaying(); })) << "the menu's Play/Pause did not play";
  EXPECT_TRUE(Spin([&] { return Window()->activeFocusItem() == button; }))
      << "after the menu the focus is on " << FocusedName(Window());
  Main()->Stop_();
}

// In an open list of a box, the keys choose, wherever the pointer rests: a pointer left
// over the rows as the list opens (and rows scrolled under it) changes nothing; Down and
// Return take the entry after the box's own.
TEST_F(EditKeysWalk, InAnOpenListTheKeysChooseWhereverThePointerRests) {
  ASSERT_TRUE(Start());
  Main()->JumpToBar_("3");
  ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), "cutButtonPressed"));
  EditToolController* tool = Main()->editTool('B');
  ASSERT_NE(tool, nullptr);
  auto* toolWindow = qobject_cast<QQuickWindow*>(tool->qmlObject());
  ASSERT_TRUE(KeyboardOn(toolWindow));
  auto* box = qobject_cast<QQuickItem*>(tool->child("inBarInput"));
  ASSERT_NE(box, nullptr);
  auto* combo = box->property("comboControl").value<QQuickItem*>();
  combo->forceActiveFocus(Qt::TabFocusReason);
  const int before = box->property("currentIndex").toInt();
  // The pointer rests where the fourth row of the list will open.
  const QPoint rest = combo->mapToScene(QPointF(combo->width() / 2, combo->height() + 3.5 * 40)).toPoint();
  QTest::mouseMove(toolWindow, rest);
  QTest::keyClick(toolWindow, Qt::Key_Space);
  QObject* popup = box->property("choices").value<QObject*>();
  ASSERT_TRUE(Spin([&] { return popup->property("opened").toBool(); }));
  // Frames drawn with the list open, as a resting pointer sees them.
  for (int frame = 0; frame < 5; ++frame) {
    toolWindow->grabWindow();
    QCoreApplication::processEvents();
  }
  QTest::keyClick(toolWindow, Qt::Key_Down);
  for (int frame = 0; frame < 5; ++frame) {
    toolWindow->grabWindow();
    QCoreApplication::processEvents();
  }
  QTest::keyClick(toolWindow, Qt::Key_Return);
  ASSERT_TRUE(Spin([&] { return !popup->property("visible").toBool(); }));
  EXPECT_EQ(box->property("currentIndex").toInt(), before + 1);
  QMetaObject::invokeMethod(toolWindow, "close");
}

// Every stop of the main window's Tab order shows that it has the focus: the control's
// picture with the focus differs from its picture once the next stop has it. The mixer's
// mute, solo, pan and volume and the lists are among the stops.
TEST_F(EditKeysWalk, EveryTabStopOfTheMainWindowShowsItsFocus) {
  ASSERT_TRUE(Start());
  QQuickItem* keys = Named("keys");
  ASSERT_NE(keys, nullptr);
  keys->forceActiveFocus();
  std::vector<QQuickItem*> stops;
  std::vector<QImage> pictures;
  // Where each stop lay when its picture was taken: a scrolled pane moves its stops.
  std::vector<QRect> places;
  for (int press = 0; press < 300; ++press) {
    QTest::keyClick(Window(), Qt::Key_Tab);
    QQuickItem* stop = Window()->activeFocusItem();
    ASSERT_NE(stop, nullptr);
    if (!stops.empty() && stop == stops.front())
      break;
    stops.push_back(stop);
    pictures.push_back(Window()->grabWindow());
    places.push_back(stop->mapRectToScene(stop->boundingRect()).toAlignedRect());
  }
  ASSERT_FALSE(stops.empty());
  pictures.push_back(pictures.front());
  std::vector<std::string> names;
  for (QQuickItem* stop : stops) {
    std::string name = stop->objectName().toStdString();
    for (QQuickItem* up = stop; name.empty() && up != nullptr; up = up->parentItem())
      name = up->objectName().toStdString();
    names.push_back(name);
  }
  for (const char* wanted : {"muteButton", "soloButton", "panDial", "volumeSlider", "eventList", "songList",
                             "vampButton"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted << " is not in the Tab order";
  }
  for (size_t i = 0; i < stops.size(); ++i) {
    const QRect area = places[i]
                           .adjusted(-4, -4, 4, 4)
                           .intersected(QRect(QPoint(0, 0), pictures[i].size()));
    if (area.isEmpty())
      continue;
    const QImage with = pictures[i].copy(area);
    const QImage without = pictures[i + 1].copy(area);
    int differ = 0;
    for (int y = 0; y < with.height(); ++y) {
      for (int x = 0; x < with.width(); ++x)
        differ += with.pixel(x, y) != without.pixel(x, y) ? 1 : 0;
    }
    EXPECT_GT(differ, 20) << "stop " << i << " (" << names[i] << ", a "
                          << stops[i]->metaObject()->className() << ") shows no focus mark";
  }
}

// A track of the mixer from the keyboard: Tab reaches its mute, solo, pan and volume;
// Space and Return press mute and solo (the model, and so the player, takes them), the
// arrows move the volume and the pan; none of these keys starts the music.
TEST_F(EditKeysWalk, AMixerTrackWorksFromTheKeys) {
  ASSERT_TRUE(Start());
  QQuickItem* track = Named("mixerTrack_0");
  ASSERT_NE(track, nullptr);
  const auto item = [&](const char* name) { return test::FindItem(track, [&](QQuickItem* i) { return i->objectName() == name; }); };
  QQuickItem* mute = item("muteButton");
  ASSERT_NE(mute, nullptr);
  mute->forceActiveFocus(Qt::TabFocusReason);
  Key(Qt::Key_Space);
  EXPECT_TRUE(Spin([&] { return track->property("isMuted").toBool(); })) << "Space did not mute the track";
  Key(Qt::Key_Return);
  EXPECT_TRUE(Spin([&] { return !track->property("isMuted").toBool(); })) << "Return did not unmute the track";
  Key(Qt::Key_Tab);
  EXPECT_EQ(FocusedName(Window()), "soloButton");
  Key(Qt::Key_Space);
  EXPECT_TRUE(Spin([&] { return track->property("isSolo").toBool(); })) << "Space did not solo the track";
  Key(Qt::Key_Space);
  EXPECT_TRUE(Spin([&] { return !track->property("isSolo").toBool(); }));
  for (const char* name : {"instrumentBox", "panDial", "volumeSlider"}) {
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusedName(Window()), name);
  }
  const double volume = track->property("volumeScaledDb").toDouble();
  Key(Qt::Key_Left);
  EXPECT_TRUE(Spin([&] { return track->property("volumeScaledDb").toDouble() < volume; }))
      << "Left did not lower the volume";
  const double lowered = track->property("volumeScaledDb").toDouble();
  Key(Qt::Key_Right);
  EXPECT_TRUE(Spin([&] { return track->property("volumeScaledDb").toDouble() > lowered; }))
      << "Right did not raise the volume: " << volume << " then " << lowered << " then "
      << track->property("volumeScaledDb").toDouble() << ", focus on " << FocusedName(Window());
  Key(Qt::Key_Backtab);
  EXPECT_EQ(FocusedName(Window()), "panDial");
  const double pan = track->property("pan").toDouble();
  Key(Qt::Key_Right);
  EXPECT_TRUE(Spin([&] { return track->property("pan").toDouble() > pan; })) << "Right did not turn the pan";
  Key(Qt::Key_Left);
  EXPECT_FALSE(Player().GetIsPlaying());
}

// The menu from the keyboard as in desktop programs: Alt pressed and let go alone opens
// it on its first entry, and again closes it; Alt+F opens it with File open; Alt held
// for another key (Alt+Tab) opens nothing. Once open, Down moves in it and Escape closes
// it. With the About popup open, neither opens the menu behind it.
TEST_F(EditKeysWalk, AltAloneOrAltFOpensTheMenuAndAltWithAnotherKeyDoesNot) {
  ASSERT_TRUE(Start());
  QObject* menu = Window()->property("menu").value<QObject*>();
  ASSERT_NE(menu, nullptr);
  QObject* dropDown = menu->property("dropDown").value<QObject*>();
  ASSERT_NE(dropDown, nullptr);
  // A popup is shown from the moment it opens; a key that opens nothing is given time to.
  const auto Opened = [](QObject* popup) { return popup->property("visible").toBool(); };
  const auto After = [](const std::function<bool()>& check) {
    QTest::qWait(150);
    return check();
  };
  QObject* file = nullptr;
  for (QObject* child : dropDown->findChildren<QObject*>()) {
    if (child->inherits("QQuickMenu") && child->property("title").toString() == "File")
      file = child;
  }
  ASSERT_NE(file, nullptr);
  struct Case {
    const char* keys;
    std::function<void()> press;
    bool opens;
    bool fileOpens;
  };
  const std::vector<Case> cases = {
      {"Alt pressed and let go", [&] { QTest::keyClick(Window(), Qt::Key_Alt); }, true, false},
      {"Alt+F", [&] { QTest::keyClick(Window(), Qt::Key_F, Qt::AltModifier); }, true, true},
      {"Alt+Tab", [&] { QTest::keyClick(Window(), Qt::Key_Tab, Qt::AltModifier); }, false, false},
      {"Alt, then a click while held", [&] {
         QTest::keyPress(Window(), Qt::Key_Alt);
         QTest::mouseClick(Window(), Qt::LeftButton, Qt::AltModifier, QPoint(700, 40));
         QTest::keyRelease(Window(), Qt::Key_Alt, Qt::AltModifier);
       }, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(Opened(dropDown)) << c.keys;
    c.press();
    EXPECT_EQ(After([&] { return Opened(dropDown); }), c.opens) << c.keys;
    if (!c.opens)
      continue;
    EXPECT_EQ(dropDown->property("currentIndex").toInt(), 0) << c.keys;
    EXPECT_EQ(After([&] { return Opened(file); }), c.fileOpens) << c.keys;
    if (c.fileOpens) {
      // Escape leaves File for the menu, where Down moves on to Edit.
      Key(Qt::Key_Escape);
      EXPECT_TRUE(Spin([&] { return !Opened(file); })) << c.keys;
    }
    Key(Qt::Key_Down);
    EXPECT_EQ(dropDown->property("currentIndex").toInt(), 1) << c.keys;
    Key(Qt::Key_Escape);
    EXPECT_TRUE(Spin([&] { return !Opened(dropDown); })) << c.keys << " then Escape";
  }
  // Alt again closes the menu Alt opened.
  QTest::keyClick(Window(), Qt::Key_Alt);
  ASSERT_TRUE(Spin([&] { return Opened(dropDown); }));
  QTest::keyClick(Window(), Qt::Key_Alt);
  EXPECT_TRUE(Spin([&] { return !Opened(dropDown); })) << "a second Alt left the menu open";

  // Behind the About popup neither opens the menu.
  QObject* about = menu->property("aboutWindow").value<QObject*>()->property("popup").value<QObject*>();
  ASSERT_TRUE(QMetaObject::invokeMethod(about, "open"));
  ASSERT_TRUE(Spin([&] { return Opened(about); }));
  QTest::keyClick(Window(), Qt::Key_Alt);
  QTest::keyClick(Window(), Qt::Key_F, Qt::AltModifier);
  EXPECT_FALSE(After([&] { return Opened(dropDown); })) << "the menu opened behind the About popup";
  EXPECT_TRUE(Opened(about));
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Spin([&] { return !Opened(about); }));
  EXPECT_FALSE(Player().GetIsPlaying());
}

// A key goes to the control that has the focus, the transport's keys too: Right and Left
// move a focused volume slider of the mixer, and Space and Return press a focused Next
// of the score, and none of them plays. Escape gives the keys back to the window, where
// Space plays and Shift+Space stops.
TEST_F(EditKeysWalk, KeysOnAFocusedControlGoToItAndPlayNothing) {
  ASSERT_TRUE(Start());
  QQuickItem* slider = Named("volumeSlider");
  ASSERT_NE(slider, nullptr);
  slider->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(slider->hasActiveFocus());
  const double before = slider->property("value").toDouble();
  Key(Qt::Key_Left);
  const double left = slider->property("value").toDouble();
  EXPECT_LT(left, before);
  Key(Qt::Key_Right);
  EXPECT_GT(slider->property("value").toDouble(), left);
  EXPECT_FALSE(Player().GetIsPlaying());

  QObject* tabs = Named("tabs");
  ASSERT_NE(tabs, nullptr);
  tabs->setProperty("currentIndex", 1);
  QObject* score = Window()->property("scoreControl").value<QObject*>();
  ASSERT_GT(score->property("pageCount").toInt(), 2);
  QQuickItem* next = Named("scoreNextButton");
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(Spin([&] { return next->isVisible(); }));
  next->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(next->hasActiveFocus());
  const int page = score->property("currentIndex").toInt();
  // Each turn moves the player, which reports the page it reached a moment later; the
  // first turn's report may come after the second turn, so the page is waited for.
  const auto onPage = [&](int index) {
    return Spin([&] { return score->property("currentIndex").toInt() == index; });
  };
  Key(Qt::Key_Space);
  EXPECT_TRUE(onPage(page + 1)) << "Space on Next left the score on " << score->property("currentIndex").toInt();
  Key(Qt::Key_Return);
  EXPECT_TRUE(onPage(page + 2)) << "Return on Next left the score on " << score->property("currentIndex").toInt();
  EXPECT_FALSE(Player().GetIsPlaying());
  tabs->setProperty("currentIndex", 0);

  Key(Qt::Key_Escape);
  Key(Qt::Key_Space);
  EXPECT_TRUE(Spin([&] { return Player().GetIsPlaying(); }));
  Key(Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_TRUE(Spin([&] { return !Player().GetIsPlaying(); }));
}

}  // namespace
}  // namespace qarn::qt
