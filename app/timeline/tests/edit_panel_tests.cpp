// The edit panel over a small built show, offscreen: the real EditPanel view (edit bar
// and lists) and TimelineView with the edit controller and its children, the real
// change-log editor and a recording player. The bar's enables, the lists' texts and
// rows, the attacca cycle, what a change rebuilds, pausing before every change, and
// failures that must not end the run.
#include "app/timeline/edit_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/musical_main_controller.h"
#include "app/shell/show_manager.h"
#include "app/timeline/bar_controller.h"
#include "app/timeline/bars_beats_view_controller.h"
#include "app/timeline/caesura_tool_controller.h"
#include "app/timeline/click_tool_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/list_controllers.h"
#include "app/timeline/marker_tool_controller.h"
#include "app/timeline/osc_tool_controller.h"
#include "app/timeline/qarn_event_controller.h"
#include "app/timeline/timeline_controller.h"
#include "app/timeline/timeline_edit_controller.h"
#include "app/timeline/vamp_tool_controller.h"
#include "core/active_change_log.h"
#include "core/codes.h"
#include "core/content_codec.h"
#include "core/editor.h"
#include "core/events.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/names.h"
#include "midi/how_to_play.h"
#include "midi/user_controls.h"
#include "core/testing/builders.h"
#include "core/versions.h"
#include "player_core/tests/interface_fixture.h"

namespace qarn::qt {
namespace {

class EditPanelTest : public ::testing::Test {
 protected:
  EditPanelTest() { m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

  // Two songs of 8 bars, each with one event of every kind (song 1's log is attacca).
  // With `edit`, two songs of `shape` whose logs are empty until `edit` fills song 1's.
  void Open(bool editAllowed = true, bool listEffectEvents = true, const core::test::SongSpec& shape = {},
            const std::function<void(CL::SongLog&)>& edit = {}) {
    core::SetContentCodec(nullptr);
    const qarn_midi::ShowData data = core::test::BuildShow(2, shape);
    m_folder.WriteShow(data);
    CL::ChangeLog log = core::test::BuildChangeLog(data, !edit);
    if (edit) {
      edit(log.GetSongLog("1"));
    }
    m_folder.WriteLog(log, "show-1.2.logdata");
    m_face = std::make_shared<player_test::TestInterface>(m_folder.show(), m_folder.settings());
    m_manager = std::make_shared<ShowManager>(m_face);
    m_model = std::make_shared<EditModel>(m_manager, true);
    m_allowed = editAllowed;

    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(1400, 700);
    QQmlComponent timeline(&m_engine, QUrl("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/TimelineView.qml"));
    m_timelineView = qobject_cast<QQuickItem*>(timeline.create());
    ASSERT_NE(m_timelineView, nullptr) << timeline.errorString().toStdString();
    m_timelineView->setParentItem(m_window->contentItem());
    m_timelineView->setSize(QSizeF(1400, 270));
    QQmlComponent panel(&m_engine, QUrl("qrc:/qt/qml/com/qarnstudio/musical_ui/qml/EditPanel.qml"));
    m_panel = qobject_cast<QQuickItem*>(panel.create());
    ASSERT_NE(m_panel, nullptr) << panel.errorString().toStdString();
    m_panel->setParentItem(m_window->contentItem());
    m_panel->setY(280);
    m_panel->setSize(QSizeF(1400, 400));
    QMetaObject::invokeMethod(m_panel, "setAdminPermission", Q_ARG(QVariant, editAllowed));
    m_window->show();

    m_timeline = std::make_unique<TimelineController>(m_timelineView, &m_engine, m_face, m_manager, m_model, false,
                                                      editAllowed, true, true);
    m_edit = std::make_unique<EditController>(&m_engine, m_manager, m_model, m_face, m_panel, m_timeline.get(),
                                              m_allowed, listEffectEvents, true);
    emit m_edit->AdminPermissionSet(editAllowed);
    m_timeline->onSongLoaded("1");
    m_edit->onSongLoaded("1");
    m_face->Recorder().ClearCalls();
  }
  ~EditPanelTest() override {
    m_edit.reset();
    m_timeline.reset();
    delete m_panel;
    delete m_timelineView;
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QObject* Bar() const { return m_panel->property("editBarControl").value<QObject*>(); }
  bool Enabled(const char* button) const {
    return Bar()->property(button).value<QObject*>()->property("enabled").toBool();
  }
  CL::Editor& Editor() { return *m_manager->getEditor(); }
  int Pauses() {
    const auto calls = m_face->Recorder().Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), std::string("Pause(0)")));
  }
  const cmn::QarnEvent* PanelEventOf(unsigned char code) {
    for (const auto& e : m_model->panelEvents) {
      if (e->code() == code)
        return e.get();
    }
    return nullptr;
  }
  int RowOf(unsigned char code) {
    for (size_t i = 0; i < m_model->panelEvents.size(); ++i) {
      if (m_model->panelEvents[i]->code() == code)
        return static_cast<int>(i);
    }
    return -1;
  }
  void ChooseEventRow(int row) { notify::callbackDispatcher.Notify(notify::names::EVT_CHANGE_LOG_PANEL_SELECTED, row); }

  player_test::ShowFolder m_folder;
  std::shared_ptr<player_test::TestInterface> m_face;
  std::shared_ptr<ShowManager> m_manager;
  std::shared_ptr<EditModel> m_model;
  bool m_allowed = true;
  QQmlEngine m_engine;
  std::unique_ptr<QQuickWindow> m_window;
  QQuickItem* m_timelineView = nullptr;
  QQuickItem* m_panel = nullptr;
  std::unique_ptr<TimelineController> m_timeline;
  std::unique_ptr<EditController> m_edit;
};

TEST_F(EditPanelTest, TheBarsEnablesFollowSelectionPermissionHistoryAndFlags) {
  Open();
  struct Case {
    bool selected, allowed, canUndo, canRedo, needsSave, needsShare;
    bool edit, undo, redo, save, share;
  };
  const std::vector<Case> cases = {
      {false, true, false, false, false, false, false, false, false, false, false},
      {true, true, false, false, false, false, true, false, false, false, false},
      {true, true, true, false, true, true, true, true, false, true, true},
      {false, true, true, true, true, false, false, true, true, true, false},
      {false, true, false, true, false, true, false, false, true, false, true},
      // A read-only log: nothing is enabled, whatever the state.
      {true, false, true, true, true, true, false, false, false, false, false},
  };
  auto* vamp = const_cast<cmn::QarnEvent*>(PanelEventOf(codes::VAMP));
  ASSERT_NE(vamp, nullptr);
  const uint32_t start = vamp->start();
  uint32_t moves = 0;
  TimelineEditController& bar = *m_edit->editBar();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "selected " << c.selected << " allowed " << c.allowed << " undo " << c.canUndo
                                      << " redo " << c.canRedo);
    // The history: one step done and/or one undone.
    Editor().ClearHistory();
    const int steps = (c.canUndo ? 1 : 0) + (c.canRedo ? 1 : 0);
    for (int i = 0; i < steps; ++i) {
      // Each end differs from the one before: an edit that changes nothing is no step.
      Editor().EditEventStartEndValues(*CL::CopyQarnEvent(*vamp), start, start + 1920 + 120 * ++moves);
    }
    if (c.canRedo) {
      Editor().Undo();
    }
    m_model->needsSave = c.needsSave;
    m_model->needsUpload = c.needsShare;
    m_model->selectedEvent = c.selected ? vamp : nullptr;
    bar.OnAdminPermissionSet(c.allowed);
    EXPECT_EQ(Enabled("editButtonControl"), c.edit);
    EXPECT_EQ(Enabled("deleteButtonControl"), c.edit);
    EXPECT_EQ(Enabled("undoButtonControl"), c.undo);
    EXPECT_EQ(Enabled("redoButtonControl"), c.redo);
    EXPECT_EQ(Enabled("saveControl"), c.save);
    EXPECT_EQ(Enabled("shareControl"), c.share);
  }
  m_model->selectedEvent = nullptr;
}

TEST_F(EditPanelTest, SaveDisablesItselfAtOnceAndShareWaitsForTheResult) {
  Open();
  m_model->needsSave = m_model->needsUpload = true;
  m_edit->editBar()->updateUndoRedoState();
  ASSERT_TRUE(Enabled("saveControl"));
  QMetaObject::invokeMethod(Bar(), "saveButton");
  EXPECT_FALSE(Enabled("saveControl"));
  EXPECT_TRUE(Enabled("shareControl"));
  // The OSC button says why it is off when OSC is.
  QObject* osc = Bar()->findChild<QObject*>(QStringLiteral("oscButton"));
  ASSERT_NE(osc, nullptr);
  Bar()->setProperty("enableOsc", false);
  EXPECT_FALSE(osc->property("enabled").toBool());
  EXPECT_EQ(osc->property("toolTip").value<QObject*>()->property("text").toString(), "Unavailable in Vel|ora");
}

TEST(EventCountText, CountsHalfStepsAndPercents) {
  struct Case {
    const char* name;
    std::unique_ptr<cmn::QarnEvent> event;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({"vamp 0", std::make_unique<CL::Vamp>(0, 960, "v", 0), "\u221E"});
  cases.push_back({"vamp 2", std::make_unique<CL::Vamp>(0, 960, "v", 2), "2x"});
  cases.push_back({"repeat 3", std::make_unique<CL::Repeat>(0, 960, "r", 3), "3x"});
  cases.push_back({"transpose 0", std::make_unique<CL::Transpose>(0, 960, "t", 0), "+0"});
  cases.push_back({"transpose -1", std::make_unique<CL::Transpose>(0, 960, "t", -1), "-1"});
  cases.push_back({"tempo 0.955", std::make_unique<CL::TempoScale>(0, 960, "t", 0.955), "96%"});
  cases.push_back({"tempo 1.055", std::make_unique<CL::TempoScale>(0, 960, "t", 1.055), "105%"});
  cases.push_back({"tempo 1.0", std::make_unique<CL::TempoScale>(0, 960, "t", 1.0), "100%"});
  cases.push_back({"cut", std::make_unique<CL::Cut>(0, 960, "c", 0), ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EventCountText(*c.event), QString::fromUtf8(c.text));
  }
}

TEST_F(EditPanelTest, ListsShowTheSongsMarkersAndEventsOfTheLoadedSong) {
  Open();
  EventListModel& events = m_edit->eventList()->model();
  ASSERT_EQ(static_cast<size_t>(events.rowCount()), m_model->panelEvents.size());
  ASSERT_GT(events.rowCount(), 8);
  for (int row = 0; row < events.rowCount(); ++row) {
    const QModelIndex at = events.index(row);
    const cmn::QarnEvent& e = *m_model->panelEvents[static_cast<size_t>(row)];
    SCOPED_TRACE(events.data(at, EventListModel::kType).toString().toStdString());
    // The bar and beat the edit tools open the event at (click edits applied).
    EXPECT_EQ(events.data(at, EventListModel::kIn).toString().toStdString(),
              TL::as_string(m_face->GetBarBeatByTick(e.start())));
    EXPECT_EQ(events.data(at, EventListModel::kOut).toString(),
              e.IsPairedEvent() ? QString::fromStdString(TL::as_string(m_face->GetBarBeatByTick(e.end())))
                                : QStringLiteral("-"));
    if (e.code() == codes::FERMATA) {
      EXPECT_EQ(events.data(at, EventListModel::kType).toString(), "Skip");
    }
    EXPECT_FALSE(events.data(at, Qt::DisplayRole).isValid());
  }
  EXPECT_FALSE(events.data(events.index(events.rowCount()), EventListModel::kIn).isValid());

  MarkerListModel& markers = m_edit->markerList()->model();
  ASSERT_EQ(markers.rowCount(), 2);
  EXPECT_EQ(markers.data(markers.index(1), MarkerListModel::kName).toString(), "Verse");
  EXPECT_EQ(markers.data(markers.index(1), MarkerListModel::kLocation).toString().toStdString(),
            TL::as_string(m_face->GetBarBeatByTick(3840)));

  SongListModel& songs = m_edit->songList()->model();
  ASSERT_EQ(songs.rowCount(), 2);
  EXPECT_EQ(songs.data(songs.index(0), SongListModel::kSongNumber).toString(), "1");
  EXPECT_EQ(songs.data(songs.index(1), SongListModel::kSongName).toString(), "Song 2");
  EXPECT_EQ(m_panel->property("songListControl").value<QObject*>()->property("currentIndex").toInt(), 0);
  EXPECT_EQ(m_panel->property("logVersionText").toString(), "Log v1.2");

  // A fermata row shows the fermata icon in the view.
  QObject* view = m_panel->property("eventListControl").value<QObject*>();
  QVariant icon;
  QMetaObject::invokeMethod(view, "iconFor", Q_RETURN_ARG(QVariant, icon), Q_ARG(QVariant, QStringLiteral("Skip")));
  EXPECT_EQ(icon.toString(), "qrc:/images/fermata_event.svg");
}

TEST_F(EditPanelTest, WithoutEffectRowsARowStillChoosesItsOwnEvent) {
  Open(true, false);
  EventListModel& events = m_edit->eventList()->model();
  ASSERT_EQ(static_cast<size_t>(events.rowCount()), m_model->panelEvents.size());
  for (int row = 0; row < events.rowCount(); ++row) {
    const QString type = events.data(events.index(row), EventListModel::kType).toString();
    EXPECT_NE(type, "Sfx");
    EXPECT_NE(type, "Ambient Sfx");
  }
  const int last = events.rowCount() - 1;
  ChooseEventRow(last);
  ASSERT_NE(m_model->selectedEvent, nullptr);
  EXPECT_EQ(EventInfoItem::fromEvent(*m_model->selectedEvent), events.rows()[static_cast<size_t>(last)]);
}

TEST_F(EditPanelTest, TheAttaccaSymbolCyclesWithoutReloadingTheSong) {
  Open();
  QSignalSpy states(m_edit.get(), &EditController::AttaccaStateChanged);
  QObject* view = m_panel->property("songListControl").value<QObject*>();
  const int first = m_face->GetAttacca("2");
  for (int i = 0; i < 3; ++i) {
    QMetaObject::invokeMethod(view, "attaccaStateChanged", Q_ARG(QString, QStringLiteral("2")));
  }
  ASSERT_EQ(states.count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(states[i][1].value<uint8_t>(), (first + i + 1) % 3);
  }
  SongListModel& songs = m_edit->songList()->model();
  const auto shown = [&] { return songs.data(songs.index(1), SongListModel::kStatus).toString(); };
  EXPECT_EQ(shown(), SongListModel::StatusText(static_cast<uint8_t>(first)));
  // Each cycle is a step of the edit history: undone and redone in the log and the list.
  m_edit->UndoRequested();
  EXPECT_EQ(m_face->GetAttacca("2"), (first + 2) % 3);
  EXPECT_EQ(shown(), SongListModel::StatusText(static_cast<uint8_t>((first + 2) % 3)));
  m_edit->RedoRequested();
  EXPECT_EQ(m_face->GetAttacca("2"), first);
  EXPECT_EQ(shown(), SongListModel::StatusText(static_cast<uint8_t>(first)));
  m_face->Recorder().ClearCalls();
  // Another row loads that song; choosing the loaded song's row again loads nothing.
  view->setProperty("currentIndex", 1);
  view->setProperty("currentIndex", -1);
  view->setProperty("currentIndex", 1);
  const auto calls = m_face->Recorder().Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("LoadSong(2)")), 1);
  EXPECT_EQ(
      std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("LoadSong", 0) == 0; }),
      1);
}

// From the keys: Up and Down in the song list move its highlight and load nothing (an
// arrow meant for something else never stops the show); Return loads the highlighted
// song. The highlighted song's state, the Tab stop after the rows, cycles on Space and
// Return; Shift+Space is not its key and leaves the state alone.
TEST_F(EditPanelTest, TheSongListsArrowsMoveTheHighlightAndReturnLoadsIt) {
  Open();
  QObject* view = m_panel->property("songListControl").value<QObject*>();
  auto* rows = view->findChild<QQuickItem*>(QStringLiteral("songList"));
  auto* state = view->findChild<QQuickItem*>(QStringLiteral("stateKeys"));
  ASSERT_NE(rows, nullptr);
  ASSERT_NE(state, nullptr);
  m_window->requestActivate();
  rows->forceActiveFocus();
  ASSERT_TRUE(rows->hasActiveFocus());
  const auto loads = [&] {
    const auto calls = m_face->Recorder().Calls();
    return std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("LoadSong", 0) == 0; });
  };

  QTest::keyClick(m_window.get(), Qt::Key_Down);
  EXPECT_EQ(rows->property("currentIndex").toInt(), 1);
  EXPECT_EQ(loads(), 0);
  QTest::keyClick(m_window.get(), Qt::Key_Up);
  QTest::keyClick(m_window.get(), Qt::Key_Down);
  EXPECT_EQ(loads(), 0);
  QTest::keyClick(m_window.get(), Qt::Key_Return);
  const auto calls = m_face->Recorder().Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("LoadSong(2)")), 1);
  EXPECT_EQ(loads(), 1);

  QTest::keyClick(m_window.get(), Qt::Key_Tab);
  ASSERT_TRUE(state->hasActiveFocus());
  const int first = m_face->GetAttacca("2");
  QTest::keyClick(m_window.get(), Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(m_face->GetAttacca("2"), first);
  QTest::keyClick(m_window.get(), Qt::Key_Space);
  EXPECT_EQ(m_face->GetAttacca("2"), (first + 1) % 3);
  QTest::keyClick(m_window.get(), Qt::Key_Return);
  EXPECT_EQ(m_face->GetAttacca("2"), (first + 2) % 3);
  // Up moves the highlight there too, and the state cycled is the highlighted song's.
  QTest::keyClick(m_window.get(), Qt::Key_Up);
  const int firstOfSong1 = m_face->GetAttacca("1");
  QTest::keyClick(m_window.get(), Qt::Key_Space);
  EXPECT_EQ(m_face->GetAttacca("1"), (firstOfSong1 + 1) % 3);
  EXPECT_EQ(loads(), 1);
}

// Counts the resets of the two lists' models and notes new bars and beats.
struct Rebuilds {
  explicit Rebuilds(EditController& edit, EditModel& model) : m_model(model), m_bars(model.barsBeats.get()) {
    m_connections[0] =
        QObject::connect(&edit.markerList()->model(), &QAbstractItemModel::modelReset, [this] { ++markers; });
    m_connections[1] =
        QObject::connect(&edit.eventList()->model(), &QAbstractItemModel::modelReset, [this] { ++events; });
  }
  ~Rebuilds() {
    for (const auto& c : m_connections)
      QObject::disconnect(c);
  }
  QMetaObject::Connection m_connections[2];
  bool barsReloaded() const { return m_model.barsBeats.get() != m_bars; }
  int markers = 0;
  int events = 0;
  EditModel& m_model;
  const BarsBeatsEventSequence* m_bars;
};

TEST_F(EditPanelTest, UndoAndRedoRebuildWhatTheTouchedCodesNeed) {
  Open();
  struct Case {
    unsigned char code;
    bool markers, events, bars;
  };
  // A click renumbers the beats it divides: the markers' bar texts are read again.
  for (const Case& c : std::vector<Case>{
           {codes::MARKER, true, false, false}, {codes::CLICK, true, true, true}, {codes::VAMP, false, true, false}}) {
    SCOPED_TRACE(c.code);
    const cmn::QarnEvent* e = c.code == codes::MARKER ? m_model->markers.front() : PanelEventOf(c.code);
    ASSERT_NE(e, nullptr);
    const auto copy = CL::CopyQarnEvent(*e);
    if (c.code == codes::MARKER) {
      m_edit->onQarnEditEventStringValues(*copy, "Prologue");
    } else {
      m_edit->onQarnEditEventIntValues(*copy, 2);
    }
    m_edit->onChangeLogEdited({});
    for (bool undo : {true, false}) {
      Rebuilds rebuilt(*m_edit, *m_model);
      m_face->Recorder().ClearCalls();
      undo ? m_edit->UndoRequested() : m_edit->RedoRequested();
      EXPECT_GE(Pauses(), 1);
      EXPECT_EQ(rebuilt.markers > 0, c.markers);
      EXPECT_EQ(rebuilt.events > 0, c.events);
      EXPECT_EQ(rebuilt.barsReloaded(), c.bars);
      // The first edit undone brings the log back to what was loaded: nothing to save.
      EXPECT_EQ(m_model->needsSave, !(undo && c.code == codes::MARKER));
      EXPECT_TRUE(m_model->needsUpload);
    }
  }
  EXPECT_EQ(QString::fromStdString(m_model->markers.front()->value()), "Prologue");
}

TEST_F(EditPanelTest, EveryChangePausesFirstAndASongLoadDoesNot) {
  Open();
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"add",
       [&] {
         CL::Vamp v(7680, 9600, "", 2);
         m_edit->onQarnMakeEvent(v);
       }},
      {"change", [&] { m_edit->onQarnEditEventIntValues(*CL::CopyQarnEvent(*PanelEventOf(codes::VAMP)), 4); }},
      {"move",
       [&] {
         const auto copy = CL::CopyQarnEvent(*PanelEventOf(codes::CUT));
         m_edit->onQarnEditEventStartEndValues(*copy, copy->start() + 480, copy->end() + 480);
       }},
      {"refresh", [&] { m_edit->onChangeLogEdited({}); }},
      {"delete",
       [&] {
         ChooseEventRow(RowOf(codes::REPEAT));
         m_edit->DeleteRequested();
       }},
      {"undo", [&] { m_edit->UndoRequested(); }},
      {"redo", [&] { m_edit->RedoRequested(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    m_face->Recorder().ClearCalls();
    step.run();
    EXPECT_GE(Pauses(), 1);
  }
  ChooseEventRow(0);
  ASSERT_TRUE(Enabled("editButtonControl"));
  m_face->Recorder().ClearCalls();
  m_timeline->onSongLoaded("2");
  m_edit->onSongLoaded("2");
  EXPECT_EQ(Pauses(), 0);
  EXPECT_FALSE(Enabled("editButtonControl"));
  EXPECT_FALSE(Enabled("deleteButtonControl"));
  // Delete with nothing selected neither pauses nor refreshes.
  Rebuilds rebuilt(*m_edit, *m_model);
  m_edit->DeleteRequested();
  EXPECT_EQ(Pauses(), 0);
  EXPECT_EQ(rebuilt.events, 0);
}

TEST_F(EditPanelTest, DeleteUndoAndRedoFromTheBarKeepListsAndTimelineInStep) {
  Open();
  const size_t rows = m_model->panelEvents.size();
  const size_t regions = m_timeline->editRegions().size();
  ChooseEventRow(RowOf(codes::CUT));
  ASSERT_NE(m_model->selectedEvent, nullptr);
  EXPECT_TRUE(Enabled("deleteButtonControl"));
  QMetaObject::invokeMethod(Bar(), "deleteButton");
  EXPECT_EQ(m_model->panelEvents.size(), rows - 1);
  EXPECT_EQ(m_timeline->editRegions().size(), regions - 1);
  EXPECT_EQ(m_model->selectedEvent, nullptr);
  EXPECT_FALSE(Enabled("deleteButtonControl"));
  EXPECT_TRUE(Enabled("undoButtonControl"));
  EXPECT_TRUE(Enabled("saveControl"));
  EXPECT_EQ(RowOf(codes::CUT), -1);
  // The player runs on the edited log.
  EXPECT_TRUE(m_face->GetSongLog()->GetCuts().empty());

  QMetaObject::invokeMethod(Bar(), "undoButton");
  EXPECT_EQ(m_model->panelEvents.size(), rows);
  EXPECT_EQ(m_timeline->editRegions().size(), regions);
  EXPECT_EQ(m_face->GetSongLog()->GetCuts().size(), 1u);
  EXPECT_TRUE(Enabled("redoButtonControl"));
  QMetaObject::invokeMethod(Bar(), "redoButton");
  EXPECT_EQ(m_model->panelEvents.size(), rows - 1);
  EXPECT_TRUE(m_face->GetSongLog()->GetCuts().empty());
}

// The bar row is rebuilt only by an edit that changes the bars: any other edit leaves
// its items alone (no hide and show, no second rebuild), a click edit redraws it.
TEST_F(EditPanelTest, OnlyAnEditOfTheBarsRedrawsTheBarRow) {
  Open();
  const BarsBeatsViewController& row = *m_timeline->barRow();
  ASSERT_FALSE(row.items().empty());
  int hidden = 0;
  std::vector<QMetaObject::Connection> watching;
  auto watch = [&] {
    for (const auto& [index, item] : row.items()) {
      auto* view = qobject_cast<QQuickItem*>(item->qmlObject());
      watching.push_back(QObject::connect(view, &QQuickItem::visibleChanged, [&hidden, view] {
        if (!view->isVisible())
          ++hidden;
      }));
    }
  };
  watch();
  const size_t lines = row.lines().size();
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"add",
       [&] {
         CL::Vamp v(7680, 9600, "", 2);
         m_edit->onQarnMakeEvent(v);
       }},
      {"delete",
       [&] {
         ChooseEventRow(RowOf(codes::CUT));
         m_edit->DeleteRequested();
       }},
      {"undo", [&] { m_edit->UndoRequested(); }},
      {"move",
       [&] {
         const auto copy = CL::CopyQarnEvent(*PanelEventOf(codes::REPEAT));
         m_edit->onQarnEditEventStartEndValues(*copy, copy->start() + 480, copy->end() + 480);
         m_edit->onChangeLogEdited({});
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(row.lines().size(), lines);
  }

  const auto click = CL::CopyQarnEvent(*PanelEventOf(codes::CLICK));
  m_edit->onQarnEditEventIntValues(*click, 2);
  m_edit->onChangeLogEdited({});
  EXPECT_GT(hidden, 0);
  // The row follows the new bars: a line per bar and beat before the end, and the end.
  const uint32_t length = m_face->GetSongLength("1");
  const auto& entries = m_model->barsBeats->entries();
  const size_t expected =
      1 + static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                            [length](const TL::BarsBeats& e) { return e.tick < length; }));
  EXPECT_EQ(row.lines().size(), expected);
  for (const auto& c : watching)
    QObject::disconnect(c);
}

TEST_F(EditPanelTest, RowsBeyondTheListsChooseAndDeleteNothing) {
  Open();
  const size_t rows = m_model->panelEvents.size();
  const int markerRows = static_cast<int>(m_model->markers.size());
  m_face->Recorder().ClearCalls();
  QMetaObject::invokeMethod(m_panel, "markerSelected", Q_ARG(int, markerRows));
  notify::callbackDispatcher.Notify(notify::names::EVT_MARKER_PANEL_SELECTED, markerRows);
  ChooseEventRow(static_cast<int>(rows));
  ChooseEventRow(static_cast<int>(rows) + 1000);
  EXPECT_EQ(m_model->selectedEvent, nullptr);
  EXPECT_TRUE(m_face->Recorder().Calls().empty());
  m_edit->DeleteRequested();
  EXPECT_EQ(m_model->panelEvents.size(), rows);
  // A marker chosen in range seeks there and is selected.
  QMetaObject::invokeMethod(m_panel, "markerSelected", Q_ARG(int, 1));
  EXPECT_EQ(m_model->selectedEvent, m_model->markers[1]);
  const auto calls = m_face->Recorder().Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("Seek(3840)")), calls.end());
}

// Undo, redo or delete of a vamp that was changed behind the editor's back cannot
// apply: one "Edit Failed" error, and every view is rebuilt from the log as it stands.
struct FailingStep {
  const char* name;
  // Brings the panel to the step (the log still as the editor knows it).
  std::function<void(EditController&, EditModel&, const cmn::QarnEvent& vamp, int vampRow)> prepare;
  std::function<void(EditController&)> step;
};

void PrintTo(const FailingStep& step, std::ostream* out) { *out << step.name; }

class EditPanelFailTest : public EditPanelTest, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(EditPanelFailTest, AFailingStepShowsOneErrorAndRebuildsEverything) {
  Open();
  GetParam().prepare(*m_edit, *m_model, *PanelEventOf(codes::VAMP), RowOf(codes::VAMP));
  {
    ActiveChangeLogExclusive access;
    access.Get().GetSongLogs().at("1")->GetVamps().clear();
  }
  QSignalSpy errors(m_edit.get(), &QmlController::error);
  Rebuilds rebuilt(*m_edit, *m_model);
  GetParam().step(*m_edit);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors[0][1].value<std::string>(), "Edit Failed");
  EXPECT_EQ(errors[0][0].value<std::string>().rfind("The edit could not be completed because: ", 0), 0u);
  EXPECT_GT(rebuilt.events, 0);
  EXPECT_GT(rebuilt.markers, 0);
  EXPECT_TRUE(rebuilt.barsReloaded());
  EXPECT_EQ(RowOf(codes::VAMP), -1);
  EXPECT_EQ(m_model->selectedEvent, nullptr);
  EXPECT_TRUE(m_timeline->editRegions().size() > 0);
}

void ChangeTheVamp(EditController& edit, const cmn::QarnEvent& vamp) {
  const auto copy = CL::CopyQarnEvent(vamp);
  edit.onQarnEditEventIntValues(*copy, 6);
  edit.onChangeLogEdited({});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EditPanelFailTest,
    ::testing::Values(
        FailingStep{"Undo", [](EditController& e, EditModel&, const cmn::QarnEvent& v, int) { ChangeTheVamp(e, v); },
                    [](EditController& e) { e.UndoRequested(); }},
        FailingStep{"Redo",
                    [](EditController& e, EditModel&, const cmn::QarnEvent& v, int) {
                      ChangeTheVamp(e, v);
                      e.UndoRequested();
                    },
                    [](EditController& e) { e.RedoRequested(); }},
        FailingStep{"Delete",
                    [](EditController&, EditModel& model, const cmn::QarnEvent&, int row) {
                      notify::callbackDispatcher.Notify(notify::names::EVT_CHANGE_LOG_PANEL_SELECTED, row);
                      ASSERT_NE(model.selectedEvent, nullptr);
                      ASSERT_EQ(model.selectedEvent->code(), codes::VAMP);
                    },
                    [](EditController& e) { e.DeleteRequested(); }}),
    [](const ::testing::TestParamInfo<FailingStep>& info) { return std::string(info.param.name); });

// A change the player cannot load is taken back, and the user is told so once the
// player has loaded the log as it was; when that load fails too, the one error says
// that. Either way the log holds the vamp as it was, and every view is rebuilt from it.
struct UnloadableEdit {
  const char* name;
  int failedLoads;
  const char* said;  // after "The edit could not be completed because: no room"
};

void PrintTo(const UnloadableEdit& c, std::ostream* out) { *out << c.name; }

class EditPanelUnloadableTest : public EditPanelTest, public ::testing::WithParamInterface<UnloadableEdit> {};

TEST_P(EditPanelUnloadableTest, AnEditThePlayerCannotLoadIsTakenBack) {
  Open();
  const cmn::QarnEvent* vamp = PanelEventOf(codes::VAMP);
  ASSERT_NE(vamp, nullptr);
  const int before = vamp->int_value();
  const auto copy = CL::CopyQarnEvent(*vamp);
  QSignalSpy errors(m_edit.get(), &QmlController::error);
  Rebuilds rebuilt(*m_edit, *m_model);
  m_face->Recorder().FailChangeLogLoads(GetParam().failedLoads, "no room");
  m_edit->onQarnEditEventIntValues(*copy, before + 3);
  m_edit->onChangeLogEdited({});

  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors[0][0].value<std::string>(),
            std::string("The edit could not be completed because: no room") + GetParam().said);
  EXPECT_EQ(errors[0][1].value<std::string>(), "Edit Failed");
  {
    ActiveChangeLogShared access;
    const auto& vamps = access.Get().GetSongLogs().at("1")->GetVamps();
    ASSERT_EQ(vamps.size(), 1u);
    EXPECT_EQ(vamps.front().int_value(), before);
  }
  ASSERT_NE(PanelEventOf(codes::VAMP), nullptr);
  EXPECT_EQ(PanelEventOf(codes::VAMP)->int_value(), before);
  EXPECT_GT(rebuilt.events, 0);
  EXPECT_GT(rebuilt.markers, 0);
  EXPECT_TRUE(rebuilt.barsReloaded());
  EXPECT_FALSE(Editor().CanUndo());
}

INSTANTIATE_TEST_SUITE_P(
    Loads, EditPanelUnloadableTest,
    ::testing::Values(UnloadableEdit{"TheLogAsItWasLoads", 1, "\n\nThe edit was taken back; the change log is as it was."},
                      UnloadableEdit{"TheLogAsItWasFailsToo", 2,
                                     "\n\nThe edit was taken back, but the player could not load the change log as "
                                     "it was either: no room"}),
    [](const ::testing::TestParamInfo<UnloadableEdit>& info) { return std::string(info.param.name); });

TEST_F(EditPanelTest, AReadOnlyPanelSelectsAndChangesNothing) {
  Open(false);
  const size_t rows = m_model->panelEvents.size();
  ChooseEventRow(RowOf(codes::CUT));
  EXPECT_EQ(m_model->selectedEvent, nullptr);
  Editor().ClearHistory();
  m_face->Recorder().ClearCalls();
  m_edit->UndoRequested();
  m_edit->DeleteRequested();
  CL::Vamp v(7680, 9600, "", 2);
  m_edit->onQarnMakeEvent(v);
  EXPECT_EQ(Pauses(), 0);
  EXPECT_EQ(m_model->panelEvents.size(), rows);
  for (const char* button : {"editButtonControl", "deleteButtonControl", "undoButtonControl", "redoButtonControl",
                             "saveControl", "shareControl"}) {
    EXPECT_FALSE(Enabled(button)) << button;
  }
  EXPECT_FALSE(Bar()->property("enabled").toBool());
}

// The change log with the highest version in the show folder, read back from its file.
CL::ChangeLog NewestLog(const std::string& folder) {
  std::filesystem::path newest;
  cmn::QARNVersion newestVersion;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string stem = entry.path().stem().string();
    if (entry.path().extension() != ".logdata" || stem.rfind('-') == std::string::npos)
      continue;
    cmn::QARNVersion version;
    version.SetWithString(stem.substr(stem.rfind('-') + 1));
    if (newest.empty() || newestVersion < version) {
      newest = entry.path();
      newestVersion = version;
    }
  }
  return CL::ChangeLog(newest.string(), "");
}

// Events a little after a beat in a 3/4 song, without and then with a 16th-note click
// over their bars: each list names the bar and beat the event's edit tool opens on. A
// caesura 357 ticks after 14:1 is listed at 14:1, as its tool shows it with its shift.
TEST_F(EditPanelTest, ListsNameThePositionEachEventsToolOpensOn) {
  constexpr uint32_t kBeat = 480, kBar = 3 * kBeat;
  auto at = [](uint32_t bar, uint32_t beat = 1, int offset = 0) {
    return static_cast<uint32_t>(static_cast<int>((bar - 1) * kBar + (beat - 1) * kBeat) + offset);
  };
  core::test::SongSpec shape;
  shape.bars = 20;
  shape.beatsPerBar = 3;
  Open(true, true, shape, [&](CL::SongLog& log) {
    log.GetCaesuras().push_back(CL::Caesura(at(14, 1, 357), "caesura.a", 0));
    log.GetOscs().push_back(CL::Osc(at(15, 2, 300), "osc.a", CL::OscProperties("/lights/cue 1", "NETWORK0")));
    log.GetVamps().push_back(CL::Vamp(at(16, 1, 300), at(17, 2, 100), "vamp.a", 2));
    log.GetMarkers().push_back(CL::Marker(at(14, 2, 250), "Lift", "marker.a"));
  });
  EventListModel& events = m_edit->eventList()->model();
  MarkerListModel& markers = m_edit->markerList()->model();
  auto toolText = [](EditToolController& tool, const char* bar, const char* beat) {
    return tool.child(bar)->property("displayText").toString() + ":" +
           tool.child(beat)->property("displayText").toString();
  };
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int row = 0; row < events.rowCount(); ++row) {
      cmn::QarnEvent* e = m_model->panelEvents[static_cast<size_t>(row)].get();
      SCOPED_TRACE(testing::Message() << e->code() << " at " << e->start());
      std::unique_ptr<EditToolController> tool;
      switch (e->code()) {
        case codes::CAESURA: {
          auto caesura = std::make_unique<CaesuraToolController>(&m_engine, m_face, m_edit.get());
          caesura->onCaesuraEdit(e);
          tool = std::move(caesura);
          break;
        }
        case codes::OSC: {
          auto osc = std::make_unique<OscToolController>(&m_engine, m_face, m_edit.get());
          osc->onToolEdit(e, m_face->GetMinStartTickIndex());
          tool = std::move(osc);
          break;
        }
        case codes::VAMP: {
          auto vamp = std::make_unique<VampToolController>(&m_engine, m_face, m_edit.get());
          vamp->onVampEdit(e);
          tool = std::move(vamp);
          break;
        }
        case codes::CLICK: {
          auto click = std::make_unique<ClickToolController>(&m_engine, m_face, m_edit.get());
          click->onClickEdit(e);
          tool = std::move(click);
          break;
        }
        default:
          ADD_FAILURE() << "no tool opened";
          continue;
      }
      EXPECT_EQ(events.data(events.index(row), EventListModel::kIn).toString(),
                toolText(*tool, "inBarInput", "inBeatInput"));
      if (e->IsPairedEvent()) {
        EXPECT_EQ(events.data(events.index(row), EventListModel::kOut).toString(),
                  toolText(*tool, "outBarInput", "outBeatInput"));
      }
    }
    ASSERT_EQ(markers.rowCount(), 1);
    MarkerToolController marker(&m_engine, m_face, m_edit.get());
    marker.onMarkerEdit(m_model->markers.front());
    EXPECT_EQ(markers.data(markers.index(0), MarkerListModel::kLocation).toString(),
              toolText(marker, "inBarInput", "inBeatInput"));
  };
  check("without a click");
  ASSERT_GE(RowOf(codes::CAESURA), 0);
  EXPECT_EQ(events.data(events.index(RowOf(codes::CAESURA)), EventListModel::kIn).toString(), "14:1");
  EXPECT_EQ(events.data(events.index(RowOf(codes::OSC)), EventListModel::kIn).toString(), "15:2");

  CL::Click click(at(13), at(18), "click.a", 2);
  m_edit->onQarnMakeEvent(click);
  ASSERT_GE(RowOf(codes::CLICK), 0);
  check("with a 16th-note click");
}

// A vamp made or moved to the beat another vamp starts on is one the player sets aside:
// its tool says so before OK. The vamp itself, reopened, does not count.
TEST_F(EditPanelTest, AVampToolSaysWhenAnotherVampStartsOnItsBeat) {
  Open();
  const cmn::QarnEvent* existing = PanelEventOf(codes::VAMP);
  ASSERT_NE(existing, nullptr);
  const auto notice = [](EditToolController& tool) { return tool.qmlObject()->property("notice").toString(); };
  VampToolController made(&m_engine, m_face, m_edit.get());
  made.onVampButtonClicked(made.positionAt(existing->start()), made.positionAt(existing->end()));
  EXPECT_EQ(notice(made).toStdString(), VampToolController::kSameStart);
  // Another in beat: the notice goes.
  QObject* beat = made.child("inBeatInput");
  beat->setProperty("currentIndex", beat->property("currentIndex").toInt() + 1);
  made.inBarBeatChanged_();
  EXPECT_TRUE(notice(made).isEmpty()) << notice(made).toStdString();

  VampToolController reopened(&m_engine, m_face, m_edit.get());
  reopened.onVampEdit(const_cast<cmn::QarnEvent*>(existing));
  EXPECT_TRUE(notice(reopened).isEmpty()) << notice(reopened).toStdString();
}

// A click edit over the start of bar 5 renumbers the beats after it in the timeline's
// ruler; a marker at the click's end. The ruler, the banner (the play
// cursor), the marker list and tool, the click's row and tool and the player's bar text
// all give that tick one name, at every resolution and in every meter.
TEST_F(EditPanelTest, OnePositionHasOneBarAndBeatNameInEveryView) {
  struct Meter {
    int beats, unit;
    int clickValue;    // 32nds a click
    int clickBeats;    // the score's beats the click covers
    const char* name;  // of the click's end, as the ruler counts it
  };
  // The score names the click's end 5:3 (2/2: 5:2).
  const std::vector<Meter> meters = {
      {4, 4, 16, 2, "5:2"}, {3, 4, 16, 2, "5:2"}, {6, 8, 8, 2, "5:2"}, {2, 2, 8, 1, "5:3"}};
  for (const uint16_t resolution : {96, 120, 128, 192, 256, 384, 480, 512, 960, 1024}) {
    for (const Meter& meter : meters) {
      SCOPED_TRACE(testing::Message() << resolution << " ticks a quarter, " << meter.beats << "/" << meter.unit);
      core::test::SongSpec shape;
      shape.ticksPerQuarter = resolution;
      shape.bars = 8;
      shape.beatsPerBar = meter.beats;
      shape.beatUnit = meter.unit;
      const uint32_t beat = resolution * 4u / static_cast<uint32_t>(meter.unit);
      const uint32_t bar5 = 4 * static_cast<uint32_t>(meter.beats) * beat;
      const uint32_t tick = bar5 + static_cast<uint32_t>(meter.clickBeats) * beat;
      m_edit.reset();
      m_timeline.reset();
      delete m_panel;
      delete m_timelineView;
      m_panel = nullptr;
      m_timelineView = nullptr;
      Open(true, true, shape, [&](CL::SongLog& log) {
        log.GetClicks().push_back(CL::Click(bar5, tick, "click.a", meter.clickValue));
        log.GetMarkers().push_back(CL::Marker(tick, "Lift", "marker.a"));
      });
      const std::string name = meter.name;
      // The ruler: the line drawn at the tick.
      const auto& ruler = m_model->barsBeats->entries();
      const auto line = std::find_if(ruler.begin(), ruler.end(), [&](const TL::BarsBeats& b) { return b.tick == tick; });
      ASSERT_NE(line, ruler.end());
      EXPECT_EQ(TL::as_string(*line), name);
      EXPECT_EQ(m_face->GetBarString(tick), name);
      // The banner: the play cursor standing on the tick.
      UserControls controls;
      HowToPlay cursor(controls);
      {
        ActiveChangeLogShared access;
        cursor.SetData(access.Get().GetSongLog("1"), core::test::BuildSong(shape).GetTimeline(), resolution);
      }
      cursor.Seek(tick);
      EXPECT_EQ(cursor.GetBarString(), name);
      // The lists and the tools.
      MarkerListModel& markers = m_edit->markerList()->model();
      ASSERT_EQ(markers.rowCount(), 1);
      EXPECT_EQ(markers.data(markers.index(0), MarkerListModel::kLocation).toString().toStdString(), name);
      MarkerToolController marker(&m_engine, m_face, m_edit.get());
      marker.onMarkerEdit(m_model->markers.front());
      EXPECT_EQ(marker.child("inBarInput")->property("displayText").toString().toStdString() + ":" +
                    marker.child("inBeatInput")->property("displayText").toString().toStdString(),
                name);
      EventListModel& events = m_edit->eventList()->model();
      const int row = RowOf(codes::CLICK);
      ASSERT_GE(row, 0);
      EXPECT_EQ(events.data(events.index(row), EventListModel::kOut).toString().toStdString(), name);
      ClickToolController clickTool(&m_engine, m_face, m_edit.get());
      clickTool.onClickEdit(m_model->panelEvents[static_cast<size_t>(row)].get());
      EXPECT_EQ(clickTool.child("outBarInput")->property("displayText").toString().toStdString() + ":" +
                    clickTool.child("outBeatInput")->property("displayText").toString().toStdString(),
                name);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

// Presses an item at x pixels from its left, moves the pointer dx pixels in steps and
// lets go there.
void DragFrom(QQuickWindow* window, QQuickItem* item, double x, int dx) {
  const QPoint from = item->mapToScene(QPointF(x, item->height() / 2)).toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, from);
  for (int step = 1; step <= 8; ++step)
    QTest::mouseMove(window, from + QPoint(dx * step / 8, 0));
  QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(dx, 0));
}

// Items dragged on the timeline at several zooms and scroll positions (regions by their
// body and by either end, markers, caesuras and cues by their mark), answered by the
// program's own handler of the timeline's drag and saved after each: each lands on the
// bar or beat nearest to where the pointer let go, a moved region keeps its length to
// the tick, a point event keeps no end, the saved log holds exactly that, and the lists
// name the bar and beat the event is on.
TEST_F(EditPanelTest, ADraggedEditLandsWhereItIsLetGoKeepsItsLengthAndIsSavedSo) {
  // 40 bars of 4/4 at 120 ticks a beat.
  constexpr uint32_t kBeat = 120, kBar = 4 * kBeat;
  auto at = [](uint32_t bar, uint32_t beat = 1, int offset = 0) {
    return static_cast<uint32_t>(static_cast<int>((bar - 1) * kBar + (beat - 1) * kBeat) + offset);
  };
  core::test::SongSpec shape;
  shape.bars = 40;
  shape.ticksPerQuarter = kBeat;
  Open(true, true, shape, [&](CL::SongLog& log) {
    log.GetVamps().push_back(CL::Vamp(at(5, 1, 40), at(6, 1, 40), "vamp.off", 2));  // 40 ticks after a beat
    log.GetRepeats().push_back(CL::Repeat(at(24, 3, -10), at(25, 1, -10), "repeat.short", 2));
    log.GetCuts().push_back(CL::Cut(at(30), at(32), "cut.a", 0));
    log.GetTranspositions().push_back(CL::Transpose(at(20), at(23), "transpose.a", 2));
    log.GetMarkers().push_back(CL::Marker(at(24, 3, -10), "Bridge", "marker.bridge"));
    log.GetCaesuras().push_back(CL::Caesura(at(12), "caesura.a", 0));
    log.GetOscs().push_back(CL::Osc(at(16), "osc.a", CL::OscProperties("/lights/cue 1", "NETWORK0")));
  });
  auto barBeat = [](uint32_t tick) {
    return QString::number(tick / kBar + 1) + ":" + QString::number(tick % kBar / kBeat + 1);
  };
  EventListModel& events = m_edit->eventList()->model();
  auto rowOf = [&](unsigned char code) {
    for (int row = 0; row < events.rowCount(); ++row) {
      if (m_model->panelEvents[static_cast<size_t>(row)]->code() == code)
        return events.index(row);
    }
    return QModelIndex();
  };
  // Ten ticks short of 24:3 is drawn at 24:3, and both lists say so.
  EXPECT_EQ(events.data(rowOf(codes::REPEAT), EventListModel::kIn).toString(), "24:3");
  EXPECT_EQ(events.data(rowOf(codes::REPEAT), EventListModel::kOut).toString(), "25:1");
  MarkerListModel& markers = m_edit->markerList()->model();
  ASSERT_EQ(markers.rowCount(), 1);
  EXPECT_EQ(markers.data(markers.index(0), MarkerListModel::kLocation).toString(), "24:3");

  enum Grip { kBody, kLeftEnd, kRightEnd };
  struct Drag {
    unsigned char code;
    double scale;
    double left;   // where the item's left edge stands in the strip, pixels
    Grip grip;
    double beats;  // how far the pointer moves
    uint32_t start, end;
  };
  const std::vector<Drag> drags = {
      {codes::TRANSPOSE, 1.0, 200, kBody, 8, at(22), at(25)},        // two bars on
      {codes::CUT, 0.15, 600, kBody, 12, at(32), at(34)},  // three bars on, but the row draws only every few bars
      {codes::TRANSPOSE, 2.0, 100, kBody, -5, at(20, 4), at(23, 4)},  // back, to a beat
      {codes::CUT, 3.4, 300, kBody, 2.4, at(32, 3), at(34, 3)},          // the nearest beat
      {codes::VAMP, 1.0, 400, kBody, 4, at(6), at(7)},                   // off the beat onto it
      {codes::TRANSPOSE, 2.0, 300, kRightEnd, 4, at(20, 4), at(24, 4)},
      {codes::CUT, 1.0, 500, kLeftEnd, -3, at(31, 4), at(34, 3)},
      {codes::TRANSPOSE, 0.15, 50, kBody, 40, at(32), at(36)},  // ten bars on; no beat drawn, so the nearest drawn bar
      {codes::MARKER, 1.0, 300, kBody, 6, at(26, 1), 0},                // off the beat, a bar and a half on
      {codes::MARKER, 2.0, 500, kBody, -9, at(23, 4), 0},
      {codes::CAESURA, 1.0, 200, kBody, 5, at(13, 2), 0},
      {codes::CAESURA, 0.6, 700, kBody, -10.6, at(11), 0},  // back; no beat drawn, so the nearest bar
      {codes::OSC, 1.0, 400, kBody, 3, at(16, 4), 0},
      {codes::OSC, 3.4, 200, kBody, -1.2, at(16, 3), 0},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(testing::Message() << d.code << " at zoom " << d.scale << " by " << d.beats << " beats");
    m_timelineView->setProperty("viewScale", d.scale);
    const cmn::QarnEvent* event = nullptr;
    if (d.code == codes::MARKER) {
      ASSERT_EQ(m_model->markers.size(), 1u);
      event = m_model->markers.front();
    } else {
      event = PanelEventOf(d.code);
    }
    ASSERT_NE(event, nullptr);
    const uint32_t length = event->end() - event->start();
    m_timelineView->setProperty("contentX", std::max(0.0, 30 + event->start() / m_timeline->ticksPerUnit() * d.scale - d.left));
    const auto* items = d.code == codes::MARKER    ? &m_timeline->markers()
                        : d.code == codes::CAESURA ? &m_timeline->caesuras()
                        : d.code == codes::OSC     ? &m_timeline->glyphs()
                                                   : &m_timeline->editRegions();
    QQuickItem* item = nullptr;
    for (const auto& drawn : *items) {
      if (drawn->event() != nullptr && drawn->event()->code() == d.code)
        item = qobject_cast<QQuickItem*>(drawn->qmlObject());
    }
    ASSERT_NE(item, nullptr);
    const double grab = d.grip == kBody ? item->width() / 2 : d.grip == kLeftEnd ? 1 : item->width() - 2;
    DragFrom(m_window.get(), item, grab, static_cast<int>(std::lround(d.beats * kBeat / m_timeline->ticksPerUnit() * d.scale)));

    const CL::ChangeLog before = NewestLog(m_folder.show());
    m_face->SaveChangelog(false);
    const CL::ChangeLog saved = NewestLog(m_folder.show());
    ASSERT_LT(before.GetVersion(), saved.GetVersion());
    const cmn::QarnEvent* written = nullptr;
    saved.GetSongLog("1").ForEachSequence([&](const auto& sequence) {
      for (const cmn::QarnEvent& e : sequence) {
        if (e.code() == d.code)
          written = &e;
      }
    });
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->start(), d.start);
    EXPECT_EQ(written->end(), d.end);
    // Where beats are hidden it lands on a bar line the bar row draws at this zoom.
    const auto& lines = m_timeline->barRow()->lines();
    EXPECT_TRUE(d.scale >= 1.0 || std::any_of(lines.begin(), lines.end(), [&](const BarLine& l) {
                  return l.tick == d.start && l.isBar && l.shown;
                })) << barBeat(d.start).toStdString() << " is not drawn";
    if (d.code == codes::MARKER) {
      ASSERT_EQ(markers.rowCount(), 1);
      EXPECT_EQ(markers.data(markers.index(0), MarkerListModel::kLocation).toString(), barBeat(d.start));
      continue;
    }
    if (d.grip == kBody && written->IsPairedEvent()) {
      EXPECT_EQ(written->end() - written->start(), length);
    }
    EXPECT_EQ(events.data(rowOf(d.code), EventListModel::kIn).toString(), barBeat(d.start));
    EXPECT_EQ(events.data(rowOf(d.code), EventListModel::kOut).toString(),
              written->IsPairedEvent() ? barBeat(d.end) : QString("-"));
  }
}

}  // namespace
}  // namespace qarn::qt
