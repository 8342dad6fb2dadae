// The main controller's part in editing, over the demo show on the virtual MIDI
// backend, offscreen: a row chosen in the list selects and scrolls the timeline, delete,
// undo, redo and drag from the menu, the bar and the timeline keep lists, timeline and
// player in step, the local save numbers its versions and survives failures, and
// closing with unsaved edits asks first. Also the drag clamp and version numbering.
#include "app/shell/musical_main_controller.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/content/discard_confirmation.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/show_manager.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_controller.h"
#include "app/timeline/edit_model.h"
#include "app/timeline/list_controllers.h"
#include "app/timeline/qarn_event_controller.h"
#include "app/timeline/timeline_controller.h"
#include "app/timeline/timeline_edit_controller.h"
#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/codes.h"
#include "core/editor.h"
#include "core/events.h"
#include "core/show_data.h"
#include "core/song_data.h"
#include "core/song_log.h"
#include "core/timeline_items.h"
#include "core/versions.h"
#include "kit/files.h"
#include "midi/midi_commands.h"
#include "midi/midi_message_dispatcher.h"
#include "midi/midi_time_code_controller.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "player_core/interface.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/file_system_faults.h"
#include "testing/fsync_recorder.h"
#include "testing/killed_copy.h"
#include "testing/lock_holder.h"
#include "testing/temp_dir.h"
#include "tools/showbuild/command_line.h"
#include "velora/velora_interface.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;

using test::RunUntilExit;
using test::Spin;

// What ExitCodeOnceSettled gives when the program still runs.
constexpr int kRanOn = -7;

// The code the action ends the program with, or kRanOn when the program still runs
// once the action and the events it posted have run: no timer decides it.
int ExitCodeOnceSettled(const std::function<void()>& action) {
  QObject settle;  // its posted events go with it when the program ended first
  QTimer::singleShot(0, &settle, [&] {
    action();
    QMetaObject::invokeMethod(
        &settle, [] { QCoreApplication::exit(kRanOn); }, Qt::QueuedConnection);
  });
  return QCoreApplication::exec();
}

TEST(DraggedRegion, StaysInsideTheSongAndKeepsItsLength) {
  struct Case {
    const char* name;
    int64_t start, end;
    bool left, right, paired;
    uint32_t newStart, newEnd;
  };
  // A song from tick 100 to 10000.
  for (const Case& c : std::vector<Case>{
           {"inside", 1000, 3000, false, false, true, 1000, 3000},
           {"past the start", -500, 1500, false, false, true, 100, 2100},
           {"past the end", 9000, 11000, false, false, true, 8000, 10000},
           {"beyond the length", 12000, 12500, false, false, true, 9500, 10000},
           {"longer than the song", -100, 20000, false, false, true, 100, 10000},
           {"left edge past the start", -300, 2000, true, false, true, 100, 2000},
           {"right edge past the end", 4000, 15000, false, true, true, 4000, 10000},
           {"a point event", -40, 960, false, false, false, 100, 100},
       }) {
    SCOPED_TRACE(c.name);
    const auto [start, end] = ClampDraggedRegion(c.start, c.end, c.left, c.right, 100, 10000, c.paired);
    EXPECT_EQ(start, c.newStart);
    EXPECT_EQ(end, c.newEnd);
  }
}

TEST(LocalLogVersions, TheHighestTwoByteVersionOfTheFolder) {
  struct Case {
    std::vector<std::string> files;
    bool found;
    int major, minor;
  };
  for (const Case& c : std::vector<Case>{
           {{"A-2.3.logdata", "A-2.10.logdata"}, true, 2, 10},
           {{}, false, 0, 0},
           {{"A-300.1.logdata", "A-a.b.logdata", "A-1.2.3.logdata", "A.logdata", "A-7.logdata"}, false, 0, 0},
           {{"A-300.1.logdata", "A-1.4.logdata", "notes-9.9.txt"}, true, 1, 4},
           {{"A-2.255.logdata"}, true, 2, 255},
           // A folder holding a version's name takes that name: the next save numbers past it.
           {{"A-1.0.logdata", "A-1.1.logdata/"}, true, 1, 1},
       }) {
    test::TempDir dir;
    for (const std::string& name : c.files) {
      if (name.ends_with('/')) {
        std::filesystem::create_directory(dir.path() / name.substr(0, name.size() - 1));
      } else {
        std::ofstream(dir.File(name)) << "x";
      }
    }
    SCOPED_TRACE(c.files.empty() ? std::string("none") : c.files.front());
    int major = -1;
    int minor = -1;
    EXPECT_EQ(LatestLogVersion(dir.str(), major, minor), c.found);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
  }
}

class EditMainTest : public ::testing::Test {
 protected:
  EditMainTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  }
  ~EditMainTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  fs::path ShowFolder() const { return m_home.dir().path() / "velora" / "harbour_lights"; }

  void InstallDemo() {
    const fs::path data = m_home.dir().path() / "velora";
    fs::create_directories(data);
    fs::copy(QARN_DEMO_SHOW, ShowFolder(), fs::copy_options::recursive);
    CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", ""}.Save(data.string());
  }

  MusicalMainController* Launch() {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
    MusicalMainController* controller = m_launcher->mainController();
    EXPECT_NE(controller, nullptr);
    EXPECT_NE(controller->player(), nullptr);
    EXPECT_NE(controller->editController(), nullptr);
    // The song-loaded report reaches the lists.
    EXPECT_TRUE(Spin([&] { return SongListView()->property("currentIndex").toInt() == 0; }));
    return controller;
  }

  MusicalMainController& Main() { return *m_launcher->mainController(); }
  EditController& Edit() { return *Main().editController(); }
  // An edit of the log itself (song "1"'s attacca state), marked as the program marks
  // one: a mark alone leaves nothing unsaved, since the log is still the saved one.
  void MakeAnEdit() {
    {
      ActiveChangeLogExclusive access;
      CL::SongLog& song = access.Get().GetSongLog("1");
      song.SetState(static_cast<unsigned char>(song.GetState() == 0 ? 1 : 0));
    }
    Edit().markChangeLogModified();
  }
  EditModel& Model() { return *Main().editModel(); }
  QObject* Panel() { return m_launcher->mainWindow()->property("editPanelControl").value<QObject*>(); }
  QObject* SongListView() { return Panel()->property("songListControl").value<QObject*>(); }
  QObject* EventListView() { return Panel()->property("eventListControl").value<QObject*>(); }
  QObject* TimelineView() { return m_launcher->mainWindow()->property("timelineControl").value<QObject*>(); }
  QObject* Bar() { return Panel()->property("editBarControl").value<QObject*>(); }
  int RowWhere(const std::function<bool(const cmn::QarnEvent&)>& match) {
    for (size_t i = 0; i < Model().panelEvents.size(); ++i) {
      if (match(*Model().panelEvents[i]))
        return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<std::string> LogFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ShowFolder())) {
      if (entry.path().extension() == ".logdata")
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Another program's save of the show's log as version 1.<minor>.
  void WriteOtherCopysSave(int minor) {
    const std::string from = (ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.0.logdata").string();
    CL::ChangeLog changeLog(from, qarn_sec::KeyPathForShow(ShowFolder().string()));
    changeLog.SetVersion(cmn::QARNVersion(1, static_cast<uint16_t>(minor)));
    changeLog.Save(
        (ShowFolder() / ("Qarn_Demo_Company-Harbour_Lights-1." + std::to_string(minor) + ".logdata")).string());
  }
  // The show data as a command-line sequencer's file made it before the builder read its
  // meters: the song's meters give 224 MIDI clocks and 160 notated 32nd notes per quarter
  // note, so a click of a few 32nd notes gives no whole MIDI clock.
  void GiveSongUnclockedMeters(const std::string& number) {
    fs::path dataPath;
    for (const auto& entry : fs::directory_iterator(ShowFolder())) {
      if (entry.path().extension() == ".showdata")
        dataPath = entry.path();
    }
    ASSERT_FALSE(dataPath.empty());
    const std::string key = qarn_sec::KeyPathForShow(ShowFolder().string());
    const qarn_midi::ShowData show(dataPath.string(), key);
    qarn_midi::ShowData changed;
    changed.SetFileVersion(show.GetFileVersion());
    for (const auto& [songNumber, song] : show.GetSongs()) {
      qarn_midi::SongData copy(*song);
      if (songNumber == number) {
        for (TL::Meter& meter : copy.GetTimeline().GetMeters()) {
          meter.clocks_per_click = 224;
          meter.notated_32_per_quarter = 160;
        }
      }
      changed.AddSong(std::move(copy));
    }
    changed.Save(dataPath.string(), key);
  }
  std::string DialogTitle() {
    DialogController* dialog = Main().messageDialog();
    return dialog != nullptr && dialog->qmlObject() != nullptr
               ? dialog->qmlObject()->property("title").toString().toStdString()
               : std::string();
  }
  std::string DialogText() {
    DialogController* dialog = Main().messageDialog();
    return dialog != nullptr && dialog->qmlObject() != nullptr
               ? dialog->qmlObject()->property("text").toString().toStdString()
               : std::string();
  }

  test::ScopedDataHome m_home;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

TEST_F(EditMainTest, AnEventChosenInTheListSelectsAndScrollsTheTimelineAtZoomTwo) {
  InstallDemo();
  Launch();
  TimelineView()->setProperty("viewScale", 2.0);
  // The last paired event, far enough in to need a scroll.
  int row = -1;
  for (size_t i = 0; i < Model().panelEvents.size(); ++i) {
    if (Model().panelEvents[i]->IsPairedEvent())
      row = static_cast<int>(i);
  }
  ASSERT_GE(row, 0);
  const cmn::QarnEvent& chosen = *Model().panelEvents[static_cast<size_t>(row)];
  const uint32_t start = chosen.start();
  EventListView()->setProperty("currentIndex", row);
  EXPECT_EQ(Model().selectedEvent, Model().panelEvents[static_cast<size_t>(row)].get());
  // At the left edge, unless that would scroll past the song's end, which then fills
  // the view.
  EXPECT_DOUBLE_EQ(TimelineView()->property("contentX").toDouble(),
                   std::min(start / 25 * 2.0, TimelineView()->property("maxContentX").toDouble()));
  const auto& regions = Main().timeline()->editRegions();
  const auto selected = std::count_if(regions.begin(), regions.end(), [&](const auto& item) {
    return item->qmlObject() != nullptr && item->qmlObject()->property("selected").toBool();
  });
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(Bar()->property("editButtonControl").value<QObject*>()->property("enabled").toBool());
  // The marker list lets its row go.
  EXPECT_EQ(Panel()->property("markerListControl").value<QObject*>()->property("currentIndex").toInt(), -1);
}

TEST_F(EditMainTest, DeleteUndoRedoAndDragKeepListsTimelineAndPlayerInStep) {
  InstallDemo();
  Launch();
  ResponsiveMenuController& menu = *Main().menu();
  Interface& player = *Main().player();
  auto logEvents = [&] { return player.GetChangeLogPanelEvents().size(); };
  const size_t rows = Model().panelEvents.size();
  const size_t regions = Main().timeline()->editRegions().size();
  const int row = RowWhere([](const cmn::QarnEvent& e) { return e.IsPairedEvent(); });
  ASSERT_GE(row, 0);
  EventListView()->setProperty("currentIndex", row);
  ASSERT_NE(Model().selectedEvent, nullptr);

  emit menu.DeleteRequested();
  EXPECT_EQ(Model().panelEvents.size(), rows - 1);
  EXPECT_EQ(logEvents(), rows - 1);
  EXPECT_EQ(Main().timeline()->editRegions().size(), regions - 1);
  EXPECT_TRUE(Main().hasUnsavedChanges());
  EXPECT_TRUE(menu.qmlObject()->property("canUndo").toBool());
  emit menu.UndoRequested();
  EXPECT_EQ(Model().panelEvents.size(), rows);
  EXPECT_EQ(logEvents(), rows);
  EXPECT_EQ(Main().timeline()->editRegions().size(), regions);
  EXPECT_TRUE(menu.qmlObject()->property("canRedo").toBool());
  QMetaObject::invokeMethod(Bar(), "redoButton");
  EXPECT_EQ(logEvents(), rows - 1);
  emit menu.UndoRequested();

  // A region dragged past the song's start lands at the start with its length.
  const std::string song = player.GetCurrentSongNumber();
  const uint32_t songStart = player.GetSongStartTickIndex(song);
  const auto& items = Main().timeline()->editRegions();
  ASSERT_FALSE(items.empty());
  const cmn::QarnEvent* dragged = items.back()->event();
  const auto before = CL::CopyQarnEvent(*dragged);
  const uint32_t span = before->end() - before->start();
  emit Main().timeline()->EditDraggedSignal(dragged, -500, static_cast<int>(span) - 500, false, false);
  bool found = false;
  for (const auto& e : player.GetChangeLogPanelEvents()) {
    if (e->code() == before->code() && e->EventId() == before->EventId()) {
      found = true;
      EXPECT_EQ(e->start(), songStart);
      EXPECT_EQ(e->end(), songStart + span);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(Model().panelEvents.size(), rows);
  EXPECT_EQ(Main().timeline()->editRegions().size(), regions);
}

TEST_F(EditMainTest, UndoAndRedoOfEveryKindRunClean) {
  InstallDemo();
  Launch();
  Interface& player = *Main().player();
  const size_t rows = Model().panelEvents.size();
  std::vector<unsigned char> kinds;
  for (const auto& e : Model().panelEvents) {
    if (std::find(kinds.begin(), kinds.end(), e->code()) == kinds.end())
      kinds.push_back(e->code());
  }
  ASSERT_GE(kinds.size(), 3u);
  for (unsigned char code : kinds) {
    SCOPED_TRACE(code);
    const int row = RowWhere([code](const cmn::QarnEvent& e) { return e.code() == code; });
    EventListView()->setProperty("currentIndex", row);
    ASSERT_NE(Model().selectedEvent, nullptr);
    Edit().DeleteRequested();
    EXPECT_EQ(player.GetChangeLogPanelEvents().size(), rows - 1);
    Edit().UndoRequested();
    Edit().RedoRequested();
    Edit().UndoRequested();
    EXPECT_EQ(player.GetChangeLogPanelEvents().size(), rows);
    EXPECT_EQ(Model().panelEvents.size(), rows);
  }
  // A marker's text, undone and redone.
  ASSERT_FALSE(Model().markers.empty());
  const auto marker = CL::CopyQarnEvent(*Model().markers.front());
  Edit().onQarnEditEventStringValues(*marker, "Changed");
  Edit().onChangeLogEdited({});
  EXPECT_EQ(Edit().markerList()->model().rows().front().name, "Changed");
  Edit().UndoRequested();
  EXPECT_EQ(Edit().markerList()->model().rows().front().name, marker->value());
  Edit().RedoRequested();
  EXPECT_EQ(Edit().markerList()->model().rows().front().name, "Changed");
}

// A click over bars 2-4 of a song whose meter gives no whole MIDI clock per click is
// refused as the Click tool's OK makes it: the log, the timeline's rows and lists and
// the next save stay as they were, the song loads again after another, and the next
// start has nothing to remove.
TEST_F(EditMainTest, ARefusedClickEditChangesNothingAndTheSongLoadsAgain) {
  InstallDemo();
  GiveSongUnclockedMeters("2");
  Launch();
  Interface& player = *Main().player();
  SongListView()->setProperty("currentIndex", 1);
  ASSERT_TRUE(Spin([&] { return player.GetCurrentSongNumber() == "2" && Model().songNumber == "2"; }));
  std::vector<uint32_t> downbeats;
  for (const TL::BarsBeats& beat : player.GetBarsBeats("2")) {
    if (beat.IsDownbeat())
      downbeats.push_back(beat.tick);
  }
  ASSERT_GE(downbeats.size(), 5u);
  const size_t rows = Model().panelEvents.size();
  const size_t logRows = player.GetChangeLogPanelEvents().size();
  TimelineController& timeline = *Main().timeline();
  const size_t regions = timeline.editRegions().size();
  const size_t meters = timeline.meters().size();
  const size_t tempos = timeline.tempos().size();
  const size_t keys = timeline.keys().size();
  ASSERT_GT(meters, 0u);

  CL::Click click(downbeats[1], downbeats[4], "", 4);
  Edit().onQarnMakeEvent(click);
  EXPECT_EQ(DialogTitle(), "Edit Failed");
  EXPECT_NE(DialogText().find("cannot be played"), std::string::npos) << DialogText();
  EXPECT_EQ(player.GetChangeLogPanelEvents().size(), logRows);
  EXPECT_EQ(Model().panelEvents.size(), rows);
  EXPECT_EQ(timeline.editRegions().size(), regions);
  EXPECT_EQ(timeline.meters().size(), meters);
  EXPECT_EQ(timeline.tempos().size(), tempos);
  EXPECT_EQ(timeline.keys().size(), keys);
  EXPECT_FALSE(Main().hasUnsavedChanges());
  EXPECT_FALSE(Main().showManager()->getEditor()->CanUndo());

  // Another song and this one again, without a debugging line on standard output.
  std::ostringstream said;
  std::streambuf* const console = std::cout.rdbuf(said.rdbuf());
  SongListView()->setProperty("currentIndex", 0);
  const bool other = Spin([&] { return player.GetCurrentSongNumber() == "1"; });
  SongListView()->setProperty("currentIndex", 1);
  const bool again = Spin([&] { return player.GetCurrentSongNumber() == "2" && Model().songNumber == "2"; });
  std::cout.rdbuf(console);
  ASSERT_TRUE(other && again);
  EXPECT_EQ(timeline.meters().size(), meters);
  for (const char* line : {"Index Changed", "Setting to New Index", "Already at loaded song index"})
    EXPECT_EQ(said.str().find(line), std::string::npos) << said.str();

  // A later save holds no click in the song.
  MakeAnEdit();
  ASSERT_TRUE(Main().hasUnsavedChanges());
  Main().onSaveButton();
  ASSERT_EQ(LogFiles().size(), 2u);
  EXPECT_FALSE(Main().hasUnsavedChanges());
  const CL::ChangeLog saved((ShowFolder() / LogFiles().back()).string(),
                            qarn_sec::KeyPathForShow(ShowFolder().string()));
  EXPECT_TRUE(!saved.HasSongLog("2") || saved.GetSongLog("2").GetClicks().empty());
  Launch();
  EXPECT_TRUE(Main().showManager()->getEditor()->GetModifiedClickEdits().empty());
}

TEST_F(EditMainTest, SaveWritesTheNextVersionThatTheNextStartShows) {
  InstallDemo();
  Launch();
  ASSERT_EQ(LogFiles(), std::vector<std::string>{"Qarn_Demo_Company-Harbour_Lights-1.0.logdata"});
  const int row = RowWhere([](const cmn::QarnEvent& e) { return e.IsPairedEvent(); });
  ASSERT_GE(row, 0);
  const auto deleted = CL::CopyQarnEvent(*Model().panelEvents[static_cast<size_t>(row)]);
  EventListView()->setProperty("currentIndex", row);
  QMetaObject::invokeMethod(Bar(), "deleteButton");
  ASSERT_TRUE(Main().hasUnsavedChanges());
  int completed = 0;
  QObject::connect(&Main(), &MusicalMainController::SaveCompleted, [&] { ++completed; });
  QMetaObject::invokeMethod(Bar(), "saveButton");
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(DialogTitle(), "Save Complete");
  EXPECT_EQ(LogFiles(), (std::vector<std::string>{"Qarn_Demo_Company-Harbour_Lights-1.0.logdata",
                                                  "Qarn_Demo_Company-Harbour_Lights-1.1.logdata"}));
  EXPECT_FALSE(Main().hasUnsavedChanges());
  EXPECT_TRUE(Model().needsUpload);
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.1");
  EXPECT_FALSE(Bar()->property("saveControl").value<QObject*>()->property("enabled").toBool());

  // A new start takes the saved log.
  const size_t rows = Model().panelEvents.size();
  Launch();
  EXPECT_EQ(Model().panelEvents.size(), rows);
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.1");
  for (const auto& e : Model().panelEvents) {
    EXPECT_FALSE(e->code() == deleted->code() && e->EventId() == deleted->EventId());
  }
}

// Another program's save of the same version that lands between this save's look at the
// folder and its write is never written over: this save takes the next version and
// says which.
TEST_F(EditMainTest, SaveTakesTheNextVersionWhenAnotherSaveTookItsNumberAndSaysSo) {
  InstallDemo();
  Launch();
  const fs::path taken = ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.1.logdata";
  const int row = RowWhere([](const cmn::QarnEvent& e) { return e.IsPairedEvent(); });
  ASSERT_GE(row, 0);
  EventListView()->setProperty("currentIndex", row);
  QMetaObject::invokeMethod(Bar(), "deleteButton");
  {
    // The other save lands while this one flushes its first file.
    qarn::test::FsyncRecorder otherSave([&](const std::string& path) {
      if (path.find("-1.1.logdata.") != std::string::npos && !fs::exists(taken)) {
        std::ofstream(taken) << "another copy's save";
      }
    });
    QMetaObject::invokeMethod(Bar(), "saveButton");
  }
  EXPECT_EQ(DialogTitle(), "Save Complete");
  EXPECT_NE(DialogText().find("Another save took version 1.1 in the same moment; these edits were saved as version "
                              "1.2."),
            std::string::npos)
      << DialogText();
  std::string other;
  std::getline(std::ifstream(taken), other);
  EXPECT_EQ(other, "another copy's save");
  EXPECT_TRUE(fs::is_regular_file(ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.2.logdata"));
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.2");
  EXPECT_FALSE(Main().hasUnsavedChanges());
}

// Another program saved version 1.1 after this one loaded 1.0: a save here would make a
// version without 1.1's edits, so it asks first. Save Anyway is the default (Return);
// Cancel, Escape and closing the window keep the edits unsaved; Load Newest drops them
// only once the user confirms, and that question's default keeps them too.
TEST_F(EditMainTest, ASaveOverANewerLogAsksAndNoDefaultDropsTheEdits) {
  const std::string stem = "Qarn_Demo_Company-Harbour_Lights-";
  enum class Outcome { Saved, Kept, NewestLoaded };
  const auto discard = [&]() -> QObject* {
    DiscardConfirmation* confirmation = Main().discardConfirmation();
    return confirmation != nullptr ? confirmation->promptWindow() : nullptr;
  };
  // Load Newest, then an answer to the question whether to drop the edits.
  const auto loadNewestThen = [&](const char* answer) {
    return [&, answer](QObject* prompt) {
      QMetaObject::invokeMethod(prompt, "negate");
      QObject* asked = discard();
      ASSERT_NE(asked, nullptr);
      EXPECT_EQ(asked->property("text").toString(), DiscardConfirmation::kMessage);
      EXPECT_EQ(asked->property("acceptButtonText").toString(), "Cancel");
      EXPECT_EQ(asked->property("negateButtonText").toString(), "Discard and Switch");
      EXPECT_FALSE(asked->property("cancelButton").value<QObject*>()->property("visible").toBool());
      // Nothing is dropped before the answer.
      EXPECT_TRUE(Main().hasUnsavedChanges());
      QMetaObject::invokeMethod(asked, answer);
      EXPECT_EQ(discard(), nullptr);
    };
  };
  struct Case {
    const char* name;
    std::function<void(QObject*)> answer;
    Outcome outcome;
  };
  for (const Case& c : std::vector<Case>{
           {"Save Anyway", [](QObject* prompt) { QMetaObject::invokeMethod(prompt, "accepted"); }, Outcome::Saved},
           {"Return", [](QObject* prompt) { QMetaObject::invokeMethod(prompt, "accept"); }, Outcome::Saved},
           {"Cancel", [](QObject* prompt) { QMetaObject::invokeMethod(prompt, "cancel"); }, Outcome::Kept},
           {"Escape", [](QObject* prompt) { QMetaObject::invokeMethod(prompt, "dismiss"); }, Outcome::Kept},
           {"the window closed",
            [&](QObject* prompt) {
              qobject_cast<QWindow*>(prompt)->close();
              EXPECT_TRUE(Spin([&] { return Main().newerLogPrompt() == nullptr; }));
            },
            Outcome::Kept},
           {"Load Newest, then Return", loadNewestThen("accept"), Outcome::Kept},
           {"Load Newest, then Escape", loadNewestThen("dismiss"), Outcome::Kept},
           {"Load Newest, then Discard and Switch", loadNewestThen("negate"), Outcome::NewestLoaded},
       }) {
    SCOPED_TRACE(c.name);
    InstallDemo();
    Launch();
    MakeAnEdit();
    WriteOtherCopysSave(1);
    int completed = 0;
    int failed = 0;
    QObject::connect(&Main(), &MusicalMainController::SaveCompleted, [&] { ++completed; });
    QObject::connect(&Main(), &MusicalMainController::SaveFailed, [&] { ++failed; });
    Main().onSaveButton();
    ASSERT_NE(Main().newerLogPrompt(), nullptr);
    QObject* prompt = Main().newerLogPrompt()->window();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->property("title").toString(), "Newer Change Log");
    const std::string asked = prompt->property("text").toString().toStdString();
    EXPECT_NE(asked.find("holds version 1.1 of the change log, saved after version 1.0"), std::string::npos) << asked;
    // What cannot be read holds no edits anyone can name.
    EXPECT_NE(asked.find("without the edits saved as version 1.1."), std::string::npos) << asked;
    EXPECT_NE(asked.find("Save Anyway saves the edits made here as they are. Load Newest opens version 1.1 in their "
                         "place, and asks first when that discards them. Cancel saves nothing and keeps them."),
              std::string::npos)
        << asked;
    EXPECT_EQ(prompt->property("acceptButtonText").toString(), "Save Anyway");
    EXPECT_EQ(prompt->property("cancelButtonText").toString(), "Cancel");
    EXPECT_EQ(prompt->property("negateButtonText").toString(), "Load Newest");
    EXPECT_EQ(LogFiles(), (std::vector<std::string>{stem + "1.0.logdata", stem + "1.1.logdata"}));
    c.answer(prompt);
    EXPECT_EQ(Main().newerLogPrompt(), nullptr);
    switch (c.outcome) {
      case Outcome::Saved:
        // Saved, and told which edits the new version lacks.
        EXPECT_EQ(LogFiles(),
                  (std::vector<std::string>{stem + "1.0.logdata", stem + "1.1.logdata", stem + "1.2.logdata"}));
        EXPECT_EQ(completed, 1);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(DialogTitle(), "Save Complete");
        EXPECT_NE(DialogText().find("Version 1.2 is made from version 1.0: it lacks the edits saved as version 1.1."),
                  std::string::npos)
            << DialogText();
        EXPECT_FALSE(Main().hasUnsavedChanges());
        break;
      case Outcome::Kept:
        // Nothing saved, nothing lost, a pending close ends.
        EXPECT_EQ(LogFiles(), (std::vector<std::string>{stem + "1.0.logdata", stem + "1.1.logdata"}));
        EXPECT_TRUE(Main().hasUnsavedChanges());
        EXPECT_EQ(Main().player()->GetLogVersion(), "1.0");
        EXPECT_EQ(completed, 0);
        EXPECT_EQ(failed, 1);
        break;
      case Outcome::NewestLoaded:
        // The user said so: the edits here go, version 1.1 is in use, nothing is saved.
        EXPECT_EQ(Main().player()->GetLogVersion(), "1.1");
        EXPECT_FALSE(Main().hasUnsavedChanges());
        EXPECT_EQ(LogFiles(), (std::vector<std::string>{stem + "1.0.logdata", stem + "1.1.logdata"}));
        EXPECT_TRUE(Main().statusText().contains("The newest change log of the show folder, version 1.1, is loaded."));
        EXPECT_EQ(completed, 0);
        EXPECT_EQ(failed, 1);
        break;
    }
    m_launcher.reset();
    fs::remove_all(ShowFolder());
  }
}

// A newer log this copy cannot read (another copy's save left short or empty by a crash,
// or still being written): the save numbers past it and says so, in the message and on
// the status line, and the file is left as it is.
TEST_F(EditMainTest, ASaveNamesANewerLogItCannotReadAndNumbersPastIt) {
  const std::string stem = "Qarn_Demo_Company-Harbour_Lights-";
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "half-written");
    InstallDemo();
    Launch();
    MakeAnEdit();
    WriteOtherCopysSave(1);
    const fs::path other = ShowFolder() / (stem + "1.1.logdata");
    fs::resize_file(other, empty ? 0 : fs::file_size(other) / 2);
    const std::string otherBytes = (std::ostringstream() << std::ifstream(other, std::ios::binary).rdbuf()).str();
    int completed = 0;
    QObject::connect(&Main(), &MusicalMainController::SaveCompleted, [&] { ++completed; });

    Main().onSaveButton();
    EXPECT_EQ(Main().newerLogPrompt(), nullptr);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(DialogTitle(), "Save Complete");
    const std::string said = "The change log " + stem +
                             "1.1.logdata cannot be read, so these edits were saved after it as version 1.2; the "
                             "file is left as it is.";
    EXPECT_NE(DialogText().find(said), std::string::npos) << DialogText();
    EXPECT_TRUE(Main().statusText().contains(QString::fromStdString(said))) << Main().statusText().toStdString();
    EXPECT_EQ(LogFiles(), (std::vector<std::string>{stem + "1.0.logdata", stem + "1.1.logdata", stem + "1.2.logdata"}));
    EXPECT_EQ((std::ostringstream() << std::ifstream(other, std::ios::binary).rdbuf()).str(), otherBytes);
    EXPECT_FALSE(Main().hasUnsavedChanges());

    // The edits are in what the next start plays.
    Launch();
    EXPECT_EQ(Main().player()->GetLogVersion(), "1.2");
    m_launcher.reset();
    fs::remove_all(ShowFolder());
  }
}

// A readable newer log with an unreadable one above it: the question names both, Load
// Newest loads the one that reads and says which was skipped, and Save Anyway says what
// the new version lacks (the edits of the log that reads) and which file it could not read.
TEST_F(EditMainTest, TheNewerLogQuestionSkipsAnUnreadableNewestLogAndSaysSo) {
  const std::string stem = "Qarn_Demo_Company-Harbour_Lights-";
  const std::string unreadable = stem + "1.2.logdata";
  for (const char* answer : {"negated", "accepted"}) {
    SCOPED_TRACE(answer);
    InstallDemo();
    Launch();
    MakeAnEdit();
    WriteOtherCopysSave(1);
    std::ofstream(ShowFolder() / unreadable);  // empty: a copy killed as it wrote it
    int failed = 0;
    QObject::connect(&Main(), &MusicalMainController::SaveFailed, [&] { ++failed; });

    Main().onSaveButton();
    ASSERT_NE(Main().newerLogPrompt(), nullptr);
    QObject* prompt = Main().newerLogPrompt()->window();
    ASSERT_NE(prompt, nullptr);
    const std::string asked = prompt->property("text").toString().toStdString();
    EXPECT_NE(asked.find("holds version 1.1 of the change log, saved after version 1.0"), std::string::npos) << asked;
    // What cannot be read holds no edits anyone can name.
    EXPECT_NE(asked.find("without the edits saved as version 1.1."), std::string::npos) << asked;
    EXPECT_NE(asked.find("The change log " + unreadable + " cannot be read; the file is left as it is."),
              std::string::npos)
        << asked;
    QMetaObject::invokeMethod(prompt, answer);
    if (std::string(answer) == "negated") {
      // Load Newest, and the edits here dropped on the user's word.
      ASSERT_NE(Main().discardConfirmation(), nullptr);
      ASSERT_NE(Main().discardConfirmation()->promptWindow(), nullptr);
      QMetaObject::invokeMethod(Main().discardConfirmation()->promptWindow(), "negated");
      EXPECT_EQ(DialogTitle(), "");
      EXPECT_EQ(Main().player()->GetLogVersion(), "1.1");
      EXPECT_FALSE(Main().hasUnsavedChanges());
      EXPECT_EQ(failed, 1);
      EXPECT_TRUE(Main().statusText().contains(
          QString::fromStdString("The change log " + unreadable + " cannot be read, so the older " + stem +
                                 "1.1.logdata is loaded; the file is left as it is.")))
          << Main().statusText().toStdString();
      EXPECT_EQ(LogFiles(), (std::vector<std::string>{stem + "1.0.logdata", stem + "1.1.logdata", unreadable}));
    } else {
      EXPECT_EQ(DialogTitle(), "Save Complete");
      EXPECT_NE(DialogText().find("Version 1.3 is made from version 1.0: it lacks the edits saved as version 1.1."),
                std::string::npos)
          << DialogText();
      EXPECT_NE(DialogText().find("The change log " + unreadable +
                                  " cannot be read, so these edits were saved after it as version 1.3;"),
                std::string::npos)
          << DialogText();
      EXPECT_EQ(Main().player()->GetLogVersion(), "1.3");
    }
    EXPECT_EQ(fs::file_size(ShowFolder() / unreadable), 0u);
    m_launcher.reset();
    fs::remove_all(ShowFolder());
  }
}

// While another copy had the show open, editing was off here; that copy saved 1.1 and
// ended. Editing comes back on version 1.1, and says so; the notice that editing was
// off goes, and so do status lines about the log no longer in use.
TEST_F(EditMainTest, EditingComesBackOnTheNewestLog) {
  InstallDemo();
  Launch();
  Main().setOpenInAnotherCopy(true);
  ASSERT_FALSE(Main().admin());
  ASSERT_EQ(DialogTitle(), "Show Open in Another Copy");
  QObject* notice = Main().messageDialog()->qmlObject();
  ASSERT_TRUE(notice->property("visible").toBool());
  const QString aboutOld =
      "The change log Qarn_Demo_Company-Harbour_Lights-1.0.logdata does not have song 0, so it "
      "plays without edits.";
  Main().dispatchEngineEvent(MusicalMainController::kStatusNotice, 0, aboutOld);
  ASSERT_TRUE(Main().statusText().contains(aboutOld));
  WriteOtherCopysSave(1);

  Main().setOpenInAnotherCopy(false);
  EXPECT_TRUE(Main().admin());
  EXPECT_FALSE(notice->property("visible").toBool());
  EXPECT_EQ(Main().player()->GetLogVersion(), "1.1");
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.1");
  EXPECT_TRUE(Main().statusText().contains("The other copy of the program has ended: editing is switched on."));
  EXPECT_TRUE(Main().statusText().contains("The newest change log of the show folder, version 1.1, is loaded."));
  EXPECT_FALSE(Main().statusText().contains(aboutOld)) << Main().statusText().toStdString();

  // A save goes on from 1.1 without asking; the line about loading 1.1 goes with it.
  MakeAnEdit();
  Main().onSaveButton();
  EXPECT_EQ(Main().newerLogPrompt(), nullptr);
  EXPECT_EQ(Main().player()->GetLogVersion(), "1.2");
  EXPECT_EQ(DialogText().find("lacks"), std::string::npos) << DialogText();
  EXPECT_FALSE(Main().statusText().contains("version 1.1, is loaded")) << Main().statusText().toStdString();
}

// The other copy was killed while it saved 1.1 where the file system can only make a
// name and fill it: 1.1 is short beside its whole copy. Editing comes back on 1.1 put
// back whole, as a start would put it back, and the next save numbers past it.
TEST_F(EditMainTest, EditingComesBackOnALogTheOtherCopyWasKilledSaving) {
  InstallDemo();
  Launch();
  Main().setOpenInAnotherCopy(true);
  WriteOtherCopysSave(1);
  const fs::path log11 = ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.1.logdata";
  const std::string whole = kit::ReadWholeFile(log11.string(), kit::kMaxChangeLogSize);
  const fs::path written = ShowFolder() / ".the log as written";
  fs::rename(log11, written);
  ASSERT_GT(qarn::test::KillCopyMidway(written.string(), log11.string(), whole.size() / 2), 0);

  Main().setOpenInAnotherCopy(false);
  EXPECT_EQ(Main().player()->GetLogVersion(), "1.1");
  EXPECT_EQ(kit::ReadWholeFile(log11.string(), kit::kMaxChangeLogSize), whole);
  EXPECT_FALSE(Main().statusText().contains("cannot be read")) << Main().statusText().toStdString();
  EXPECT_TRUE(Main().statusText().contains(
      "Qarn_Demo_Company-Harbour_Lights-1.1.logdata was left short by a save that was cut off; its whole copy is put "
      "back."))
      << Main().statusText().toStdString();
  MakeAnEdit();
  Main().onSaveButton();
  EXPECT_EQ(Main().player()->GetLogVersion(), "1.2");
  EXPECT_EQ(LogFiles(), (std::vector<std::string>{"Qarn_Demo_Company-Harbour_Lights-1.0.logdata",
                                                  "Qarn_Demo_Company-Harbour_Lights-1.1.logdata",
                                                  "Qarn_Demo_Company-Harbour_Lights-1.2.logdata"}));
}

// The pedals and the time code the other copy saved come back with editing: this copy
// answers to them from then on.
TEST_F(EditMainTest, EditingComesBackWithThePedalsAndTimeCodeTheOtherCopySaved) {
  InstallDemo();
  Launch();
  Main().setOpenInAnotherCopy(true);
  const fs::path data = ShowFolder().parent_path();
  {
    // The other copy, on a MIDI system of its own, saves as it closes.
    qarn::mme::VirtualMidiBackend backend;
    MidiMessageDispatcher dispatcher(backend);
    midi_commands::MidiCommands commands(dispatcher, (data / "midiCommandSettings").string());
    commands.SetMidiCommand(3, 0x90, 0, 64);
    MidiTimeCodeController timeCode((data / "midiTimeCodeSettings").string());
    timeCode.SetFrameRate(FrameRate::Fps25);
    timeCode.Shutdown();
  }
  Main().setOpenInAnotherCopy(false);
  const auto learned = Main().player()->GetLearnedCommands();
  ASSERT_TRUE(learned.contains(3));
  EXPECT_EQ(learned.at(3), (midi_commands::LearnedCommand{3, 0x90, 0, 64}));
  EXPECT_EQ(Main().player()->GetFrameRateAsString(), "25 fps");
}

TEST_F(EditMainTest, ASaveThatFailsKeepsTheEditsAndAPendingCloseIsCancelled) {
  InstallDemo();
  Launch();
  MakeAnEdit();
  ASSERT_TRUE(Main().hasUnsavedChanges());
  // The show folder is moved away while the show is open: the file cannot be written.
  const fs::path saved = ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.1.logdata";
  const fs::path aside = ShowFolder().string() + ".aside";
  fs::rename(ShowFolder(), aside);
  int completed = 0;
  QObject::connect(&Main(), &MusicalMainController::SaveCompleted, [&] { ++completed; });

  // Close, then "Save and Close".
  emit Main().Closing();
  ASSERT_NE(m_launcher->savePrompt(), nullptr);
  ASSERT_TRUE(m_launcher->closingPending());
  QObject* prompt = m_launcher->savePrompt()->window();
  ASSERT_NE(prompt, nullptr);
  QMetaObject::invokeMethod(prompt, "accepted");
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(DialogTitle(), "Save Failed");
  EXPECT_TRUE(Main().hasUnsavedChanges());
  EXPECT_TRUE(Model().needsUpload);
  EXPECT_FALSE(m_launcher->closingPending());
  EXPECT_TRUE(Bar()->property("saveControl").value<QObject*>()->property("enabled").toBool());
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.0");
  EXPECT_EQ(Main().player()->GetLogVersion(), "1.0");

  // Once the folder is back, a save works and does not quit.
  fs::rename(aside, ShowFolder());
  QMetaObject::invokeMethod(Bar(), "saveButton");
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(Main().hasUnsavedChanges());
  EXPECT_TRUE(fs::is_regular_file(saved));
  EXPECT_FALSE(m_launcher->closingPending());
}

TEST_F(EditMainTest, NoVersionAfterMinor255SavesNothing) {
  InstallDemo();
  fs::copy_file(ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.0.logdata",
                ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-2.255.logdata");
  Launch();
  MakeAnEdit();
  const auto files = LogFiles();
  Main().onSaveButton();
  EXPECT_EQ(DialogTitle(), "Save Failed");
  EXPECT_EQ(DialogText(), "No further version number is available for this log.");
  EXPECT_EQ(LogFiles(), files);
  EXPECT_TRUE(Main().hasUnsavedChanges());
}

TEST_F(EditMainTest, ClosingWithUnsavedEditsAsksAndEachAnswerDoesWhatItSays) {
  InstallDemo();
  Launch();
  // Nothing to save: the close request ends the program at once.
  EXPECT_EQ(RunUntilExit([&] { emit Main().Closing(); }), 0);
  EXPECT_EQ(m_launcher->savePrompt(), nullptr);

  // Attacca changed: the log needs saving.
  emit Edit().AttaccaStateChanged(Main().player()->GetCurrentSongNumber(), 2);
  ASSERT_TRUE(Main().hasUnsavedChanges());

  // "Cancel": the program runs on, and a later ordinary save does not end it.
  emit Main().Closing();
  QObject* prompt = m_launcher->savePrompt()->window();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->property("title").toString(), "Unsaved Changes");
  EXPECT_EQ(prompt->property("acceptButtonText").toString(), "Save and Close");
  EXPECT_EQ(prompt->property("cancelButtonText").toString(), "Close Without Saving");
  EXPECT_EQ(prompt->property("negateButtonText").toString(), "Cancel");
  EXPECT_EQ(ExitCodeOnceSettled([&] {
              QMetaObject::invokeMethod(prompt, "negated");
              EXPECT_FALSE(m_launcher->closingPending());
              Main().onSaveButton();
            }),
            kRanOn);
  EXPECT_FALSE(Main().hasUnsavedChanges());

  // The prompt's window closed by its close button answers nothing: as "Cancel".
  MakeAnEdit();
  emit Main().Closing();
  auto* asked = qobject_cast<QWindow*>(m_launcher->savePrompt()->window());
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(ExitCodeOnceSettled([&] {
              ASSERT_TRUE(m_launcher->closingPending());
              asked->close();
              QCoreApplication::processEvents();
              EXPECT_FALSE(m_launcher->closingPending());
              Main().onSaveButton();
            }),
            kRanOn);
  EXPECT_FALSE(Main().hasUnsavedChanges());

  // "Close Without Saving" ends it without a save. A second close request while a
  // prompt is open replaces that prompt.
  MakeAnEdit();
  const auto files = LogFiles();
  emit Main().Closing();
  QPointer<QObject> first = m_launcher->savePrompt()->window();
  emit Main().Closing();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  prompt = m_launcher->savePrompt()->window();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(RunUntilExit([&] { QMetaObject::invokeMethod(prompt, "cancelled"); }), 0);
  EXPECT_EQ(LogFiles(), files);

  // "Save and Close" saves, then ends it.
  emit Main().Closing();
  prompt = m_launcher->savePrompt()->window();
  EXPECT_EQ(RunUntilExit([&] { QMetaObject::invokeMethod(prompt, "accepted"); }), 0);
  EXPECT_EQ(LogFiles().size(), files.size() + 1);
  EXPECT_FALSE(Main().hasUnsavedChanges());
}

TEST_F(EditMainTest, SelectAllTakesTheWholeSongAndAReadOnlyLogDisablesEditing) {
  InstallDemo();
  Launch();
  Interface& player = *Main().player();
  const std::string song = player.GetCurrentSongNumber();
  // The demo's songs play from MIDI alone: no audio range, so the song's start to its end.
  ASSERT_EQ(player.GetSongAudioEndTick(song), 0u);
  emit Main().menu()->selectAllRequested();
  EXPECT_TRUE(TimelineView()->property("selectionActive").toBool());
  EXPECT_EQ(TimelineView()->property("selectionStart").toInt(),
            static_cast<int>(player.GetSongStartTickIndex(song) / 25));
  EXPECT_EQ(TimelineView()->property("selectionEnd").toInt(), static_cast<int>(player.GetSongLength(song) / 25));

  Main().SetAdminPermission(false);
  const size_t rows = Model().panelEvents.size();
  EventListView()->setProperty("currentIndex", 0);
  EXPECT_EQ(Model().selectedEvent, nullptr);
  emit Main().menu()->DeleteRequested();
  const auto& items = Main().timeline()->editRegions();
  ASSERT_FALSE(items.empty());
  emit Main().timeline()->EditDraggedSignal(items.front()->event(), -500, 500, false, false);
  EXPECT_EQ(player.GetChangeLogPanelEvents().size(), rows);
  EXPECT_FALSE(Main().hasUnsavedChanges());
  EXPECT_FALSE(Bar()->property("enabled").toBool());
}

TEST_F(EditMainTest, AnInstalledShowOpensUnderItsOwnNames) {
  // A built show of another company: its change log names it.
  const fs::path built = m_home.dir().path() / "built";
  fs::copy(QARN_DEMO_SHOW, built, fs::copy_options::recursive);
  const std::string log = (built / "Qarn_Demo_Company-Harbour_Lights-1.0.logdata").string();
  {
    CL::ChangeLog changeLog(log, qarn_sec::KeyPathForShow(built.string()));
    changeLog.SetShowName("Act One");
    changeLog.SetCustomerName("Town Players");
    changeLog.Save(log);
  }
  std::ostringstream out, err;
  ASSERT_EQ(showbuild::RunShowBuild({"install", built.string(), m_home.dir().str()}, out, err), 0) << err.str();
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);

  const CurrentShowRecord record = CurrentShowRecord::Load((m_home.dir().path() / "velora").string());
  EXPECT_EQ(record.showFolderName, "act_one");
  EXPECT_EQ(record.showName, "Act One");
  EXPECT_EQ(record.customerName, "Town Players");
  EXPECT_EQ(record.serverBaseUrl, "");
  Launch();
  EXPECT_EQ(m_launcher->mainWindow()->property("title").toString(), "Vel|ora - Act One - Town Players");
  EXPECT_EQ(Main().player()->GetShowDirectory(), (m_home.dir().path() / "velora" / "act_one").string());
}

// A show installed on a stick whose file system keeps no file modes (exFAT mounted with
// default options: every file 0777, and chmod changes nothing) plays there, and the
// window says why its key cannot be private and how the mount keeps it so.
TEST_F(EditMainTest, AShowOnAStickWithoutFileModesPlaysAndTheWindowSaysWhyItsKeyIsOpen) {
  const fs::path built = m_home.dir().path() / "built";
  fs::copy(QARN_DEMO_SHOW, built, fs::copy_options::recursive);
  const fs::path product = m_home.dir().path() / "velora";
  test::NoFileModes stick(product.string(), test::kExfatType);
  std::ostringstream out, err;
  ASSERT_EQ(showbuild::RunShowBuild({"install", built.string(), m_home.dir().str()}, out, err), 0) << err.str();
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  const std::string note = "The show key file " + qarn_sec::KeyPathForShow((product / "harbour_lights").string()) +
                           " cannot be made private: its file system (exFAT) keeps no file modes, so other users of "
                           "this computer can read and change it (mode 0777). To keep it private, mount the file "
                           "system with the option umask=077.";
  EXPECT_NE(out.str().find(note + "\nInstalled \""), std::string::npos) << out.str();
  Launch();
  ASSERT_NE(Main().player(), nullptr) << "the show did not load";
  EXPECT_EQ(Main().player()->GetShowDirectory(), (product / "harbour_lights").string());
  const QString status = m_launcher->mainWindow()->property("statusText").toString();
  EXPECT_TRUE(status.contains(QString::fromStdString(note))) << status.toStdString();
  // The notice wraps within a 1366-pixel window, so the mount option at its end is seen.
  auto* window = qobject_cast<QWindow*>(m_launcher->mainWindow());
  ASSERT_NE(window, nullptr);
  window->setWidth(1366);
  auto* line = m_launcher->mainWindow()->findChild<QQuickItem*>("statusText");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(Spin([&] { return line->width() > 0 && line->x() + line->width() <= window->width(); }))
      << "the status line is " << line->width() << " wide at " << line->x() << " in a window " << window->width();
  EXPECT_LE(line->property("contentWidth").toReal(), line->width());
  EXPECT_GT(line->property("lineCount").toInt(), 1);
}

// Damaged settings found at the start (a mix of 4 kinds, general settings far past a
// settings file's size) are told on the status line, naming the file and the copy kept;
// the mix and the settings start from defaults.
TEST_F(EditMainTest, DamagedSettingsFoundAtTheStartAreToldOnTheStatusLine) {
  std::string random(10 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::vector<std::pair<const char*, std::string>> mixes = {
      {"zero bytes", ""},
      {"10 MB of random bytes", random},
      {"another header", std::string("\x13VeloraMixerSettingz\x00\x00", 22)},
      {"cut short", std::string("\x13VeloraMixerSettings\x01\x00\x0FVeloraSong", 32)},
  };
  for (const auto& [name, damage] : mixes) {
    SCOPED_TRACE(name);
    InstallDemo();
    const fs::path mix = ShowFolder() / "mixersettings";
    std::ofstream(mix, std::ios::binary) << damage;
    const fs::path general = m_home.dir().path() / "velora" / "general_settings.qarn";
    std::ofstream(general, std::ios::binary) << random;
    Launch();
    const QString status = Main().statusText();
    EXPECT_TRUE(
        status.contains(QRegularExpression("The mixer settings file /\\S*/harbour_lights/mixersettings cannot be "
                                           "read \\(")))
        << status.toStdString();
    EXPECT_TRUE(status.contains("so the mix starts from defaults; the file is kept as mixersettings.unreadable."))
        << status.toStdString();
    EXPECT_TRUE(
        status.contains(QRegularExpression("The general settings file /\\S*/velora/general_settings.qarn "
                                           "cannot be read \\(")))
        << status.toStdString();
    EXPECT_TRUE(status.contains("so the defaults are used; it is kept as general_settings.qarn.unreadable."))
        << status.toStdString();
    std::ifstream kept(mix.string() + ".unreadable", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == damage) << "the mix was not kept";
    m_launcher.reset();
    fs::remove_all(m_home.dir().path() / "velora");
  }
}

// A mix damaged while the program runs is found as the close saves the run's mix over
// it, the window going: the next start tells it on the status line, once. One damaged
// while another copy had the show open is found when editing comes back, and told then.
TEST_F(EditMainTest, AMixDamagedWhileTheProgramRunsIsToldWhereTheUserSeesIt) {
  InstallDemo();
  const fs::path mix = ShowFolder() / "mixersettings";
  const auto read = [](const fs::path& path) { return kit::ReadWholeFile(path.string(), kit::kMaxSettingsFileSize); };
  const auto changeTheMix = [&] {
    auto* show = dynamic_cast<VeloraInterface*>(Main().player().get());
    ASSERT_NE(show, nullptr);
    const auto tracks = show->GetTrackNamesByTrackId();
    ASSERT_FALSE(tracks.empty());
    const unsigned short track = tracks.begin()->first;
    show->SetTrackIsMuted(track, !show->GetTrackIsMuted(track));
  };
  Launch();
  changeTheMix();
  std::ofstream(mix, std::ios::binary | std::ios::trunc) << "damaged while running";
  m_launcher.reset();
  ASSERT_EQ(read(mix.string() + ".unreadable"), "damaged while running");

  Launch();
  const QString told = QString::fromStdString("When the program last closed, the mixer settings file " + mix.string() +
                                              " could not be read (");
  ASSERT_TRUE(Spin([&] { return Main().statusText().contains(told); })) << Main().statusText().toStdString();
  EXPECT_TRUE(Main().statusText().contains(
      "; it is kept as mixersettings.unreadable, and that run's mix was saved in its place."))
      << Main().statusText().toStdString();
  Launch();
  QCoreApplication::processEvents();
  EXPECT_FALSE(Main().statusText().contains("When the program last closed")) << Main().statusText().toStdString();

  ASSERT_TRUE(Spin([&] { return Main().mixerController() != nullptr; }));
  Main().setOpenInAnotherCopy(true);
  std::ofstream(mix, std::ios::binary | std::ios::trunc) << "the other copy's mix, damaged";
  Main().setOpenInAnotherCopy(false);
  ASSERT_TRUE(Spin([&] {
    return Main().statusText().contains(
        QString::fromStdString("The mixer settings file " + mix.string() + " cannot be read ("));
  })) << Main().statusText().toStdString();
  EXPECT_TRUE(Main().statusText().contains("so this copy's mix stays; the file is kept as mixersettings.unreadable.2."))
      << Main().statusText().toStdString();
  EXPECT_EQ(read(mix.string() + ".unreadable.2"), "the other copy's mix, damaged");
  m_launcher.reset();
  Launch();
  QCoreApplication::processEvents();
  EXPECT_FALSE(Main().statusText().contains("mixer settings")) << Main().statusText().toStdString();
}

// A click level set while something other than a file stands in the general settings'
// place (a folder, for a moment) is not saved, and the status line says why; the next
// change is saved once it is gone, and the line leaves the status line.
TEST_F(EditMainTest, AGeneralSettingsSaveTriesAgainAndItsFailureLeavesTheStatusLine) {
  InstallDemo();
  Launch();
  ASSERT_TRUE(Spin([&] { return Main().mixerController() != nullptr; }));
  QObject* mixer = Main().mixerController();
  const fs::path general = m_home.dir().path() / "velora" / "general_settings.qarn";
  fs::remove_all(general);
  fs::create_directories(general / "inside");
  ASSERT_TRUE(QMetaObject::invokeMethod(mixer, "onClickVolumeSet_", Q_ARG(double, -15.0)));
  const QString refused = QString::fromStdString("The general settings file " + general.string() + " cannot be read (");
  ASSERT_TRUE(Spin([&] { return Main().statusText().contains(refused); })) << Main().statusText().toStdString();

  fs::remove_all(general);
  ASSERT_TRUE(QMetaObject::invokeMethod(mixer, "onClickVolumeSet_", Q_ARG(double, -12.0)));
  EXPECT_TRUE(Spin([&] { return !Main().statusText().contains(refused); })) << Main().statusText().toStdString();
  QSettings stored(QString::fromStdString(general.string()), QSettings::IniFormat);
  EXPECT_NEAR(stored.value("clickVolumeLinear").toDouble(), std::pow(10.0, -12.0 / 20.0), 1e-9);
}

// Another copy of the program (a process of its own) holds the general settings' lock
// far past a save's moment: a click level set meanwhile is taken at once, the close
// waits for its save, saying so, then asks ("Settings Not Saved") whether to wait on.
// "Wait", and the lock let go: the program ends with the level saved. "Close Without
// Them" ends it at once, the level unsaved.
TEST_F(EditMainTest, TheCloseWaitsForASettingsSaveAnotherCopysLockHoldsUpAndAsksWhetherToWaitOn) {
  InstallDemo();
  Launch();
  ASSERT_TRUE(Spin([&] { return Main().mixerController() != nullptr; }));
  QObject* mixer = Main().mixerController();
  const fs::path general = m_home.dir().path() / "velora" / "general_settings.qarn";
  // The other copy: holds the lock until the test lets go.
  const auto holdLock = [&](int& release) {
    int let[2];
    int held[2];
    if (::pipe(let) != 0 || ::pipe(held) != 0)
      return pid_t{-1};
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::close(let[1]);
      const int fd = ::open((general.string() + ".save-lock").c_str(), O_RDWR | O_CREAT, 0644);
      char byte = 0;
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(held[1], "h", 1) != 1)
        ::_exit(1);
      [[maybe_unused]] const ssize_t ignored = ::read(let[0], &byte, 1);
      ::_exit(0);
    }
    ::close(let[0]);
    ::close(held[1]);
    char byte = 0;
    if (::read(held[0], &byte, 1) != 1)
      return pid_t{-1};
    ::close(held[0]);
    release = let[1];
    return holder;
  };
  const auto stored = [&] {
    return QSettings(QString::fromStdString(general.string()), QSettings::IniFormat).value("clickVolumeLinear");
  };
  for (const bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "Wait" : "Close Without Them");
    int release = -1;
    const pid_t holder = holdLock(release);
    ASSERT_GT(holder, 0);
    const double level = wait ? -12.0 : -6.0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(QMetaObject::invokeMethod(mixer, "onClickVolumeSet_", Q_ARG(double, level)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "the window waited";

    emit Main().Closing();
    ASSERT_TRUE(Spin([&] { return m_launcher->settingsPrompt() != nullptr; }));
    EXPECT_TRUE(Main().statusText().contains("Closing once the settings are saved."))
        << Main().statusText().toStdString();
    QObject* prompt = m_launcher->settingsPrompt()->window();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->property("title").toString(), "Settings Not Saved");
    EXPECT_EQ(prompt->property("acceptButtonText").toString(), "Wait");
    EXPECT_EQ(prompt->property("cancelButtonText").toString(), "Close Without Them");
    EXPECT_TRUE(prompt->property("text").toString().contains("another copy of the program holds their lock"))
        << prompt->property("text").toString().toStdString();
    if (wait) {
      QMetaObject::invokeMethod(prompt, "accepted");
      // Still waiting, and not asking again.
      EXPECT_EQ(RunUntilExit([] {}, 4000), -1);
      EXPECT_EQ(m_launcher->settingsPrompt(), nullptr);
      EXPECT_EQ(RunUntilExit([&] { ::close(release); }, 30000), 0);
      EXPECT_NEAR(stored().toDouble(), std::pow(10.0, level / 20.0), 1e-9);
    } else {
      EXPECT_EQ(RunUntilExit([&] { QMetaObject::invokeMethod(prompt, "cancelled"); }), 0);
      EXPECT_NE(stored().toDouble(), std::pow(10.0, level / 20.0));
      ::close(release);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(holder, &status, 0), holder);
  }
}

// A MIDI command learned on a full disk cannot be saved: the window says why, as the
// system does, and the close saves it once there is room again.
TEST_F(EditMainTest, ALearnedCommandThatCannotBeSavedIsToldWithTheSystemsReason) {
  InstallDemo();
  Launch();
  const fs::path settings = m_home.dir().path() / "velora" / "midiCommandSettings";
  {
    test::FullDisk full(settings.parent_path().string(), 0);
    Main().player()->SetMidiCommand(2, 0x90, 0, 60);  // Play on middle C, as learning binds it
    ASSERT_TRUE(Spin([&] { return Main().statusText().contains("The MIDI command settings cannot be saved: "); }))
        << Main().statusText().toStdString();
    const QString status = Main().statusText();
    EXPECT_TRUE(status.contains(QString::fromStdString(settings.string()))) << status.toStdString();
    EXPECT_TRUE(status.contains("No space left on device")) << status.toStdString();
    EXPECT_FALSE(status.contains("is not writable")) << status.toStdString();
  }
  m_launcher.reset();
  std::ifstream in(settings, std::ios::binary);
  const std::string saved(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(saved.find(std::string("\x02\x90\x00\x3C", 4)), std::string::npos) << "the command was lost";
}

// Another copy of the program holds the learned commands' lock: a command learned
// meanwhile is taken at once, and the close waits for its save with the general
// settings', on the same status line and the same question, which names it. "Wait", and
// the lock let go: the program ends with the command saved.
TEST_F(EditMainTest, TheClosesWaitCoversTheLearnedCommandsSave) {
  InstallDemo();
  Launch();
  ASSERT_NE(Main().player(), nullptr);
  const fs::path settings = m_home.dir().path() / "velora" / "midiCommandSettings";
  qarn::test::LockHolder holder(settings.string() + ".lock");
  const auto start = std::chrono::steady_clock::now();
  Main().player()->SetMidiCommand(2, 0x90, 0, 60);  // Play on middle C, as learning binds it
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "the window waited";
  emit Main().Closing();
  ASSERT_TRUE(Spin([&] { return m_launcher->settingsPrompt() != nullptr; }));
  EXPECT_TRUE(Main().statusText().contains("Closing once the settings are saved."))
      << Main().statusText().toStdString();
  QObject* prompt = m_launcher->settingsPrompt()->window();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->property("title").toString(), "Settings Not Saved");
  EXPECT_TRUE(prompt->property("text").toString().contains(
      "The MIDI command settings are not saved yet: another copy of the program holds their lock"))
      << prompt->property("text").toString().toStdString();
  QMetaObject::invokeMethod(prompt, "accepted");
  EXPECT_EQ(RunUntilExit([&] { holder.Release(); }, 30000), 0);
  std::ifstream in(settings, std::ios::binary);
  const std::string saved(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(saved.find(std::string("\x02\x90\x00\x3C", 4)), std::string::npos) << "the command was lost";
}

// The logs vanish from the folder while version 1.2 is being edited, and come back.
TEST_F(EditMainTest, ASaveNeverNumbersBelowTheVersionItEdits) {
  InstallDemo();
  Launch();
  for (int save = 0; save < 2; ++save) {
    MakeAnEdit();
    Main().onSaveButton();
  }
  ASSERT_EQ(Main().player()->GetLogVersion(), "1.2");
  const fs::path aside = m_home.dir().path() / "aside";
  fs::create_directories(aside);
  for (const std::string& name : LogFiles())
    fs::rename(ShowFolder() / name, aside / name);
  ASSERT_TRUE(LogFiles().empty());
  ASSERT_EQ(Main().statusText().indexOf("no longer in the show folder"), -1);

  MakeAnEdit();
  Main().onSaveButton();
  EXPECT_EQ(DialogTitle(), "Save Complete");
  EXPECT_EQ(LogFiles(), std::vector<std::string>{"Qarn_Demo_Company-Harbour_Lights-1.3.logdata"});
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.3");
  EXPECT_TRUE(Main().statusText().contains(
      "The loaded change log file Qarn_Demo_Company-Harbour_Lights-1.2.logdata (version 1.2) is no longer in the "
      "show folder; the edits were saved after it as version 1.3."))
      << Main().statusText().toStdString();

  // With the old logs back, the next save follows the newest of all.
  for (const auto& entry : fs::directory_iterator(aside))
    fs::rename(entry.path(), ShowFolder() / entry.path().filename());
  MakeAnEdit();
  Main().onSaveButton();
  EXPECT_EQ(Main().player()->GetLogVersion(), "1.4");
  EXPECT_EQ(LogFiles().back(), "Qarn_Demo_Company-Harbour_Lights-1.4.logdata");
}

// Download Latest Log and Share without a usable show server say so and where the
// address is set; nothing is saved or fetched.
TEST_F(EditMainTest, WithoutAShowServerDownloadAndShareSayWhereOneIsSet) {
  InstallDemo();
  const fs::path data = m_home.dir().path() / "velora";
  const std::string recordPath = (data / "current_show.json").string();
  const struct {
    std::string address;
    std::string why;
    std::string startStatus;  // what the status line says at start-up
  } cases[] = {
      {"", "No show server is configured: its address is \"serverBaseUrl\" in " + recordPath, ""},
      {"ftp://[::1",
       "The show server address is not used (not an absolute link): \"serverBaseUrl\" in " + recordPath +
           " must be an https address.",
       "The show server address is not used (not an absolute link)"},
      {"http://192.0.2.1", "The show server address is not used (plain http to a host that is not loopback)",
       "plain http to a host that is not loopback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", c.address}.Save(data.string());
    Launch();
    if (c.startStatus.empty()) {
      EXPECT_EQ(Main().statusText().indexOf("serverBaseUrl"), -1) << Main().statusText().toStdString();
    } else {
      EXPECT_TRUE(Main().statusText().contains(QString::fromStdString(c.startStatus)))
          << Main().statusText().toStdString();
    }
    const auto files = LogFiles();
    MakeAnEdit();

    Main().GetLatestLogClicked_();
    EXPECT_EQ(DialogTitle(), "Download Error");
    EXPECT_EQ(DialogText().rfind("Log failed to download. " + c.why, 0), 0u) << DialogText();

    Main().onSaveAndUploadButton();
    EXPECT_EQ(DialogTitle(), "Server Error on Save");
    EXPECT_EQ(DialogText().rfind(c.why, 0), 0u) << DialogText();
    EXPECT_NE(DialogText().find("Save keeps the edits on this computer."), std::string::npos) << DialogText();
    EXPECT_EQ(LogFiles(), files);
    EXPECT_TRUE(Main().hasUnsavedChanges());
    Edit().markChangeLogSaved();
  }
}

}  // namespace
}  // namespace qarn::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new qarn::test::StartTestEnvironment);
  return RUN_ALL_TESTS();
}
