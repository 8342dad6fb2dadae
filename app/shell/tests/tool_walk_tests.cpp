// Every event kind the product offers, walked through its tool window on the demo show
// through the real main controller and edit controller (virtual MIDI, offscreen): made
// from the edit bar, reopened by double-click and from the event list, changed and
// undone, with the lists and the timeline following. OSC cues in a build with the OSC
// switch on; effect cues with the demo's effects installed and the edit bar's effect
// buttons on. Also the demo's own effect cues, and an effect cue opened with no manifest.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/shell/tests/walk_fixture.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/list_controllers.h"
#include "app/timeline/timeline_controller.h"
#include "core/events.h"
#include "kit/format.h"

namespace qarn::qt {
namespace {

using test::Spin;

// Everything about an event that a tool can change.
std::string Describe(const cmn::QarnEvent& e) {
  const CL::SfxProperties s = e.sfx_properties();
  return kit::format("%c %s %u-%u int=%d float=%g text=%s osc=%s|%s sfx=%s|%s|%.2f|%.2f", e.code(), e.EventId().c_str(),
                     e.start(), e.end(), e.int_value(), static_cast<double>(e.float_value()), e.value().c_str(),
                     e.osc_properties().Message().c_str(), e.osc_properties().NetworkId().c_str(), s.name().c_str(),
                     s.effectId().c_str(), static_cast<double>(s.volume()), static_cast<double>(s.pan()));
}

class ToolWalkTest : public test::WalkFixture {
 protected:
  // With or without the demo's effects in the system data folder.
  explicit ToolWalkTest(bool withEffects = true) {
    InstallDemo(QARN_DEMO_SHOW, withEffects ? QARN_DEMO_EFFECTS : nullptr);
  }

  bool Ready() {
    const bool ready = Launch(std::make_unique<test::OscOnFactory>(), [&] {
      return Main()->editController() != nullptr && SongList()->property("currentIndex").toInt() >= 0;
    });
    m_main = Main();
    return ready;
  }
  EditController& Edit() { return *m_main->editController(); }
  EditModel& Model() { return *m_main->editModel(); }
  QObject* SongList() { return Panel()->property("songListControl").value<QObject*>(); }
  QObject* EventList() { return Panel()->property("eventListControl").value<QObject*>(); }
  uint32_t Start() { return m_main->player()->GetCurrentStartTickIndex(); }

  // The event of the active change log with this id, described; empty when none has it.
  std::string InLog(const std::string& id) {
    for (const auto& e : m_main->player()->GetChangeLogPanelEvents()) {
      if (e->EventId() == id)
        return Describe(*e);
    }
    for (const cmn::QarnEvent* e : m_main->player()->GetMarkers()) {
      if (e->EventId() == id)
        return Describe(*e);
    }
    return "";
  }
  size_t LogEvents() {
    return m_main->player()->GetChangeLogPanelEvents().size() + m_main->player()->GetMarkers().size();
  }
  QObject* MarkerList() { return Panel()->property("markerListControl").value<QObject*>(); }
  // Chooses the event in its list (markers in the marker list); false when no row has it.
  bool Choose(const std::string& id, bool marker) {
    if (!marker) {
      for (size_t i = 0; i < Model().panelEvents.size(); ++i) {
        if (Model().panelEvents[i]->EventId() == id) {
          EventList()->setProperty("currentIndex", static_cast<int>(i));
          return true;
        }
      }
      return false;
    }
    for (const cmn::QarnEvent* e : m_main->player()->GetMarkers()) {
      if (e->EventId() != id)
        continue;
      const auto& rows = Edit().markerList()->model().rows();
      for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == e->value() && rows[i].tick == e->abs_time()) {
          MarkerList()->setProperty("currentIndex", static_cast<int>(i));
          QMetaObject::invokeMethod(MarkerList(), "currentItemChanged", Q_ARG(int, static_cast<int>(i)));
          return true;
        }
      }
    }
    return false;
  }
  int Row(const std::string& id) {
    for (size_t i = 0; i < Model().panelEvents.size(); ++i) {
      if (Model().panelEvents[i]->EventId() == id)
        return static_cast<int>(i);
    }
    return -1;
  }
  size_t ListRows() { return Edit().eventList()->model().rows().size() + Edit().markerList()->model().rows().size(); }
  size_t TimelineItems() {
    TimelineController& t = *m_main->timeline();
    return t.editRegions().size() + t.caesuras().size() + t.markers().size() + t.glyphs().size();
  }
  // The open tool of a kind, with its window shown.
  EditToolController* Tool(char code) {
    EditToolController* tool = m_main->editTool(static_cast<unsigned char>(code));
    if (tool == nullptr || tool->qmlObject() == nullptr || !tool->qmlObject()->property("visible").toBool())
      return nullptr;
    return tool;
  }
  // OK in the tool's window; the tool goes once the event loop runs.
  void Ok(char code) {
    ASSERT_NE(Tool(code), nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(Tool(code)->qmlObject(), "accept"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_main->editTool(static_cast<unsigned char>(code)), nullptr);
  }
  void Close(char code) {
    ASSERT_NE(Tool(code), nullptr);
    QMetaObject::invokeMethod(Tool(code)->qmlObject(), "close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::string DialogTitle() {
    DialogController* dialog = m_main->messageDialog();
    return dialog != nullptr && dialog->qmlObject() != nullptr
               ? dialog->qmlObject()->property("title").toString().toStdString()
               : std::string();
  }
  std::string DialogText() {
    DialogController* dialog = m_main->messageDialog();
    return dialog != nullptr && dialog->qmlObject() != nullptr
               ? dialog->qmlObject()->property("text").toString().toStdString()
               : std::string();
  }

  MusicalMainController* m_main = nullptr;
};

TEST_F(ToolWalkTest, EachKindIsMadeReopenedChangedAndUndoneWithListsAndTimelineFollowing) {
  ASSERT_TRUE(Ready()) << (m_main != nullptr ? m_main->statusText().toStdString() : "no main controller");
  // The edit bar's effect buttons, which this product hides.
  Window()->setProperty("sfxEnable", true);
  const int s = static_cast<int>(Start());
  struct Kind {
    char code;
    const char* button;
    bool range;
    std::function<void(QObject*)> fill;    // the new event's values
    std::function<void(QObject*)> change;  // a value changed on reopening, besides the in position
  };
  const auto set = [](const char* name, QVariant value) {
    return [name, value](QObject* w) { w->setProperty(name, value); };
  };
  const std::vector<Kind> kinds = {
      {'B', "cutButtonPressed", true, nullptr, nullptr},
      {'M', "skipButtonPressed", true, nullptr, nullptr},
      {'@', "vampButtonPressed", true, nullptr, nullptr},
      {'A', "repeatButtonPressed", true, nullptr, nullptr},
      // A transposition of +0 is refused: two half steps up.
      {'C', "transposeButtonPressed", true, set("value", "2"), nullptr},
      {'D', "tempoButtonPressed", true, nullptr, nullptr},
      {'L', "clickButtonPressed", true, nullptr, set("clickCountIndex", 2)},
      {'N', "caesuraButtonPressed", false, nullptr, nullptr},
      {'E', "markerButtonPressed", false, set("strValue", "Walk"), set("strValue", "Walked")},
      {'S', "oscButtonPressed", false, set("strValue", "/qarn/volume -6"), set("strValue", "/qarn/fadeout 2")},
      {'Q', "primarySFXButtonPressed", false, set("name", "Walk"), set("volume", 40)},
      {'R', "ambientSFXButtonPressed", true, set("name", "Walk"), set("volume", 40)},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::string(1, k.code));
    const size_t rows = ListRows();
    const size_t items = TimelineItems();
    const size_t logEvents = LogEvents();

    // Made from the edit bar, two bars into the song (to four bars for a range).
    if (k.range) {
      ASSERT_TRUE(QMetaObject::invokeMethod(Window(), k.button, Q_ARG(int, s + 3840), Q_ARG(int, s + 7680)));
    } else {
      ASSERT_TRUE(QMetaObject::invokeMethod(Window(), k.button, Q_ARG(int, s + 3840)));
    }
    ASSERT_NE(Tool(k.code), nullptr) << DialogTitle() << ": " << DialogText();
    QObject* w = Tool(k.code)->qmlObject();
    EXPECT_FALSE(w->property("isEdit").toBool());
    if (k.fill)
      k.fill(w);
    const std::string id = w->property("eventId").toString().toStdString();
    ASSERT_FALSE(id.empty());
    Ok(k.code);
    const std::string made = InLog(id);
    ASSERT_FALSE(made.empty()) << DialogTitle() << ": " << DialogText();
    EXPECT_EQ(LogEvents(), logEvents + 1);
    EXPECT_EQ(ListRows(), rows + 1);
    EXPECT_EQ(TimelineItems(), items + 1);
    EXPECT_TRUE(m_main->hasUnsavedChanges());

    // Reopened by a double-click on the timeline, after choosing it in the list; an
    // untouched OK changes nothing.
    const bool marker = k.code == 'E';
    ASSERT_TRUE(Choose(id, marker));
    ASSERT_NE(Model().selectedEvent, nullptr);
    EXPECT_EQ(Model().selectedEvent->EventId(), id);
    emit m_main->timeline()->EditDoubleClickedSignal();
    ASSERT_NE(Tool(k.code), nullptr);
    EXPECT_TRUE(Tool(k.code)->qmlObject()->property("isEdit").toBool());
    EXPECT_EQ(Tool(k.code)->qmlObject()->property("eventId").toString().toStdString(), id);
    Ok(k.code);
    EXPECT_EQ(InLog(id), made);

    // Reopened from the event list's edit request, moved a bar earlier and changed.
    ASSERT_TRUE(Choose(id, marker));
    ASSERT_TRUE(QMetaObject::invokeMethod(marker ? MarkerList() : EventList(), "editSelectedItem"));
    ASSERT_NE(Tool(k.code), nullptr);
    w = Tool(k.code)->qmlObject();
    EXPECT_TRUE(w->property("isEdit").toBool());
    QObject* inBar = Tool(k.code)->child("inBarInput");
    ASSERT_NE(inBar, nullptr);
    inBar->setProperty("currentIndex", inBar->property("currentIndex").toInt() - 1);
    if (k.change)
      k.change(w);
    Ok(k.code);
    const std::string changed = InLog(id);
    EXPECT_NE(changed, made);
    EXPECT_EQ(ListRows(), rows + 1);
    EXPECT_EQ(TimelineItems(), items + 1);
    EXPECT_NE(DialogTitle(), "Edit Failed") << DialogText();

    // Undone: the change (one step or two: the move and the value), then the event.
    while (InLog(id) != made && InLog(id) != "")
      Edit().UndoRequested();
    EXPECT_EQ(InLog(id), made);
    Edit().UndoRequested();
    EXPECT_EQ(InLog(id), "");
    // Redone and undone again: the lists and the timeline follow each step.
    Edit().RedoRequested();
    EXPECT_EQ(InLog(id), made);
    EXPECT_EQ(ListRows(), rows + 1);
    EXPECT_EQ(TimelineItems(), items + 1);
    Edit().UndoRequested();
    EXPECT_EQ(InLog(id), "");
    EXPECT_EQ(ListRows(), rows);
    EXPECT_EQ(TimelineItems(), items);
    EXPECT_EQ(LogEvents(), logEvents);
  }
}

TEST_F(ToolWalkTest, TheEditBarsOwnButtonsOpenEachKindsToolAndTheEffectButtonsShowOnlyWithTheSwitch) {
  ASSERT_TRUE(Ready());
  QObject* bar = Panel()->property("editBarControl").value<QObject*>();
  ASSERT_NE(bar, nullptr);
  const auto button = [&](const char* name) { return bar->findChild<QObject*>(QString::fromLatin1(name)); };
  for (const char* name : {"primarySFXButton", "ambientSFXButton"}) {
    ASSERT_NE(button(name), nullptr) << name;
    EXPECT_FALSE(button(name)->property("visible").toBool()) << name;
  }
  Window()->setProperty("sfxEnable", true);
  const std::vector<std::pair<const char*, char>> buttons = {
      {"caesuraButton", 'N'}, {"clickButton", 'L'}, {"cutButton", 'B'},        {"markerButton", 'E'},
      {"repeatButton", 'A'},  {"skipButton", 'M'},  {"tempoButton", 'D'},      {"transposeButton", 'C'},
      {"vampButton", '@'},    {"oscButton", 'S'},   {"primarySFXButton", 'Q'}, {"ambientSFXButton", 'R'}};
  for (const auto& [name, code] : buttons) {
    SCOPED_TRACE(name);
    ASSERT_NE(button(name), nullptr);
    EXPECT_TRUE(button(name)->property("visible").toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(button(name), "clicked"));
    ASSERT_NE(Tool(code), nullptr) << DialogTitle() << ": " << DialogText();
    EXPECT_FALSE(Tool(code)->qmlObject()->property("isEdit").toBool());
    Close(code);
  }
}

TEST_F(ToolWalkTest, TheDemosEffectCuesOpenChangeAndDelete) {
  ASSERT_TRUE(Ready());
  m_main->NextSong_();
  const auto find = [&](char code) -> const cmn::QarnEvent* {
    for (const auto& e : Model().panelEvents) {
      if (e->code() == code)
        return e.get();
    }
    return nullptr;
  };
  ASSERT_TRUE(Spin([&] { return find('Q') != nullptr && find('R') != nullptr; }));
  for (char code : {'Q', 'R'}) {
    SCOPED_TRACE(std::string(1, code));
    const std::string id = find(code)->EventId();
    const std::string before = InLog(id);
    const size_t rows = ListRows();
    EventList()->setProperty("currentIndex", Row(id));
    emit m_main->timeline()->EditDoubleClickedSignal();
    ASSERT_NE(Tool(code), nullptr) << DialogTitle() << ": " << DialogText();
    QObject* w = Tool(code)->qmlObject();
    // The demo's cue as stored: its effect chosen by id, its name and level.
    EXPECT_EQ(w->property("name").toString().toStdString(), find(code)->sfx_properties().name());
    EXPECT_EQ(w->property("effectId").toString().toStdString(), find(code)->sfx_properties().effectId());
    EXPECT_EQ(w->property("volume").toInt(), static_cast<int>(find(code)->sfx_properties().volume() * 100 + 0.5f));
    // The show's output paths are offered: the demo's one, "Stage".
    const auto* paths = w->property("outputPathsModel").value<QAbstractItemModel*>();
    ASSERT_NE(paths, nullptr);
    ASSERT_EQ(paths->rowCount(), 1);
    EXPECT_EQ(paths->data(paths->index(0, 0), paths->roleNames().key("path_name")).toString(), "Stage");
    w->setProperty("volume", 25);
    Ok(code);
    const std::string changed = InLog(id);
    EXPECT_NE(changed.find("|0.25|"), std::string::npos) << changed;
    // Only the volume changed: the untouched positions keep their ticks.
    EXPECT_EQ(changed.substr(0, changed.find(" int=")), before.substr(0, before.find(" int=")));

    EventList()->setProperty("currentIndex", Row(id));
    Edit().DeleteRequested();
    EXPECT_EQ(InLog(id), "");
    EXPECT_EQ(ListRows(), rows - 1);
    Edit().UndoRequested();
    EXPECT_EQ(InLog(id), changed);
    EXPECT_EQ(ListRows(), rows);
  }
}

TEST_F(ToolWalkTest, AnAmbientCueWhoseOutLiesBeforeItsInIsRefusedAndTheUserIsTold) {
  ASSERT_TRUE(Ready());
  Window()->setProperty("sfxEnable", true);
  const int s = static_cast<int>(Start());
  const size_t rows = ListRows();
  ASSERT_TRUE(
      QMetaObject::invokeMethod(Window(), "ambientSFXButtonPressed", Q_ARG(int, s + 7680), Q_ARG(int, s + 3840)));
  ASSERT_NE(Tool('R'), nullptr);
  const std::string id = Tool('R')->qmlObject()->property("eventId").toString().toStdString();
  ASSERT_TRUE(QMetaObject::invokeMethod(Tool('R')->qmlObject(), "accept"));
  // Told in the window, which stays open; nothing reaches the log.
  ASSERT_NE(Tool('R'), nullptr);
  EXPECT_EQ(Tool('R')->qmlObject()->property("refusal").toString(), EditToolController::kEmptyRange);
  EXPECT_EQ(InLog(id), "");
  EXPECT_EQ(ListRows(), rows);
  EXPECT_FALSE(m_main->hasUnsavedChanges());
  Close('R');
}

class NoManifestTest : public ToolWalkTest {
 protected:
  NoManifestTest() : ToolWalkTest(false) {}
};

TEST_F(NoManifestTest, AnEffectToolOpenedWithoutAManifestIsToldAndTheRunGoesOn) {
  ASSERT_TRUE(Ready());
  const uint32_t at = Start() + 1920;
  const CL::SfxProperties properties("Rain", "", "rain", 0, 0.5f, 0.5f, 0.0f);
  CL::Sfx primary(at, "Q-1", properties);
  CL::SfxAmbient ambient(at, at + 3840, "R-1", properties);
  const std::vector<std::pair<const char*, std::function<void()>>> openers = {
      {"edit ambient", [&] { m_main->onEditButton(&ambient); }},
      {"edit primary", [&] { m_main->onEditButton(&primary); }},
      {"new ambient", [&] { m_main->onAmbientSFXButton(static_cast<int>(at), static_cast<int>(at) + 3840); }},
      {"new primary", [&] { m_main->onPrimarySFXButton(static_cast<int>(at)); }},
  };
  for (const auto& [name, open] : openers) {
    SCOPED_TRACE(name);
    open();
    EXPECT_EQ(DialogTitle(), "Error");
    EXPECT_EQ(DialogText(), "Error Creating SFX: Cannot open the manifest file");
    EXPECT_EQ(m_main->editTool('Q'), nullptr);
    EXPECT_EQ(m_main->editTool('R'), nullptr);
  }
  // The run goes on: another tool opens.
  m_main->onMarkerButton(static_cast<int>(at));
  EXPECT_NE(Tool('E'), nullptr);
  Close('E');
}

}  // namespace
}  // namespace qarn::qt
