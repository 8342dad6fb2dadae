// A user's walk through the program on the demo show, in-process: Qt Test key and mouse
// events on the real main window of the real launcher and main controller (virtual MIDI,
// offscreen), asserting what the window shows. Play song "1", leave its vamp and its
// caesura with Advance, pause, jump to a bar, change two events through their tool
// windows (double-click in the event list), undo the second, save, quit and start again;
// and the unsaved-changes prompt answered each way.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/content/changelog_list_model.h"
#include "app/content/changelog_manager_controller.h"
#include "app/content/discard_confirmation.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/exit_code_of.h"
#include "app/shell/tests/walk_fixture.h"
#include "app/shell/velora_player_factory.h"
#include "core/change_log.h"
#include "security/key_file.h"

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;

using test::ByName;
using test::ByText;
using test::Centre;
using test::ExitCodeOf;
using test::kStillRunning;
using test::ListByName;
using test::Spin;

// The paired events of a song in a saved change log, each as "<code> <start>-<end> <count>".
std::vector<std::string> Events(const CL::ChangeLog& log, const std::string& song) {
  std::vector<std::string> lines;
  log.GetSongLog(song).ForEachSequence([&](const auto& sequence) {
    for (const cmn::QarnEvent& e : sequence) {
      if (e.IsPairedEvent())
        lines.push_back(std::string(1, static_cast<char>(e.code())) + " " + std::to_string(e.start()) + "-" +
                        std::to_string(e.end()) + " " + std::to_string(e.int_value()));
    }
  });
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class UserWalkTest : public test::WalkFixture {
 protected:
  UserWalkTest() {
    test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
    // The demo's effects installed as ./run.sh installs them.
    fs::copy(QARN_DEMO_EFFECTS, m_system.Effects(), fs::copy_options::recursive);
  }

  fs::path ShowFolder() const { return m_home.dir().path() / "velora" / "harbour_lights"; }

  // Starts the program's window as a start of the program would, and waits until the
  // demo's first song is loaded and drawn.
  bool Start() {
    return Launch(std::make_unique<VeloraPlayerFactory>(),
                  [&] { return Banner("flowControlLabel") == "Vamp" && Rows() == 8; });
  }

  // A key on the main window; where a closed message or prompt left the keyboard
  // elsewhere, the user clicks on the main window first.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Activate();
    QTest::keyClick(Window(), static_cast<Qt::Key>(key), modifiers);
  }
  QString Banner(const char* name) { return Window()->property(name).toString(); }
  QObject* Bar() { return Panel()->property("editBarControl").value<QObject*>(); }
  bool Enabled(const char* barButton) {
    return Bar()->property(barButton).value<QObject*>()->property("enabled").toBool();
  }
  int Rows() { return ListModel() != nullptr ? ListModel()->rowCount() : 0; }
  QString Row(int row) {
    return Cell(row, "in") + " " + Cell(row, "out") + " " + Cell(row, "type") + " " + Cell(row, "count");
  }

  // Double-click on the row, then the count's "+" and OK in the tool window it opens.
  void RaiseCount(int row, unsigned char code, const char* title) {
    QQuickItem* list = ListByName(Window(), QStringLiteral("eventList"));
    ASSERT_NE(list, nullptr);
    QQuickItem* delegate = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, row));
    ASSERT_NE(delegate, nullptr);
    QTest::mouseDClick(Window(), Qt::LeftButton, Qt::NoModifier, Centre(delegate));
    ASSERT_TRUE(Spin([&] { return ToolWindow(code) != nullptr; })) << title;
    QQuickWindow* tool = ToolWindow(code);
    EXPECT_EQ(tool->title().toStdString(), title);
    ASSERT_TRUE(OnScreen(tool));
    Click(tool, ByText(tool, "+"));
    Click(tool, ByName(tool, "okButton"));
    ASSERT_TRUE(Spin([&] { return ToolWindow(code) == nullptr; }));
  }
  QQuickWindow* ToolWindow(unsigned char code) {
    EditToolController* tool = Main()->editTool(code);
    auto* window = tool != nullptr ? qobject_cast<QQuickWindow*>(tool->qmlObject()) : nullptr;
    return window != nullptr && window->isVisible() ? window : nullptr;
  }
  QQuickWindow* MessageWindow() {
    DialogController* dialog = Main()->messageDialog();
    auto* window = dialog != nullptr ? qobject_cast<QQuickWindow*>(dialog->qmlObject()) : nullptr;
    return window != nullptr && window->isVisible() ? window : nullptr;
  }
  QQuickWindow* PromptWindow() {
    InputDialogController* prompt = m_launcher->savePrompt();
    auto* window = prompt != nullptr ? qobject_cast<QQuickWindow*>(prompt->window()) : nullptr;
    return window != nullptr && window->isVisible() ? window : nullptr;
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
  CL::ChangeLog NewestLog() {
    int major = 0;
    int minor = 0;
    EXPECT_TRUE(LatestLogVersion(ShowFolder().string(), major, minor));
    const fs::path path = ShowFolder() / ("Qarn_Demo_Company-Harbour_Lights-" + std::to_string(major) + "." +
                                          std::to_string(minor) + ".logdata");
    return CL::ChangeLog(path.string(), qarn_sec::KeyPathForShow(ShowFolder().string()));
  }

  // Saves with Ctrl+S and acknowledges the message.
  void Save() {
    const size_t logs = LogFiles().size();
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(LogFiles().size(), logs + 1);
    ASSERT_TRUE(Spin([&] { return MessageWindow() != nullptr; }));
    EXPECT_EQ(MessageWindow()->property("title").toString(), "Save Complete");
    Click(MessageWindow(), ByText(MessageWindow(), "OK"));
    EXPECT_TRUE(Spin([&] { return MessageWindow() == nullptr; }));
  }

  void AnswerTheClosePrompt(const char* answer, bool ends, bool saves);

  // File > View Past Logs..., the version chosen in the window's local list and loaded.
  void LoadPastLog(const QString& version) {
    emit Main()->menu()->ViewPastLogsRequested();
    ChangelogManagerController* manager = Main()->changelogManager();
    ASSERT_NE(manager, nullptr);
    auto* window = qobject_cast<QQuickWindow*>(manager->qmlObject());
    ASSERT_TRUE(OnScreen(window));
    int row = -1;
    for (int r = 0; r < manager->localModel()->rowCount(); ++r) {
      if (manager->localModel()->Version(r) == version)
        row = r;
    }
    ASSERT_GE(row, 0) << "no local version " << version.toStdString();
    ByName(window, QStringLiteral("localLogList"))->setProperty("currentIndex", row);
    Click(window, ByName(window, QStringLiteral("loadSelectedButton")));
    ASSERT_TRUE(Spin([&] { return Main()->changelogManager() == nullptr; }));
    EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v" + version);
  }
  // A question window on screen with the keyboard, as a window manager gives it one.
  QQuickWindow* Asking(InputDialogController* question) {
    auto* window = question != nullptr ? qobject_cast<QQuickWindow*>(question->window()) : nullptr;
    if (window == nullptr || !OnScreen(window))
      return nullptr;
    window->requestActivate();
    return QTest::qWaitForWindowActive(window, kWaitMs) ? window : nullptr;
  }
  QQuickWindow* NewerLogQuestion() { return Asking(Main()->newerLogPrompt()); }
};

// What the window draws, frame by frame: each text `read` gives as a frame is made (on
// the GUI thread, just before the frame takes the items' state), with when it was first
// drawn.
class ShownBeats {
 public:
  ShownBeats(QQuickWindow* window, std::function<QString()> read) : m_read(std::move(read)) {
    m_clock.start();
    m_connection = QObject::connect(window, &QQuickWindow::afterAnimating, window, [this] { Take(); },
                                    Qt::DirectConnection);
  }
  ~ShownBeats() { Stop(); }
  // Also takes what is set to be drawn next.
  void Stop() {
    if (!QObject::disconnect(m_connection))
      return;
    Take();
    m_stopped = m_clock.elapsed();
  }
  // The texts drawn from the last time `first` was drawn on.
  std::vector<QString> From(const QString& first) const {
    std::vector<QString> texts;
    for (const auto& [at, text] : m_seen) {
      if (text == first)
        texts.clear();
      if (text == first || !texts.empty())
        texts.push_back(text);
    }
    return texts;
  }
  // How long the text was drawn, the last time; -1 when it never was.
  qint64 Milliseconds(const QString& text) const {
    for (size_t i = m_seen.size(); i-- > 0;) {
      if (m_seen[i].second == text)
        return (i + 1 < m_seen.size() ? m_seen[i + 1].first : m_stopped) - m_seen[i].first;
    }
    return -1;
  }
  void Take() {
    const QString text = m_read();
    if (m_seen.empty() || m_seen.back().second != text)
      m_seen.emplace_back(m_clock.elapsed(), text);
  }
  std::string Told() const {
    std::string told;
    for (const auto& [at, text] : m_seen)
      told += std::to_string(at) + " ms " + text.toStdString() + "\n";
    return told;
  }

 private:
  std::function<QString()> m_read;
  QElapsedTimer m_clock;
  QMetaObject::Connection m_connection;
  std::vector<std::pair<qint64, QString>> m_seen;
  qint64 m_stopped = 0;
};

// ctest -R user_walk finds these with the walk in the X server.
using user_walk = UserWalkTest;

TEST_F(user_walk, PlaysNavigatesEditsUndoesSavesQuitsAndFindsTheFirstEditAfterAStart) {
  ASSERT_TRUE(Start()) << (Main() != nullptr ? Main()->statusText().toStdString() : "no main controller");
  EXPECT_EQ(Window()->title(), "Vel|ora - Harbour Lights - Qarn Demo Company");
  EXPECT_EQ(Banner("songTitle"), "1 Overture");
  EXPECT_EQ(Shown("measureText"), "0001");
  EXPECT_EQ(Row(0), "1:1 3:1 Vamp ∞");
  EXPECT_EQ(Row(1), "5:1 7:1 Repeat 2x");
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.0");
  for (const char* button : {"undoButtonControl", "saveControl", "shareControl", "editButtonControl"})
    EXPECT_FALSE(Enabled(button)) << button;

  // Play: the playhead runs in the vamp's bars until Advance lets it go.
  QQuickItem* pause = Named("pauseButton");
  ASSERT_NE(pause, nullptr);
  Click(Window(), Named("playButton"));
  ASSERT_TRUE(Spin([&] { return pause->property("enabled").toBool(); })) << "playback did not start";
  EXPECT_TRUE(Window()->property("highlightContinueButton").toBool());
  Key(Qt::Key_Right);
  ASSERT_TRUE(Spin([&] { return Banner("flowControlLabel") != "Vamp"; })) << Shown("measureText").toStdString();
  // Out of the vamp (bars 1 and 2), on into bar 3.
  ASSERT_TRUE(Spin([&] { return Shown("measureText") == "0003"; })) << Shown("measureText").toStdString();
  EXPECT_FALSE(Window()->property("highlightContinueButton").toBool());

  // Jumped to bar 9 while playing, it holds at the caesura of bar 10 until Advance.
  ShownBeats shown(Window(), [&] { return Shown("measureText") + ":" + Shown("beatText"); });
  JumpTo("9");
  EXPECT_TRUE(Spin([&] { return Named("barField") == nullptr; })) << "the popup stays open";
  ASSERT_TRUE(Spin([&] { return Banner("flowControlLabel") == "Caesura"; })) << Shown("measureText").toStdString();
  // Held at bar 10: the transport shows the pause until Advance.
  ASSERT_TRUE(Spin([&] { return Shown("measureText") == "0010" && pause->property("toggled").toBool(); }))
      << Shown("measureText").toStdString();
  EXPECT_EQ(Banner("flowControlLabel"), "Caesura");
  // The last beat of bar 9 heard was drawn before the caesura's bar, for about as long
  // as it sounds (an eighth at 132 quarter notes a minute, 227 ms).
  shown.Stop();
  EXPECT_EQ(shown.From("0009:06"), (std::vector<QString>{"0009:06", "0010:01"})) << shown.Told();
  EXPECT_GE(shown.Milliseconds("0009:06"), 150) << shown.Told();
  Key(Qt::Key_Right);
  ASSERT_TRUE(Spin([&] { return Banner("flowControlLabel") != "Caesura"; }));
  ASSERT_TRUE(Spin([&] { return !pause->property("toggled").toBool() && Shown("beatText") != "01"; }));

  // Pause (space), then a jump to bar 5, into the repeat.
  Key(Qt::Key_Space);
  ASSERT_TRUE(Spin([&] { return pause->property("toggled").toBool(); }));
  JumpTo("5");
  ASSERT_TRUE(Spin([&] { return Shown("measureText") == "0005"; })) << Shown("measureText").toStdString();
  EXPECT_EQ(Shown("beatText"), "01");
  EXPECT_EQ(Banner("flowControlLabel"), "Repeat");
  EXPECT_TRUE(pause->property("toggled").toBool()) << "the jump started playback";

  // Two edits through their tool windows; the second undone (Ctrl+Z).
  RaiseCount(1, 'A', "Edit Repeat");
  EXPECT_EQ(Row(1), "5:1 7:1 Repeat 3x");
  EXPECT_TRUE(Enabled("undoButtonControl"));
  EXPECT_TRUE(Enabled("saveControl"));
  RaiseCount(0, '@', "Edit Vamp");
  EXPECT_EQ(Row(0), "1:1 3:1 Vamp 1x");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Row(0), "1:1 3:1 Vamp ∞");
  EXPECT_EQ(Row(1), "5:1 7:1 Repeat 3x");
  EXPECT_TRUE(Enabled("redoButtonControl"));

  // Saved (Ctrl+S): version 1.1 holds the first edit and not the second.
  Save();
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.1");
  EXPECT_FALSE(Enabled("saveControl"));
  const std::vector<std::string> saved = Events(NewestLog(), "1");
  EXPECT_TRUE(Has(saved, "A 7680-11520 3"));
  EXPECT_TRUE(Has(saved, "@ 0-3840 0"));

  // Quit (Ctrl+Q) leaves at once with code 0: nothing is unsaved.
  EXPECT_EQ(ExitCodeOf([&] { Key(Qt::Key_Q, Qt::ControlModifier); }), 0);
  EXPECT_EQ(PromptWindow(), nullptr);

  // Started again: the window shows the saved log.
  ASSERT_TRUE(Start());
  EXPECT_EQ(Row(0), "1:1 3:1 Vamp ∞");
  EXPECT_EQ(Row(1), "5:1 7:1 Repeat 3x");
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.1");
  EXPECT_FALSE(Enabled("saveControl"));
  EXPECT_FALSE(Enabled("undoButtonControl"));
  // A local version is not shared yet.
  EXPECT_TRUE(Enabled("shareControl"));
}

// The unsaved-changes prompt, answered with one of its buttons: the program leaves its
// event loop or not, and a new change log holds the edit or none is written.
void UserWalkTest::AnswerTheClosePrompt(const char* answer, bool ends, bool saves) {
  ASSERT_TRUE(Start());
  RaiseCount(1, 'A', "Edit Repeat");
  ASSERT_TRUE(Main()->hasUnsavedChanges());
  const size_t logs = LogFiles().size();
  EXPECT_EQ(ExitCodeOf([&] { Key(Qt::Key_Q, Qt::ControlModifier); }), kStillRunning) << "closed without asking";
  ASSERT_NE(PromptWindow(), nullptr);
  EXPECT_EQ(PromptWindow()->property("title").toString(), "Unsaved Changes");
  QQuickWindow* prompt = PromptWindow();
  EXPECT_EQ(ExitCodeOf([&] { Click(prompt, ByText(prompt, QString::fromLatin1(answer))); }),
            ends ? 0 : kStillRunning);
  EXPECT_EQ(LogFiles().size(), logs + (saves ? 1 : 0));
  if (saves) {
    EXPECT_TRUE(Has(Events(NewestLog(), "1"), "A 7680-11520 3"));
  }
}

TEST_F(user_walk, ClosePromptSaveAndCloseSavesTheEditAndEnds) { AnswerTheClosePrompt("Save and Close", true, true); }

TEST_F(user_walk, ClosePromptCloseWithoutSavingEndsAndWritesNothing) {
  AnswerTheClosePrompt("Close Without Saving", true, false);
}

TEST_F(user_walk, ClosePromptCancelKeepsTheProgramAndALaterSaveDoesNotClose) {
  AnswerTheClosePrompt("Cancel", false, false);
  // The edit is still there and unsaved.
  EXPECT_EQ(PromptWindow(), nullptr);
  EXPECT_TRUE(Main()->hasUnsavedChanges());
  EXPECT_EQ(Row(1), "5:1 7:1 Repeat 3x");
  EXPECT_EQ(ExitCodeOf([&] { Save(); }), kStillRunning);
  EXPECT_FALSE(Main()->hasUnsavedChanges());
  EXPECT_TRUE(Has(Events(NewestLog(), "1"), "A 7680-11520 3"));
  EXPECT_EQ(ExitCodeOf([&] { Key(Qt::Key_Q, Qt::ControlModifier); }), 0);
}

// Version 1.1 saved, 1.0 loaded again from the past logs and edited, then Ctrl+S: the
// show folder holds a newer version, so the save asks. No key and no close drops the
// edits: Escape and the window's close button save nothing, and a close that waited for
// the save does not come back with a later one; Load Newest asks before it drops them,
// and Return there keeps them; Return on the question saves them as the next version.
TEST_F(user_walk, NoKeyOrCloseOnTheNewerLogQuestionDropsTheEdits) {
  ASSERT_TRUE(Start());
  RaiseCount(1, 'A', "Edit Repeat");
  Save();
  ASSERT_EQ(Panel()->property("logVersionText").toString(), "Log v1.1");
  LoadPastLog(QStringLiteral("1.0"));
  EXPECT_EQ(Row(1), "5:1 7:1 Repeat 2x");
  RaiseCount(0, '@', "Edit Vamp");
  ASSERT_EQ(Row(0), "1:1 3:1 Vamp 1x");
  const std::vector<std::string> logs = LogFiles();
  const auto editsKept = [&] {
    EXPECT_EQ(Main()->newerLogPrompt(), nullptr);
    EXPECT_EQ(LogFiles(), logs);
    EXPECT_TRUE(Main()->hasUnsavedChanges());
    EXPECT_EQ(Row(0), "1:1 3:1 Vamp 1x");
    EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.0");
    EXPECT_TRUE(Enabled("undoButtonControl"));
  };

  // Escape: Cancel.
  Key(Qt::Key_S, Qt::ControlModifier);
  QQuickWindow* question = NewerLogQuestion();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->property("title").toString(), "Newer Change Log");
  QTest::keyClick(question, Qt::Key_Escape);
  ASSERT_TRUE(Spin([&] { return Main()->newerLogPrompt() == nullptr; })) << "Escape left the question open";
  editsKept();

  // Ctrl+Q, Save and Close, and the question closed from its window's close button: the
  // program stays, with the edits, and no later save ends it.
  EXPECT_EQ(ExitCodeOf([&] { Key(Qt::Key_Q, Qt::ControlModifier); }), kStillRunning);
  ASSERT_NE(PromptWindow(), nullptr);
  QQuickWindow* prompt = PromptWindow();
  EXPECT_EQ(ExitCodeOf([&] { Click(prompt, ByText(prompt, QStringLiteral("Save and Close"))); }), kStillRunning);
  question = NewerLogQuestion();
  ASSERT_NE(question, nullptr);
  question->close();
  ASSERT_TRUE(Spin([&] { return Main()->newerLogPrompt() == nullptr; }));
  editsKept();

  // Load Newest asks first; Return there keeps the edits.
  Key(Qt::Key_S, Qt::ControlModifier);
  question = NewerLogQuestion();
  ASSERT_NE(question, nullptr);
  Click(question, ByText(question, QStringLiteral("Load Newest")));
  ASSERT_NE(Main()->discardConfirmation(), nullptr);
  auto* discard = qobject_cast<QQuickWindow*>(Main()->discardConfirmation()->promptWindow());
  ASSERT_NE(discard, nullptr);
  ASSERT_TRUE(OnScreen(discard));
  discard->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(discard, kWaitMs));
  QTest::keyClick(discard, Qt::Key_Return);
  ASSERT_TRUE(Spin([&] { return Main()->discardConfirmation()->promptWindow() == nullptr; }));
  editsKept();

  // Return on the question: Save Anyway. Version 1.2 holds the edit made on 1.0, and the
  // close given up above does not come back with it.
  Key(Qt::Key_S, Qt::ControlModifier);
  question = NewerLogQuestion();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(ExitCodeOf([&] { QTest::keyClick(question, Qt::Key_Return); }), kStillRunning);
  ASSERT_TRUE(Spin([&] { return MessageWindow() != nullptr; }));
  EXPECT_EQ(MessageWindow()->property("title").toString(), "Save Complete");
  EXPECT_EQ(LogFiles().size(), logs.size() + 1);
  EXPECT_EQ(Panel()->property("logVersionText").toString(), "Log v1.2");
  const std::vector<std::string> saved = Events(NewestLog(), "1");
  EXPECT_TRUE(Has(saved, "@ 0-3840 1"));
  EXPECT_TRUE(Has(saved, "A 7680-11520 2"));
  EXPECT_FALSE(Main()->hasUnsavedChanges());
}

}  // namespace
}  // namespace qarn::qt
