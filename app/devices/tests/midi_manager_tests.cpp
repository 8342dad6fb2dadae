// The MIDI manager window over the product's interface on the virtual MIDI backend:
// sources by device index, the stored source, a refused source, learning a command
// from an injected message, binding by hand, and a binding that moves.
#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/devices/midi_manager_controller.h"
#include "app/devices/tests/small_show.h"
#include "app/shell/app_settings.h"
#include "app/shell/show_manager.h"
#include "core/active_change_log.h"
#include "core/notify/names.h"
#include "midi/qarn_midi_error.h"
#include "testing/eventually.h"
#include "testing/recording_callback_listener.h"
#include "testing/recording_gui_observer.h"

namespace qarn::qt {
namespace {

using devices_test::SmallShow;

constexpr int kPlay = 2, kStop = 4;

// What the engine says of a source held by another program.
constexpr const char* kBusy = "midiInOpen: 4 The device is already in use. Wait until it is free, then try again.";

// The product's interface whose engine refuses every source as busy.
class RefusingInterface : public VeloraInterface {
 public:
  using VeloraInterface::VeloraInterface;
  void SetMidiSource(int) override { throw MidiPortError(kBusy); }
};

class MidiManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Ports of the program's own stand before and between the two pedals, which so
    // have the device indices 3 and 5.
    m_show.backend->SetInputDevices({"QARN Loop 1", "QARN Loop 2", "QARN Loop 3", "Pedal A", "QARN Loop 4", "Pedal B"});
    m_settingsPath = QString::fromStdString((m_show.Folder() / "general_settings.qarn").string());
  }
  void TearDown() override {
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_showManager.reset();
    SetActiveChangeLog(nullptr);
    m_show.backend->SetInputDevices({"Virtual MIDI In"});
  }

  void Open(const QString& storedSource, bool refusing = false) {
    if (!storedSource.isEmpty()) {
      QSettings(m_settingsPath, QSettings::IniFormat).setValue("currentMidiSourceName", storedSource);
    }
    m_settings = std::make_shared<AppSettings>(std::make_unique<QSettings>(m_settingsPath, QSettings::IniFormat));
    m_settings->load();
    if (!m_showManager) {
      MidiPlayerDevices devices;
      devices.backend = m_show.backend;
      std::shared_ptr<VeloraInterface> player =
          refusing ? std::make_shared<RefusingInterface>(m_show.ShowPath(), m_show.SettingsPath(), devices)
                   : std::make_shared<VeloraInterface>(m_show.ShowPath(), m_show.SettingsPath(), devices);
      m_player = player.get();
      m_showManager = std::make_shared<ShowManager>(player);
    }
    m_window.reset();
    m_window = std::make_unique<MidiManagerController>(&m_engine, m_showManager, m_settings);
    ASSERT_NE(m_window->qmlObject(), nullptr);
    m_errors = std::make_unique<QSignalSpy>(m_window.get(), &QmlController::error);
  }

  QVariant Window(const char* name) const { return m_window->qmlObject()->property(name); }
  QObject* Row(int commandId) const {
    for (const auto& row : m_window->rows()) {
      if (static_cast<int>(row->commandId()) == commandId)
        return row->qmlObject();
    }
    return nullptr;
  }
  QQuickItem* Box(int commandId, const char* name) const { return Row(commandId)->findChild<QQuickItem*>(name); }
  QString StoredSource() const {
    // The saver's saves made first.
    if (m_settings)
      m_settings->waitForSaves(std::chrono::seconds(30));
    return QSettings(m_settingsPath, QSettings::IniFormat).value("currentMidiSourceName").toString();
  }

  SmallShow m_show;
  QQmlEngine m_engine;
  QString m_settingsPath;
  std::shared_ptr<AppSettings> m_settings;
  std::shared_ptr<ShowManager> m_showManager;
  Interface* m_player = nullptr;
  std::unique_ptr<MidiManagerController> m_window;
  std::unique_ptr<QSignalSpy> m_errors;
};

TEST_F(MidiManagerTest, SourcesAreChosenByTheirDeviceIndex) {
  Open("Pedal B");
  EXPECT_EQ(Window("sourceModel").toStringList(), QStringList({"Pedal A", "Pedal B"}));
  EXPECT_EQ(m_window->sourceDeviceIndices(), (std::vector<int>{3, 5}));
  EXPECT_EQ(m_player->GetConnectedSourceIndex(), 5);
  EXPECT_EQ(Window("sourceIndex").toInt(), 1);
  EXPECT_TRUE(Window("sourceStatus").toBool());

  QMetaObject::invokeMethod(m_window->qmlObject(), "sourceSelected", Q_ARG(int, 0));
  EXPECT_EQ(m_player->GetConnectedSourceIndex(), 3);
  EXPECT_EQ(StoredSource(), "Pedal A");
  EXPECT_EQ(m_errors->count(), 0);
}

// An unplugged pedal stays the chosen source: no other is connected in its place, the
// window says it is not connected, and its name stays stored until another is chosen.
TEST_F(MidiManagerTest, AStoredSourceThatIsGoneStaysChosenAndIsToldNotConnected) {
  Open("Pedal Z");
  EXPECT_FALSE(m_player->HasMidiSource());
  EXPECT_EQ(Window("sourceIndex").toInt(), -1);
  EXPECT_FALSE(Window("sourceStatus").toBool());
  EXPECT_EQ(Window("sourceNotice").toString(), "Pedal Z is not connected");
  EXPECT_EQ(StoredSource(), "Pedal Z");
  EXPECT_EQ(m_errors->count(), 0);

  QMetaObject::invokeMethod(m_window->qmlObject(), "sourceSelected", Q_ARG(int, 1));
  EXPECT_EQ(m_player->GetConnectedSourceIndex(), 5);
  EXPECT_TRUE(Window("sourceNotice").toString().isEmpty());
  EXPECT_EQ(StoredSource(), "Pedal B");

  // Nothing chosen yet: the first listed source is connected.
  QSettings(m_settingsPath, QSettings::IniFormat).remove("currentMidiSourceName");
  Open("");
  EXPECT_EQ(m_player->GetConnectedSourceIndex(), 3);
  EXPECT_EQ(Window("sourceIndex").toInt(), 0);
  EXPECT_TRUE(Window("sourceStatus").toBool());
}

// While the window says the chosen source is not connected, the engine hears no other
// device either (one that took its index, or the one connected before).
TEST_F(MidiManagerTest, WhileTheChosenSourceIsToldNotConnectedNoOtherIsHeard) {
  Open("Pedal A");
  ASSERT_TRUE(m_player->HasMidiSource());
  Open("Pedal Z");
  EXPECT_EQ(Window("sourceNotice").toString(), "Pedal Z is not connected");
  EXPECT_FALSE(m_player->HasMidiSource());
  EXPECT_EQ(m_player->GetChosenMidiSourceName(), "Pedal Z");
}

// A refused source is told in the window, with the engine's reason, beside the source
// (no message over the window, which would hold its keys until answered) and on
// standard error; the indicator stays off and nothing is stored.
TEST_F(MidiManagerTest, ARefusedSourceIsToldInTheWindowAndTheIndicatorStaysOff) {
  Open("Pedal B");
  // The pedal is unplugged while the window is open.
  m_show.backend->SetInputDevices({"Pedal A"});
  testing::internal::CaptureStderr();
  QMetaObject::invokeMethod(m_window->qmlObject(), "sourceSelected", Q_ARG(int, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MIDI Source Error: Invalid MIDI source.\n");
  EXPECT_EQ(Window("sourceNotice").toString(), "Invalid MIDI source.");
  EXPECT_FALSE(Window("sourceStatus").toBool());
  EXPECT_EQ(StoredSource(), "Pedal B");
  QCoreApplication::processEvents();
  EXPECT_EQ(m_errors->count(), 0);
}

TEST_F(MidiManagerTest, ASourceBusyWhileTheWindowOpensIsToldInTheWindow) {
  testing::internal::CaptureStderr();
  Open("Pedal A", true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("MIDI Source Error: ") + kBusy + "\n");
  EXPECT_FALSE(Window("sourceStatus").toBool());
  EXPECT_EQ(Window("sourceNotice").toString(), kBusy);
  auto* notice = m_window->qmlObject()->findChild<QQuickItem*>("sourceNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  QCoreApplication::processEvents();
  EXPECT_EQ(m_errors->count(), 0);
}

// Opening the window again keeps the source it connected before: reopened, the
// source is not found busy, held by the window's own earlier connection.
TEST_F(MidiManagerTest, ReopenedTheWindowKeepsItsSourceConnected) {
  Open("Pedal B");
  ASSERT_TRUE(Window("sourceStatus").toBool());
  Open("Pedal B");
  EXPECT_TRUE(Window("sourceStatus").toBool());
  EXPECT_TRUE(Window("sourceNotice").toString().isEmpty());
  EXPECT_EQ(m_player->GetConnectedSourceIndex(), 5);
  QCoreApplication::processEvents();
  EXPECT_EQ(m_errors->count(), 0);
  // It still hears the pedal.
  QMetaObject::invokeMethod(Row(kPlay), "learnClicked");
  ASSERT_TRUE(m_show.backend->Inject(5, 0x90, 61, 100));
  EXPECT_TRUE(test::Eventually([&] { return m_player->GetLearnedCommands().contains(kPlay); }));
}

TEST_F(MidiManagerTest, LearningBindsTheNextMessageAndTheRowShowsIt) {
  Open("Pedal A");
  ASSERT_EQ(m_window->rows().size(), 8u);
  EXPECT_EQ(Row(kPlay)->property("commandName").toString(), "Play");
  EXPECT_EQ(Row(9)->property("commandName").toString(), "Continue");
  EXPECT_FALSE(Row(kPlay)->property("learnedCommand").toBool());

  QMetaObject::invokeMethod(Row(kPlay), "learnClicked");
  EXPECT_TRUE(Row(kPlay)->property("learningCommand").toBool());
  EXPECT_FALSE(Row(kPlay)->property("enabledCommand").toBool());
  EXPECT_FALSE(Box(kPlay, "statusBox")->isEnabled());
  EXPECT_TRUE(m_player->IsMidiCommandLearning(kPlay));

  // A note-on on channel 16 of the pedal.
  ASSERT_TRUE(m_show.backend->Inject(3, 0x9F, 60, 100));
  ASSERT_TRUE(test::Eventually([&] { return m_player->GetLearnedCommands().contains(kPlay); }));
  const auto learned = m_player->GetLearnedCommands().at(kPlay);
  // What the main controller forwards from the engine's report.
  m_window->MidiLearned(kPlay, learned.status, learned.channel, learned.data);
  EXPECT_TRUE(Row(kPlay)->property("learnedCommand").toBool());
  EXPECT_FALSE(Row(kPlay)->property("learningCommand").toBool());
  EXPECT_TRUE(Row(kPlay)->property("enabledCommand").toBool());
  EXPECT_EQ(Box(kPlay, "channelBox")->property("displayText").toString(), "16");
  EXPECT_EQ(Box(kPlay, "noteBox")->property("currentIndex").toInt(), 60);
  EXPECT_EQ(Box(kPlay, "statusBox")->property("displayText").toString(), "Note On");

  // Binding the same message by hand to Stop moves it: the engine cancels Play.
  QQuickItem* status = Box(kStop, "statusBox");
  status->setProperty("currentIndex", 0);
  Box(kStop, "channelBox")->setProperty("currentIndex", 15);
  EXPECT_FALSE(m_player->GetLearnedCommands().contains(kStop));  // no note chosen yet
  Box(kStop, "noteBox")->setProperty("currentIndex", 60);
  ASSERT_TRUE(m_player->GetLearnedCommands().contains(kStop));
  EXPECT_FALSE(m_player->GetLearnedCommands().contains(kPlay));
  m_window->MidiUnlearned(kPlay);
  EXPECT_FALSE(Row(kPlay)->property("learnedCommand").toBool());
  EXPECT_EQ(Box(kPlay, "channelBox")->property("currentIndex").toInt(), -1);
  EXPECT_TRUE(Box(kPlay, "statusBox")->property("displayText").toString().isEmpty());
  // A report for a command without a row is ignored.
  m_window->MidiLearned(200, 0x90, 0, 1);
  m_window->MidiUnlearned(200);
}

// Learn reads Cancel while the command learns and keeps the keyboard: Space on it, or a
// click, ends the learn and the row shows the command as it was; learned, the keyboard
// is still on Learn.
TEST_F(MidiManagerTest, LearnReadsCancelWhileTheCommandLearnsAndSpaceOrAClickEndsTheLearn) {
  Open("Pedal A");
  auto* window = qobject_cast<QQuickWindow*>(m_window->qmlObject());
  ASSERT_NE(window, nullptr);
  window->show();
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QQuickItem* learn = Box(kPlay, "learnButton");
  learn->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(learn->hasActiveFocus());
  const auto cancelledBy = [&](const std::function<void()>& cancel) {
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(Row(kPlay)->property("learningCommand").toBool());
    EXPECT_TRUE(m_player->IsMidiCommandLearning(kPlay));
    EXPECT_FALSE(Box(kPlay, "statusBox")->isEnabled());
    EXPECT_EQ(learn->property("text").toString(), "Cancel");
    EXPECT_TRUE(learn->isEnabled());
    EXPECT_EQ(window->activeFocusItem(), learn);
    cancel();
    EXPECT_FALSE(m_player->IsMidiCommandLearning(kPlay));
    EXPECT_FALSE(Row(kPlay)->property("learningCommand").toBool());
    EXPECT_FALSE(Row(kPlay)->property("learnedCommand").toBool());
    EXPECT_TRUE(Box(kPlay, "statusBox")->isEnabled());
    EXPECT_EQ(learn->property("text").toString(), "Learn");
  };
  {
    SCOPED_TRACE("Space");
    cancelledBy([&] { QTest::keyClick(window, Qt::Key_Space); });
  }
  {
    SCOPED_TRACE("a click");
    cancelledBy([&] { QTest::mouseClick(window, Qt::LeftButton, {}, learn->mapToScene(QPointF(10, 10)).toPoint()); });
  }
  EXPECT_EQ(window->activeFocusItem(), learn);

  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(m_show.backend->Inject(3, 0x90, 62, 100));
  ASSERT_TRUE(test::Eventually([&] { return m_player->GetLearnedCommands().contains(kPlay); }));
  const auto learned = m_player->GetLearnedCommands().at(kPlay);
  m_window->MidiLearned(kPlay, learned.status, learned.channel, learned.data);
  EXPECT_EQ(learn->property("text").toString(), "Learn");
  EXPECT_EQ(window->activeFocusItem(), learn);
}

// A learn ends with its window: after Learn, Escape, the Close button or the window
// closed from its title bar leave no command learning, and the next message (the Stop
// pedal's note, in a show) stops as before, learned for nothing; opened again, the row
// shows no learn.
TEST_F(MidiManagerTest, EscapeOrTheWindowsCloseAfterLearnLeaveNoLearnArmed) {
  test::RecordingCallbackListener commands;
  commands.Watch(notify::names::midiCommandStop);
  Open("Pedal A");
  m_player->SetMidiCommand(kStop, 0x90, 0, 60);
  struct Case {
    const char* name;
    std::function<void(QQuickWindow*)> close;
  };
  const std::vector<Case> cases{
      {"Escape", [](QQuickWindow* window) { QTest::keyClick(window, Qt::Key_Escape); }},
      {"Close",
       [](QQuickWindow* window) {
         auto* close = window->findChild<QQuickItem*>("closeButton");
         ASSERT_NE(close, nullptr);
         QTest::mouseClick(window, Qt::LeftButton, {}, close->mapToScene(QPointF(10, 10)).toPoint());
       }},
      {"the title bar's close", [](QQuickWindow* window) { window->close(); }},
  };
  std::size_t stops = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open("Pedal A");
    auto* window = qobject_cast<QQuickWindow*>(m_window->qmlObject());
    ASSERT_NE(window, nullptr);
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_FALSE(Row(kPlay)->property("learningCommand").toBool());
    EXPECT_TRUE(Box(kPlay, "learnButton")->isEnabled());
    Box(kPlay, "learnButton")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(m_player->IsMidiCommandLearning(kPlay));
    c.close(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(m_player->IsMidiCommandLearning(kPlay));

    ASSERT_TRUE(m_show.backend->Inject(3, 0x90, 60, 100));
    ++stops;
    EXPECT_TRUE(test::Eventually([&] { return commands.Count(notify::names::midiCommandStop) == stops; }));
    const auto learned = m_player->GetLearnedCommands();
    EXPECT_FALSE(learned.contains(kPlay));
    ASSERT_TRUE(learned.contains(kStop));
    EXPECT_EQ(learned.at(kStop).data, 60);
  }
}

// Two copies of the program: this one learns Play on a pedal's note while the other
// saves Stop on the same note and ends. When this copy takes the other's commands
// (editing comes back), its own newer Play keeps the note; Stop is left unassigned, and
// the window says so, also when it is opened again, until Stop is assigned again.
TEST_F(MidiManagerTest, ANoteTwoCopiesAssignedStaysWithThisCopysPlayAndTheWindowSaysStopLostIt) {
  const QString stopLostIt = "Stop is no longer assigned: its MIDI message was also assigned to Play, which keeps it.";
  test::RecordingGuiObserver reports;
  Open("Pedal A");
  EXPECT_EQ(Window("commandNotice").toString(), "");
  QMetaObject::invokeMethod(Row(kPlay), "learnClicked");
  ASSERT_TRUE(m_show.backend->Inject(3, 0x9F, 60, 100));
  ASSERT_TRUE(test::Eventually([&] { return m_player->GetLearnedCommands().contains(kPlay); }));
  {
    // The other copy, on a MIDI system of its own.
    mme::VirtualMidiBackend backend;
    MidiPlayerDevices devices;
    devices.backend = &backend;
    VeloraInterface other(m_show.ShowPath(), m_show.SettingsPath(), devices);
    other.SetMidiCommand(kStop, 0x90, 15, 60);
  }
  m_player->ReloadMidiSettings();
  // What the main controller forwards from the engine's reports, in their order.
  for (const auto& report : reports.All()) {
    const auto value = static_cast<int>(report.value);
    if (report.item == notify::GuiItem::MIDICommandCanceled)
      m_window->MidiUnlearned(value);
    if (report.item == notify::GuiItem::LearnedMIDICommand)
      m_window->MidiLearned(value >> 16, (value >> 8) & 0xF0, (value >> 8) & 0x0F, value & 0xFF);
  }
  const auto learned = m_player->GetLearnedCommands();
  ASSERT_TRUE(learned.contains(kPlay));
  EXPECT_EQ(learned.at(kPlay).data, 60);
  EXPECT_FALSE(learned.contains(kStop));
  EXPECT_TRUE(Row(kPlay)->property("learnedCommand").toBool());
  EXPECT_FALSE(Row(kStop)->property("learnedCommand").toBool());
  EXPECT_EQ(Window("commandNotice").toString(), stopLostIt);
  auto* notice = m_window->qmlObject()->findChild<QQuickItem*>("commandNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());

  // Opened again, the window still says so; Stop assigned again, it no longer does.
  Open("Pedal A");
  EXPECT_EQ(Window("commandNotice").toString(), stopLostIt);
  Box(kStop, "statusBox")->setProperty("currentIndex", 0);
  Box(kStop, "channelBox")->setProperty("currentIndex", 15);
  Box(kStop, "noteBox")->setProperty("currentIndex", 62);
  ASSERT_TRUE(m_player->GetLearnedCommands().contains(kStop));
  m_window->MidiLearned(kStop, 0x90, 15, 62);
  EXPECT_EQ(Window("commandNotice").toString(), "");
}

TEST_F(MidiManagerTest, NoSourcesLeaveTheListEmptyAndTheIndicatorOff) {
  m_show.backend->SetInputDevices({"QARN Loop 1"});
  Open({});
  EXPECT_TRUE(Window("sourceModel").toStringList().isEmpty());
  EXPECT_FALSE(Window("sourceStatus").toBool());
  EXPECT_FALSE(m_player->HasMidiSource());
}

}  // namespace
}  // namespace qarn::qt
