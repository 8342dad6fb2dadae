// One double-click opens the tool of what was double-clicked, for every kind of row a
// user edits from: the timeline's items (edit regions, caesuras, markers, effect and OSC
// glyphs), the edit panel's event list and its marker list, on the demo show's songs "1"
// and "2" (whose effect cues are the ambient rain and the knock). Qt Test's double-click
// cannot fall apart into two single clicks as an X pointer's can on a loaded machine,
// so no case is tried twice: a tool that needs a second double-click fails here, where
// the whole-program walks would only take longer. Through the real main controller and
// edit controller, offscreen, on the virtual MIDI backend.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/shell/tests/walk_fixture.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/list_controllers.h"
#include "app/timeline/qarn_event_controller.h"
#include "app/timeline/timeline_controller.h"
#include "core/events.h"

namespace qarn::qt {
namespace {

using test::Spin;

class RowDoubleClickTest : public test::WalkFixture {
 protected:
  RowDoubleClickTest() { InstallDemo(QARN_DEMO_SHOW, QARN_DEMO_EFFECTS); }

  bool Ready(bool oscOn = true) {
    std::unique_ptr<PlayerFactory> factory =
        oscOn ? std::make_unique<test::OscOnFactory>() : std::make_unique<VeloraPlayerFactory>();
    return Launch(std::move(factory), [&] {
      return Main()->editController() != nullptr && Main()->editModel() != nullptr &&
             !Main()->editModel()->panelEvents.empty();
    });
  }
  // Song "2", reached with "Next" as a user reaches it, loaded and listed.
  void ToSongTwo() {
    Click(Window(), Named("nextButton"));
    ASSERT_TRUE(Spin([&] {
      return Player().GetCurrentSongNumber() == "2" && Main()->editModel()->panelEvents.size() >= 3 &&
             !Main()->timeline()->glyphs().empty();
    })) << "song 2 and its effect cues did not show";
  }

  // The open tool of an event code, its window shown.
  EditToolController* Tool(char code) {
    EditToolController* tool = Main()->editTool(static_cast<unsigned char>(code));
    if (tool == nullptr || tool->qmlObject() == nullptr || !tool->qmlObject()->property("visible").toBool())
      return nullptr;
    return tool;
  }
  std::string OpenTools() {
    std::string open;
    for (char code : std::string("@ABCDELMNQRS")) {
      if (Tool(code) != nullptr)
        open += code;
    }
    return open.empty() ? "none" : open;
  }
  // The events the double-click posted, handled: a tool opens within them or not at all.
  static void Settle() {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  // One double-click at `at` in the main window opens the tool of `code` on the event
  // `id`. When it does not, a second one tells whether the tool needs two.
  void ExpectToolOnOneDoubleClick(const QPoint& at, char code, const std::string& id, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(OpenTools(), "none") << "a tool is open before the double-click";
    QTest::mouseDClick(Window(), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
    EditToolController* tool = Tool(code);
    if (tool == nullptr) {
      const std::string open = OpenTools();
      QTest::mouseDClick(Window(), Qt::LeftButton, Qt::NoModifier, at);
      Settle();
      ADD_FAILURE() << "one double-click on " << what << " opened no tool of its kind " << code << " (open: " << open
                    << "); " << (Tool(code) != nullptr ? "a second double-click opened it" : "nor did a second");
      CloseTools();
      return;
    }
    EXPECT_TRUE(tool->qmlObject()->property("isEdit").toBool()) << what << ": the tool opened for a new event";
    EXPECT_EQ(tool->qmlObject()->property("eventId").toString().toStdString(), id) << what;
    m_opened.insert(what.substr(0, what.find(' ')) + " " + code);
    CloseTools();
  }
  void CloseTools() {
    for (char code : std::string("@ABCDELMNQRS")) {
      if (EditToolController* tool = Tool(code))
        QMetaObject::invokeMethod(tool->qmlObject(), "close");
    }
    Settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenTools(), "none");
  }

  // Where a user double-clicks a timeline item: the middle of the part of its own mouse
  // area that the strip shows, the strip scrolled to it first.
  QPoint TimelinePoint(QQuickItem* item) {
    auto* timeline = Window()->property("timelineControl").value<QQuickItem*>();
    QQuickItem* flick = test::ByName(Window(), QStringLiteral("timelineFlickable"));
    if (timeline == nullptr || flick == nullptr)
      return {};
    QQuickItem* area = test::FindItem(
        item, [](QQuickItem* i) { return i->inherits("QQuickMouseArea") && i->isEnabled() && i->width() > 3; });
    if (area == nullptr)
      return {};
    // The item's left end 100 pixels into the strip (bounded by the view).
    const QPointF inContent = item->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
    timeline->setProperty("contentX", std::max(0.0, inContent.x() - 100));
    Settle();
    const QRectF shown = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()))
                             .intersected(flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height())));
    return shown.isEmpty() ? QPoint() : shown.center().toPoint();
  }

  // Every timeline item with an event of the current song double-clicked once.
  void DoubleClickTimelineItems(const std::string& song) {
    TimelineController& timeline = *Main()->timeline();
    using Items = const std::vector<std::unique_ptr<QarnEventController>>& (TimelineController::*)() const;
    const std::vector<std::pair<const char*, Items>> rows = {{"region", &TimelineController::editRegions},
                                                             {"caesura", &TimelineController::caesuras},
                                                             {"marker", &TimelineController::markers},
                                                             {"glyph", &TimelineController::glyphs}};
    for (const auto& [kind, items] : rows) {
      // By index: an item list may be built anew while a tool is open and closed.
      for (size_t i = 0; i < (timeline.*items)().size(); ++i) {
        const QarnEventController& item = *(timeline.*items)()[i];
        if (item.event() == nullptr)
          continue;
        const char code = static_cast<char>(item.event()->code());
        const std::string id = item.event()->EventId();
        const std::string what = std::string("timeline ") + kind + " " + id + " of song " + song;
        const QPoint at = TimelinePoint(qobject_cast<QQuickItem*>(item.qmlObject()));
        ASSERT_FALSE(at.isNull()) << what << " is not on screen";
        ExpectToolOnOneDoubleClick(at, code, id, what);
      }
    }
  }

  // Every row of a list of the edit panel double-clicked once, scrolled into view first.
  void DoubleClickListRows(const char* listName, const std::function<std::pair<char, std::string>(int)>& eventOfRow,
                           const std::string& song) {
    QQuickItem* list = test::ListByName(Window(), QString::fromLatin1(listName));
    ASSERT_NE(list, nullptr) << listName << " is not shown";
    const int count = list->property("count").toInt();
    for (int row = 0; row < count; ++row) {
      QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4 /* Contain */));
      Settle();
      QQuickItem* delegate = nullptr;
      QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, row));
      ASSERT_NE(delegate, nullptr) << listName << " row " << row;
      const auto [code, id] = eventOfRow(row);
      ExpectToolOnOneDoubleClick(
          test::Centre(delegate), code, id,
          std::string(listName) + " row " + std::to_string(row) + " (" + id + ") of song " + song);
    }
  }
  std::pair<char, std::string> EventListRow(int row) {
    const auto& events = Main()->editModel()->panelEvents;
    if (row < 0 || static_cast<size_t>(row) >= events.size())
      return {'?', "no event"};
    return {static_cast<char>(events[size_t(row)]->code()), events[size_t(row)]->EventId()};
  }
  std::pair<char, std::string> MarkerListRow(int row) {
    const auto& rows = Main()->editController()->markerList()->model().rows();
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
      return {'?', "no marker"};
    for (const cmn::QarnEvent* marker : Player().GetMarkers()) {
      if (marker->value() == rows[size_t(row)].name && marker->abs_time() == rows[size_t(row)].tick)
        return {'E', marker->EventId()};
    }
    return {'?', "no marker"};
  }

  // "timeline C", "eventList Q", ...: the surfaces and codes whose tool one double-click opened.
  std::set<std::string> m_opened;
};

TEST_F(RowDoubleClickTest, EveryTimelineItemOpensItsToolOnOneDoubleClick) {
  ASSERT_TRUE(Ready()) << (Main() != nullptr ? Main()->statusText().toStdString() : "no main controller");
  DoubleClickTimelineItems("1");
  ToSongTwo();
  DoubleClickTimelineItems("2");
  // Each kind of item was there to double-click: regions of every kind of song "1",
  // the caesura, the marker, and song "2"'s rain, knock and OSC cue.
  EXPECT_EQ(m_opened, (std::set<std::string>{"timeline @", "timeline A", "timeline B", "timeline C", "timeline D",
                                             "timeline E", "timeline L", "timeline M", "timeline N", "timeline Q",
                                             "timeline R", "timeline S"}));
}

TEST_F(RowDoubleClickTest, EveryEventListRowOpensItsToolOnOneDoubleClick) {
  ASSERT_TRUE(Ready()) << (Main() != nullptr ? Main()->statusText().toStdString() : "no main controller");
  const auto row = [&](int r) { return EventListRow(r); };
  DoubleClickListRows("eventList", row, "1");
  ToSongTwo();
  DoubleClickListRows("eventList", row, "2");
  EXPECT_EQ(m_opened, (std::set<std::string>{"eventList @", "eventList A", "eventList B", "eventList C", "eventList D",
                                             "eventList L", "eventList M", "eventList N", "eventList Q", "eventList R",
                                             "eventList S"}));
}

// From the keyboard as with the mouse: each row of song "2"'s event list chosen with
// Down, in the list that has the keyboard, opens its tool on Return, the OSC cue's among
// them. With the product's OSC off an OSC cue cannot be edited: Return on its row opens
// nothing and the row says why.
class RowReturnTest : public RowDoubleClickTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RowReturnTest, ReturnOnEveryEventListRowOpensItsTool) {
  const bool oscOn = GetParam();
  ASSERT_TRUE(Ready(oscOn)) << (Main() != nullptr ? Main()->statusText().toStdString() : "no main controller");
  ToSongTwo();
  QQuickItem* list = test::FindItem(Window()->contentItem(), [](QQuickItem* i) {
    return i->objectName() == QLatin1String("eventList") && i->activeFocusOnTab();
  });
  ASSERT_NE(list, nullptr);
  const int count = list->property("count").toInt();
  std::set<char> opened;
  std::set<char> refused;
  for (int row = 0; row < count; ++row) {
    const auto [code, id] = EventListRow(row);
    SCOPED_TRACE(std::string("row ") + std::to_string(row) + " " + code + " " + id);
    list->forceActiveFocus(Qt::TabFocusReason);
    list->setProperty("currentIndex", -1);
    for (int down = 0; down <= row; ++down)
      Key(Qt::Key_Down);
    ASSERT_EQ(list->property("currentIndex").toInt(), row);
    QQuickItem* delegate = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, row));
    ASSERT_NE(delegate, nullptr);
    // The row's word of why it cannot be edited, shown only when asked to.
    QObject* tip = delegate->findChild<QObject*>(QStringLiteral("unavailableTip"));
    const auto told = [&] { return tip != nullptr && tip->property("visible").toBool(); };
    Key(Qt::Key_Return);
    Settle();
    if (code == 'S' && !oscOn) {
      EXPECT_EQ(OpenTools(), "none");
      ASSERT_TRUE(told()) << "Return on the OSC cue's row said nothing";
      EXPECT_EQ(tip->property("text").toString().toStdString(), "Unavailable in Vel|ora");
      refused.insert(code);
      QMetaObject::invokeMethod(tip, "close");
      continue;
    }
    EXPECT_FALSE(told());
    EditToolController* tool = Tool(code);
    ASSERT_NE(tool, nullptr) << "Return on the row opened no tool (open: " << OpenTools() << ")";
    EXPECT_EQ(tool->qmlObject()->property("eventId").toString().toStdString(), id);
    opened.insert(code);
    CloseTools();
  }
  EXPECT_EQ(opened.contains('S'), oscOn) << "song 2's OSC cue";
  EXPECT_EQ(refused.contains('S'), !oscOn) << "song 2's OSC cue";
  EXPECT_TRUE(opened.contains('Q') && opened.contains('R')) << "song 2's effect cues";
}

INSTANTIATE_TEST_SUITE_P(Osc, RowReturnTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

TEST_F(RowDoubleClickTest, EveryMarkerListRowOpensTheMarkerToolOnOneDoubleClick) {
  ASSERT_TRUE(Ready()) << (Main() != nullptr ? Main()->statusText().toStdString() : "no main controller");
  // The markers' tab, where the product shows the mixer first.
  Click(Window(), Named("markerTab"));
  ASSERT_TRUE(Spin([&] { return test::ListByName(Window(), QStringLiteral("markerList")) != nullptr; }));
  ASSERT_GE(Main()->editController()->markerList()->model().rows().size(), 1u);
  DoubleClickListRows(
      "markerList", [&](int r) { return MarkerListRow(r); }, "1");
  EXPECT_EQ(m_opened, (std::set<std::string>{"markerList E"}));
}

}  // namespace
}  // namespace qarn::qt
