// The main controller over the demo show on the virtual MIDI backend: the window's
// transport and navigation reach the player, the engine's reports reach the window,
// and nothing runs on a controller that is gone. Offscreen.
#include "app/shell/musical_main_controller.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QWindow>

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QTest>
#include <QUdpSocket>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/osc/osc_server.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/shell/bar_lookup.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/show_manager.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/bar_controller.h"
#include "app/timeline/bars_beats_view_controller.h"
#include "app/timeline/timeline_controller.h"
#include "midi_app_core/midi_player.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "player_core/gui_update.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "velora2_interface/velora2_interface.h"

namespace qarn::qt {
namespace {

// Counts the players it makes, to show that one launch makes one.
class CountingFactory : public VeloraPlayerFactory {
 public:
  // Counts before it delegates, so an attempt that throws is counted too.
  std::unique_ptr<Interface> createInterface(const QString& folder, std::shared_ptr<PlayerOscCallback> cb) override {
    ++created;
    return VeloraPlayerFactory::createInterface(folder, std::move(cb));
  }
  int created = 0;
};

// This product with remote control switched on, as the base factory has it.
class OscFactory : public VeloraPlayerFactory {
 public:
  // Set after the base constructor has run, so it overrides the product's own choice; the rest of
  // the product stays as it is.
  OscFactory() { oscEnabled = true; }
};

using test::Spin;

// Launches the whole program on a data home of the test's own and drives it from both ends: the
// window's QML signals and methods by name, and the engine's reports through dispatchEngineEvent()
// or postEngineEvent(). Tests that need a show call InstallDemo() before Launch(); without it the
// controller comes up with no player.
class MainControllerTest : public ::testing::Test {
 protected:
  // Both must precede Launch(): the demo's files are read through the codec, and the window's QML
  // modules are found through the import path.
  MainControllerTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  }
  // Tests may have reset the launcher already, in which case the reset here does nothing.
  ~MainControllerTest() override {
    m_launcher.reset();
    // Deletes what was handed to deleteLater() during shutdown while the engine is still alive; an
    // ordinary processEvents() would leave those objects waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void InstallDemo() {
    test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
  }

  // The new launcher is constructed before the assignment drops the old one. A test that launches
  // repeatedly therefore resets m_launcher itself between rounds, or two launchers would briefly
  // share the engine.
  MusicalMainController* Launch(std::unique_ptr<PlayerFactory> factory = std::make_unique<VeloraPlayerFactory>()) {
    m_launcher = std::make_unique<Launcher>(&m_engine, std::move(factory));
    MusicalMainController* controller = m_launcher->mainController();
    // Reports a missing controller but cannot end the test from here, so callers that go on to use
    // the pointer assert on it again.
    EXPECT_NE(controller, nullptr);
    return controller;
  }

  // Reads a property of the main window as text, numbers included. A name the window does not have
  // also reads as an empty string, so an expectation of "" says little unless the same property
  // was seen filled.
  QString Prop(const char* name) const { return m_launcher->mainWindow()->property(name).toString(); }

  test::ScopedDataHome m_home;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

// One run through a session, in an order that matters: the banner before any playing, play, pause,
// resume, stop, song change and back, jumps, and at last closing during playback. Conditions that
// depend on the engine are polled with Spin, because its reports reach the window through the
// event loop.
TEST_F(MainControllerTest, PlaysTheDemoShowFromItsWindowAndTheBannerFollows) {
  InstallDemo();
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  QObject* window = m_launcher->mainWindow();
  EXPECT_EQ(Prop("title"), "Vel|ora - Harbour Lights - Qarn Demo Company");
  auto* backend = mme::GetVirtualMidiBackend();
  ASSERT_NE(backend, nullptr);
  Interface& player = *controller->player();
  const std::string firstSong = player.GetCurrentSongNumber();
  // The list's entries are pairs with the song number first. The program must start on the show's
  // first song for the song change below to have somewhere to return to.
  ASSERT_EQ(firstSong, controller->showManager()->songList().front().first);
  // The loaded song's state reaches the banner before anything plays.
  ASSERT_TRUE(Spin([&] { return !Prop("songTitle").isEmpty() && !Prop("tempo").isEmpty(); }));
  EXPECT_FALSE(Prop("meter").isEmpty());
  EXPECT_FALSE(Prop("key").isEmpty());

  int started = 0;
  // The handler writes to a local of this test. The controller, and the connection with it, is
  // gone after the launcher's reset below, before the local goes out of scope.
  QObject::connect(controller, &MusicalMainController::PlayStarted, [&] { ++started; });
  backend->SetRecording(true);
  // Cleared after recording is switched on, so the count waited for below comes from this playback
  // and not from messages sent while loading.
  backend->ClearCaptured();
  QMetaObject::invokeMethod(window, "play");
  ASSERT_TRUE(Spin([&] { return started > 0 && backend->CapturedCount() > 0; }));
  EXPECT_TRUE(player.GetIsPlaying());
  // Bar and beat move with the music.
  ASSERT_TRUE(Spin([&] { return Prop("measure").toInt() >= 2; })) << Prop("measure").toStdString();
  auto* pause = window->findChild<QObject*>("pauseButton");
  ASSERT_NE(pause, nullptr);
  EXPECT_TRUE(pause->property("enabled").toBool());

  // The same call pauses and resumes: this one must leave the player paused and the button
  // toggled, the next one must set it playing again.
  QMetaObject::invokeMethod(window, "pause");
  ASSERT_TRUE(Spin([&] { return player.GetIsPaused() && pause->property("toggled").toBool(); }));
  QMetaObject::invokeMethod(window, "pause");
  ASSERT_TRUE(Spin([&] { return player.GetIsPlaying(); }));
  QMetaObject::invokeMethod(window, "stop");
  ASSERT_TRUE(Spin([&] { return player.IsStopped() && !pause->property("enabled").toBool(); }));

  const QString firstTitle = Prop("songTitle");
  // Each song load builds a fresh mixer controller for the song's tracks.
  ASSERT_NE(controller->mixerController(), nullptr);
  // A QPointer turns null when its object is deleted. That shows the old mixer controller is
  // really gone, which comparing raw addresses could not, since a new object may get the old
  // address.
  QPointer<QObject> firstMixer = controller->mixerController();
  QMetaObject::invokeMethod(window, "nextSong");
  // The player's song number and the banner's title are waited for together, because the title
  // follows by way of the event queue.
  ASSERT_TRUE(Spin([&] { return player.GetCurrentSongNumber() != firstSong && Prop("songTitle") != firstTitle; }));
  ASSERT_TRUE(Spin([&] { return firstMixer.isNull() && controller->mixerController() != nullptr; }));
  QMetaObject::invokeMethod(window, "prevSong");
  ASSERT_TRUE(Spin([&] { return player.GetCurrentSongNumber() == firstSong && Prop("songTitle") == firstTitle; }));

  std::vector<bool> jumped;
  QObject::connect(controller, &MusicalMainController::JumpToBarResult, [&](bool found) { jumped.push_back(found); });
  QMetaObject::invokeMethod(window, "jumpToBar", Q_ARG(QString, "5"));
  // Read without waiting: the answer to a jump must be there when the call returns. The banner's
  // bar comes later with the engine's report and is polled for.
  ASSERT_EQ(jumped, std::vector<bool>{true});
  ASSERT_TRUE(Spin([&] { return Prop("measure") == "5"; })) << Prop("measure").toStdString();
  QMetaObject::invokeMethod(window, "jumpToBar", Q_ARG(QString, "99999"));
  // One answer per jump, in order: the bar that does not exist adds a false and leaves the earlier
  // true alone.
  EXPECT_EQ(jumped, (std::vector<bool>{true, false}));

  // Closing while it plays: the controller stops the player and shuts it down (its
  // MIDI output goes), also while someone else still holds the interface.
  QMetaObject::invokeMethod(window, "play");
  ASSERT_TRUE(Spin([&] { return player.GetIsPlaying(); }));
  // This second owner keeps the interface alive past the launcher's reset, so `velora` can still
  // be asked about its state afterwards.
  std::shared_ptr<Interface> kept = controller->player();
  auto* velora = dynamic_cast<Velora2Interface*>(kept.get());
  ASSERT_NE(velora, nullptr);
  // Makes sure there is an output to lose; otherwise the null checked after the reset would prove
  // nothing.
  ASSERT_NE(velora->GetVeloraMidiPlayer().GetMidiOutput(), nullptr);
  m_launcher.reset();
  EXPECT_TRUE(kept->IsStopped());
  EXPECT_EQ(velora->GetVeloraMidiPlayer().GetMidiOutput(), nullptr);
  // The controller has shut the player down already, so this is a repeated call, and it must be
  // harmless.
  EXPECT_NO_THROW(kept->Shutdown());
}

// Paused inside the demo's opening vamp, the banner keeps showing the vamp the music
// holds in, and still shows it once play resumes. The real clock plays.
TEST_F(MainControllerTest, PausedInAVampTheBannerStillShowsTheVamp) {
  // Checks what the banner shows after pausing and after resuming, at moments when no report is
  // still on its way. A label that is right for an instant and then cleared would slip through a
  // plain wait.
  InstallDemo();
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  QObject* window = m_launcher->mainWindow();
  Interface& player = *controller->player();
  // Whatever the engine reported so far has reached the window.
  const auto settled = [&] {
    // The order counts: first the engine's side finishes publishing, then the posted events are
    // delivered to the window. The other way round, a report could arrive after the window was
    // read.
    EXPECT_TRUE(gui::GetGuiUpdate().WaitUntilPublished(std::chrono::seconds(10)));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  };
  const auto vampShown = [&] { return Prop("flowControlLabel") == "Vamp"; };

  QMetaObject::invokeMethod(window, "play");
  // Waits for bar 2 and not just for the label, so the pause falls while the music is moving
  // through the vamp and not on its first bar.
  ASSERT_TRUE(Spin([&] { return player.GetIsPlaying() && vampShown() && Prop("measure") == "2"; }))
      << Prop("flowControlLabel").toStdString() << " at bar " << Prop("measure").toStdString();
  QMetaObject::invokeMethod(window, "pause");
  ASSERT_TRUE(Spin([&] { return player.GetIsPaused(); }));
  settled();
  // A direct check after settled(), not a Spin: the label has to still be there once the reports
  // are through.
  EXPECT_EQ(Prop("flowControlLabel").toStdString(), "Vamp") << "paused";
  EXPECT_EQ(QColor(Prop("flowControlBackgroundColor")).name().toStdString(), "#00bfff") << "paused";

  // Bar and beat joined as text, such as "2:3". Music inside a vamp can go back to an earlier bar,
  // so resuming is recognised by a changed position and not by a greater one.
  const QString pausedAt = Prop("measure") + ":" + Prop("beat");
  QMetaObject::invokeMethod(window, "pause");
  ASSERT_TRUE(Spin([&] { return player.GetIsPlaying() && Prop("measure") + ":" + Prop("beat") != pausedAt; }));
  settled();
  EXPECT_EQ(Prop("flowControlLabel").toStdString(), "Vamp") << "playing again";
  QMetaObject::invokeMethod(window, "stop");
  ASSERT_TRUE(Spin([&] { return player.IsStopped(); }));
}

// Three parts on one launch: the playhead during playback, the zoom and the selection's range, and
// a song load that fails in the timeline while the player plays.
TEST_F(MainControllerTest, TheTimelineFollowsPlaybackZoomsFromTheMenuAndSurvivesASongItCannotRead) {
  InstallDemo();
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  TimelineController* timeline = controller->timeline();
  ASSERT_NE(timeline, nullptr);
  QObject* window = m_launcher->mainWindow();
  QObject* view = window->property("timelineControl").value<QObject*>();
  ASSERT_EQ(view, timeline->qmlObject());
  // The loaded song is drawn: its tempo and its bars.
  ASSERT_TRUE(Spin([&] { return !timeline->tempos().empty() && !timeline->barRow()->items().empty(); }));

  QObject* playhead = view->property("playheadItem").value<QObject*>();
  QMetaObject::invokeMethod(window, "play");
  // Any position past zero will do: it shows that the engine's progress reaches the QML playhead.
  ASSERT_TRUE(Spin([&] { return playhead->property("basePos").toInt() > 0; }));
  QMetaObject::invokeMethod(window, "stop");
  ASSERT_TRUE(Spin([&] { return controller->player()->IsStopped(); }));

  // The menu's zoom requests reach the view (animated over 250 ms).
  emit controller->menu()->ZoomInRequested();
  // The animation passes through values between 1.0 and 1.6, so the test polls for the end value,
  // with a tolerance for floating point.
  ASSERT_TRUE(Spin([&] { return std::abs(view->property("viewScale").toDouble() - 1.6) < 1e-9; }));
  // The controller's own copy of the scale has to follow the view's, also when the change came
  // from an animation.
  EXPECT_DOUBLE_EQ(timeline->viewScale(), view->property("viewScale").toDouble());
  emit controller->menu()->ZoomOutRequested();
  ASSERT_TRUE(Spin([&] { return std::abs(view->property("viewScale").toDouble() - 1.0) < 1e-9; }));

  // A selection's ticks are its view units × 25 at every zoom.
  view->setProperty("viewScale", 2.0);
  view->setProperty("selectionStart", 40);
  view->setProperty("selectionEnd", 80);
  view->setProperty("selectionActive", true);
  QVariant range;
  QMetaObject::invokeMethod(window, "editRange", Q_RETURN_ARG(QVariant, range));
  // 40 × 25 = 1000 and 80 × 25 = 2000, with the scale at 2.0. If the scale entered the
  // calculation, the range would come out halved or doubled.
  EXPECT_EQ(range.toList(), (QVariantList{1000, 2000}));

  // A song load whose timeline query throws: the run goes on, playing, and the status
  // line says why.
  QMetaObject::invokeMethod(window, "play");
  ASSERT_TRUE(Spin([&] { return controller->player()->GetIsPlaying(); }));
  // Dispatched directly on the GUI thread, so it is handled before the call returns and the status
  // line can be read on the next line.
  controller->dispatchEngineEvent(MusicalMainController::kSongLoaded, 0, "no such song");
  EXPECT_TRUE(controller->statusText().contains("The timeline of song no such song cannot be drawn"))
      << controller->statusText().toStdString();
  // A failed load must not leave the previous song's tempos behind, as they would be taken for
  // those of the new song.
  EXPECT_TRUE(timeline->tempos().empty());
  // The row may keep an item after the failure, but its line has to be an end marker and not a bar
  // of the old song.
  for (const auto& [index, item] : timeline->barRow()->items()) {
    EXPECT_TRUE(timeline->barRow()->lines()[index].isEnd) << "a bar of the previous song is still drawn";
  }
  EXPECT_TRUE(controller->player()->GetIsPlaying());
  // The failure was dealt with inside the controller: the test environment has no exception on
  // record.
  EXPECT_TRUE(test::StartTestEnvironment::s_lastException.empty()) << test::StartTestEnvironment::s_lastException;
}

// Asks for a launch twice more, once through the download signal's handler and once by a queued
// call, and expects the same controller and a single player.
TEST_F(MainControllerTest, LaunchesOnceHoweverOftenAsked) {
  InstallDemo();
  auto factory = std::make_unique<CountingFactory>();
  // Taken before the factory is moved away; the count is read through it while the launcher still
  // exists.
  CountingFactory* counting = factory.get();
  MusicalMainController* controller = Launch(std::move(factory));
  m_launcher->onShowDownloadComplete();
  // The method is called by name and queued, so it runs in the processEvents() below and not here.
  QMetaObject::invokeMethod(m_launcher.get(), "LaunchCvMainController", Qt::QueuedConnection);
  QCoreApplication::processEvents();
  EXPECT_EQ(m_launcher->mainController(), controller);
  EXPECT_EQ(counting->created, 1);
}

// Feeds reports straight into a controller without a show, which leaves the banner's values to the
// test alone: no player is there to overwrite them.
TEST_F(MainControllerTest, EngineReportsSetTheBanner) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  QObject* window = m_launcher->mainWindow();
  auto* measureText = window->findChild<QObject*>("measureText");
  auto* beatText = window->findChild<QObject*>("beatText");
  ASSERT_TRUE(measureText && beatText);
  struct BarCase {
    const char *text, *measure, *beat, *measureShown, *beatShown;
  };
  // "12:3" splits at the colon into bar 12 and beat 3, drawn padded to four and two digits as 0012
  // and 03; 12345 is longer than the padding and stays whole. Without a colon, "7" serves as both
  // bar and beat, and "123456" gives bar 1234 and beat 56.
  for (const BarCase& c : {BarCase{"12:3", "12", "3", "0012", "03"}, BarCase{"12345:4", "12345", "4", "12345", "04"},
                           BarCase{"7", "7", "7", "0007", "07"}, BarCase{"123456", "1234", "56", "1234", "56"}}) {
    controller->dispatchEngineEvent(MusicalMainController::kBarBeat, 0, c.text);
    EXPECT_EQ(Prop("measure"), c.measure) << c.text;
    EXPECT_EQ(Prop("beat"), c.beat) << c.text;
    EXPECT_EQ(measureText->property("text").toString(), c.measureShown) << c.text;
    EXPECT_EQ(beatText->property("text").toString(), c.beatShown) << c.text;
  }
  struct FlowCase {
    const char* text;
    int value;
    const char *label, *shownValue, *color;
  };
  // The cases run in sequence on one controller and depend on it. The first ClearPickupBeat
  // follows Repeat and leaves "Repeat" with its 1 standing; the second follows PickupBeat and
  // empties the label, and its value 4 is not shown. A value of 0 appears as an empty text.
  for (const FlowCase& c :
       {FlowCase{"Vamp", 3, "Vamp", "3", "#00BFFF"}, FlowCase{"Caesura", 0, "Caesura", "", "#DC143C"},
        FlowCase{"Skip", 2, "Skip", "2", "#6e3493"}, FlowCase{"Repeat", 1, "Repeat", "1", "#DAA520"},
        // Clearing the pickup beat leaves the hold the music is in, and takes a pickup beat.
        FlowCase{"ClearPickupBeat", 0, "Repeat", "1", "#DAA520"}, FlowCase{"PickupBeat", 0, "PickupBeat", "", "#333"},
        FlowCase{"ClearPickupBeat", 4, "", "", "#333"}}) {
    controller->dispatchEngineEvent(MusicalMainController::kStatusFlowControl, c.value, c.text);
    EXPECT_EQ(Prop("flowControlLabel"), c.label) << c.text;
    EXPECT_EQ(Prop("flowControlValue"), c.shownValue) << c.text;
    // Compared as colours and not as text, so letter case and the short form do not matter: "#333"
    // equals "#333333".
    EXPECT_EQ(QColor(Prop("flowControlBackgroundColor")), QColor(QString::fromLatin1(c.color))) << c.text;
  }
  // Texts are trimmed on the way over, from any thread.
  controller->dispatchEngineEvent(MusicalMainController::kStatusFlowControl, 0, "PickupBeat");
  // postEngineEvent() is the way in for other threads: it queues the report for the GUI thread.
  // The trailing space in "ClearPickupBeat " would keep the word from being recognised if it were
  // not trimmed.
  std::thread engine([&] {
    controller->postEngineEvent(MusicalMainController::kStatusFlowControl, 0, "ClearPickupBeat ");
    controller->postEngineEvent(MusicalMainController::kKey, 0, "  D major ");
    controller->postEngineEvent(MusicalMainController::kStatusVolume, 75000, "");
  });
  // Joined before waiting, so the three reports are in the queue when the event loop next runs.
  // The flow control report was posted ahead of the key, so the label is up to date once the key
  // is.
  engine.join();
  ASSERT_TRUE(Spin([&] { return Prop("key") == "D major"; }));
  EXPECT_EQ(Prop("flowControlLabel"), "");
  EXPECT_DOUBLE_EQ(window->property("volumeLevelPercent").toDouble(), 75.0);
  // Without a show there is no score to follow (the content tests turn its pages).
  controller->dispatchEngineEvent(MusicalMainController::kPageNum, 14, "");
  auto* pageText = window->findChild<QObject*>("scorePageText");
  ASSERT_NE(pageText, nullptr);
  // The page number 14 from the report must not appear, since there is no score it could refer to.
  EXPECT_EQ(pageText->property("text").toString(), "No Score");
  std::vector<int> learned;
  QObject::connect(controller, &MusicalMainController::MidiLearned, [&](int id, int status, int channel, int note) {
    learned = {id, status, channel, note};
  });
  // The three parts are packed into one integer, here 0x052391. The top part is the id, 5. The
  // middle byte 0x23 is split into its high half, 0x20, and its low half, 3. The low byte 0x91
  // comes through unchanged.
  controller->dispatchEngineEvent(MusicalMainController::kLearnedMidiCommand, (5 << 16) | (0x23 << 8) | 0x91, "");
  EXPECT_EQ(learned, (std::vector<int>{5, 0x20, 3, 0x91}));
}

// [GIVEN] the demo's 6/8 song, clicking eighth notes at 96 quarter notes per minute
// [THEN] the banner's tempo counts clicks (192), and hovering over it says what it
// counts and what the timeline's tempos count.
TEST_F(MainControllerTest, TheBannersTempoSaysOnHoverThatItCountsClicks) {
  InstallDemo();
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  // Loaded on the player itself and not through the controller, so the banner can learn of it just
  // from the engine's report.
  controller->player()->LoadSong("2");
  // An eighth-note click comes twice per quarter note: 96 × 2 = 192.
  ASSERT_TRUE(Spin([&] { return Prop("tempo") == "192.00"; })) << Prop("tempo").toStdString();
  auto* window = qobject_cast<QQuickWindow*>(m_launcher->mainWindow());
  ASSERT_NE(window, nullptr);
  auto* value = window->findChild<QQuickItem*>("tempoValue");
  auto* tip = window->findChild<QObject*>("tempoToolTip");
  ASSERT_TRUE(value && tip);
  const QString said = tip->property("text").toString();
  EXPECT_TRUE(said.startsWith("Clicks per minute")) << said.toStdString();
  EXPECT_TRUE(said.contains("quarter notes per minute")) << said.toStdString();
  // Hidden beforehand, so the visibility waited for at the end is the mouse's doing.
  EXPECT_FALSE(tip->property("visible").toBool());
  // The mouse event needs a window that is on screen, even an offscreen platform's one; before
  // that the hover might not reach the item.
  ASSERT_TRUE(Spin([&] { return window->isExposed(); }));
  // From the item's own coordinates to the scene's, which are those the window's mouse events use.
  const QPointF middle = value->mapToScene(QPointF(value->width() / 2, value->height() / 2));
  QTest::mouseMove(window, middle.toPoint());
  EXPECT_TRUE(Spin([&] { return tip->property("visible").toBool(); })) << "hovering over the tempo says nothing";
}

// Has no expectations after the launcher's reset: passing means that neither the queued reports
// nor the late callback touched the deleted controller.
TEST_F(MainControllerTest, NothingRunsOnAControllerThatIsGone) {
  Launch();
  MusicalMainController* controller = m_launcher->mainController();
  ASSERT_NE(controller, nullptr);
  // Engine reports queued from a foreign thread, and a fade that ends after the
  // controller went: both are dropped (AddressSanitizer would see a freed controller).
  std::thread engine([&] {
    for (int i = 0; i < 200; ++i) {
      controller->postEngineEvent(MusicalMainController::kSongTitle, i, "Late");
    }
  });
  // No events are processed between here and the reset, so the reports are still queued when the
  // controller is destroyed.
  engine.join();
  // Fetched while the controller lives but called after its end. The function therefore has to
  // find out for itself whether the controller is still there.
  std::function<void()> fadeDone = controller->fadeCompletion(true, true);
  m_launcher.reset();
  // Called from another thread, as a player's fade would end, and not from the GUI thread that
  // destroyed the controller.
  std::thread player([&] { fadeDone(); });
  player.join();
  // Gives whatever is still queued its chance to run; without this the test would end before a
  // wrong delivery could show itself.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The completion is called on a foreign thread, yet FadeComplete has to be emitted on the GUI
// thread, once, and with false as the argument for this pair of flags.
TEST_F(MainControllerTest, FadeCompletionReachesTheGuiThread) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  std::vector<bool> completed;
  std::thread::id emittedOn;
  // A direct connection runs the handler on whichever thread emits the signal, so the recorded
  // thread id is the emitter's. The default kind would queue the call over to the controller's
  // thread and hide an emission from the wrong one.
  QObject::connect(
      controller, &MusicalMainController::FadeComplete, controller,
      [&](bool next) {
        completed.push_back(next);
        emittedOn = std::this_thread::get_id();
      },
      Qt::DirectConnection);
  std::function<void()> fadeDone = controller->fadeCompletion(false, false);
  std::thread player([&] { fadeDone(); });
  player.join();
  // The size is compared with exactly 1, and the wait lets the GUI thread's event loop deliver
  // what the other thread handed over.
  ASSERT_TRUE(Spin([&] { return completed.size() == 1; }));
  EXPECT_FALSE(completed.front());
  EXPECT_EQ(emittedOn, std::this_thread::get_id());
}

// Each round writes a settings file, launches anew and checks server and error dialog together.
// The controller and its player must come up in each of them, whatever the port.
TEST_F(MainControllerTest, OscServerFollowsTheSettingsAndRefusesPortsOutOfRange) {
  InstallDemo();
  // A free loopback port for the case that listens.
  quint16 freePort = 0;
  {
    // Binding to port 0 lets the system choose a free port. The socket closes at the end of the
    // block, which frees the port for the server under test.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    freePort = probe.localPort();
  }
  struct Case {
    bool enabled;
    int port;
    bool listens;
    const char* error;
  };
  // Ports run up to 65535, so 70000 lies above the range, and 0 is refused too instead of letting
  // the system pick one. The last case has a usable port but is switched off: no server and no
  // error.
  for (const Case& c : {Case{true, 70000, false, "OSC listening port 70000 is out of range."},
                        Case{true, 0, false, "OSC listening port 0 is out of range."}, Case{true, freePort, true, ""},
                        Case{false, freePort, false, ""}}) {
    SCOPED_TRACE(c.port);
    // The settings are read at launch, so the file has to be written and closed before it.
    // Truncating matters because the rounds write texts of different lengths to the same file.
    const auto settings = m_home.dir().path() / "velora" / "osc_settings.qarn";
    QFile file(QString::fromStdString(settings.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral(R"({"version":"1.0","oscEnabled":%1,"oscListenPort":%2})")
                   .arg(c.enabled ? "true" : "false")
                   .arg(c.port)
                   .toUtf8());
    file.close();
    MusicalMainController* controller = Launch(std::make_unique<OscFactory>());
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->player(), nullptr);
    // The cue bridge exists whatever the settings say.
    EXPECT_NE(controller->playerOscCallback(), nullptr);
    EXPECT_EQ(controller->oscServer() != nullptr, c.listens);
    if (c.listens) {
      EXPECT_EQ(controller->oscServer()->port(), c.port);
      // The server is bound to the loopback address, so it takes messages from this machine alone.
      EXPECT_EQ(controller->oscServer()->localAddress(), QHostAddress(QHostAddress::LocalHost));
    }
    DialogController* dialog = controller->messageDialog();
    // The dialog is looked at just in the cases that name an error; the other two do not require
    // one.
    if (*c.error != '\0') {
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->qmlObject()->property("title").toString(), "OSC Server Error");
      EXPECT_EQ(dialog->qmlObject()->property("text").toString(), c.error);
    }
    // Ends the round's server and controller before the next launch, because Launch() alone would
    // build the new launcher while the old one still stood.
    m_launcher.reset();
  }
}

// An error on screen is read before a later notice replaces it; a later error still
// replaces what is shown.
TEST_F(MainControllerTest, ANoticeWaitsUntilTheErrorOnScreenIsClosed) {
  // An error is shown at once, then two notices come while it is open. They have to appear one by
  // one in the order they came, each after the dialog before it is closed.
  InstallDemo();
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  // Asks the controller for its dialog on each call, since the object may be another one after a
  // change. With no dialog the title reads as empty.
  const auto shown = [&] {
    DialogController* dialog = controller->messageDialog();
    return dialog != nullptr && dialog->qmlObject() != nullptr ? dialog->qmlObject()->property("title").toString()
                                                               : QString();
  };
  controller->onError("This show's data requires a newer version of the app.", "Upgrade to Edit");
  controller->showDialog("The event log has been updated.", "Files Were Updated", static_cast<int>(DialogType::Info));
  controller->onInformation("Saved.", "Save Complete");
  // Gives a notice that wrongly pushes ahead the time to do so before the title is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(), "Upgrade to Edit");
  for (const QString next : {"Files Were Updated", "Save Complete"}) {
    // Closed as a window, the way a user dismisses it; what is shown next arrives through the
    // event loop, hence the Spin.
    qobject_cast<QWindow*>(controller->messageDialog()->qmlObject())->close();
    EXPECT_TRUE(Spin([&] { return shown() == next; })) << shown().toStdString();
  }
  // "Save Complete" is still open here. An error does not wait for it, so the title is read
  // without spinning.
  controller->onError("Disk full.", "Save Failed");
  EXPECT_EQ(shown(), "Save Failed");
}

TEST_F(MainControllerTest, CuesThatReachAStoppedPlayerWaitForItsSong) {
  InstallDemo();
  // Remote control off in the settings: no server, but cues are still queued.
  const auto settings = m_home.dir().path() / "velora" / "osc_settings.qarn";
  QFile file(QString::fromStdString(settings.string()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"version":"1.0","oscEnabled":false,"oscListenPort":55037})");
  file.close();
  MusicalMainController* controller = Launch(std::make_unique<OscFactory>());
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr);
  const std::string song = controller->player()->GetCurrentSongNumber();
  // The cue with the delay comes first and the one without it second. The queue's front is then
  // the one with delay 0, so it is ordered by delay and not by arrival.
  controller->onEnqueueOscCommand(CL::Osc(0, "cue-1", {}), 250);
  controller->onEnqueueOscCommand(CL::Osc(0, "cue-2", {}), 0);
  ASSERT_EQ(controller->oscQueue().size(), 2U);
  // A queued cue remembers the song that was current when it came in, which is what ties it to
  // that song.
  EXPECT_EQ(controller->oscQueue().front().songNumber, song);
  EXPECT_EQ(controller->oscQueue().front().delayMs, 0U);
  // A song change drops what was queued for the old song.
  controller->NextSong_();
  // Emptied within the call, before any events are processed, so a cue of the old song cannot slip
  // into the new one.
  EXPECT_TRUE(controller->oscQueue().empty());
  controller->onEnqueueOscCommand(CL::Osc(0, "cue-3", {}), 0);
  controller->Play_();
  // Starting to play takes the waiting cue out of the queue at once; it belongs to the song now
  // loaded.
  EXPECT_TRUE(controller->oscQueue().empty());
}

TEST_F(MainControllerTest, ChangeLogOfANewerProgramShowsLoadingEditsFailed) {
  InstallDemo();
  // The newest change log is written in a format this program does not read.
  const auto show = m_home.dir().path() / "velora" / "harbour_lights";
  // The file name follows the pattern of the show's own logs, with a higher version number, so
  // this log is taken for the newest.
  QFile log(QString::fromStdString((show / "Qarn_Demo_Company-Harbour_Lights-9.0.logdata").string()));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  // The length 2 is given because the second byte is zero: without it, QByteArray would stop
  // reading the literal after the first byte.
  log.write(QByteArray("QARNLOG1") + QByteArray("\x63\x00", 2) + QByteArray(32, '\0'));
  log.close();
  // Built by hand and not with Launch(), which would report the missing controller as a failure,
  // while here it is the expected result.
  m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
  EXPECT_EQ(m_launcher->mainController(), nullptr);
  ASSERT_NE(m_launcher->errorDialog(), nullptr);
  QObject* dialog = m_launcher->errorDialog()->qmlObject();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->property("title").toString(), "Loading Edits Failed");
  const QString text = dialog->property("text").toString();
  EXPECT_TRUE(text.startsWith("Loading show edits failed with the following error: ")) << text.toStdString();
  // Beginning and end are checked separately, because the error's own message stands between them
  // and its wording is not this test's concern.
  EXPECT_TRUE(
      text.endsWith(". \n\nBecause the error is related to log versioning, you may be able to fix this issue "
                    "by downloading the latest version of the application from the QARN website."))
      << text.toStdString();
  // A later launch request (a download finishing) changes nothing.
  m_launcher->onShowDownloadComplete();
  EXPECT_EQ(m_launcher->mainController(), nullptr);
}

// Settings files that the engine could not read or save are told in the window's
// status line: damaged learned MIDI commands at start (the file is kept beside
// itself), and a mix that cannot be saved because the show folder went away.
TEST_F(MainControllerTest, SettingsThatCannotBeReadOrSavedAreToldInTheStatusLine) {
  // Two failures in one run: a settings file that is damaged before the start, and a folder that
  // vanishes later. Both have to end up in the status line, which gathers notices and does not
  // just hold the last one.
  InstallDemo();
  const auto data = m_home.dir().path() / "velora";
  const std::string commands = (data / "midiCommandSettings").string();
  // The bytes contain zeros, so the length is spelled out: 1 + 20 for the name and the byte before
  // it, 9 more after it, and the literal's own closing zero make 31.
  const QByteArray damaged = QByteArray("\x14MidiCommandsSettings\x01\x01\x00\x00\x00\x05\x00\x02\x90", 31);
  {
    // The block closes the file, so its bytes are on disk before the program starts.
    QFile file(QString::fromStdString(commands));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
  }
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  // The notice names the file.
  ASSERT_TRUE(Spin([&] {
    // The data home's path is not fixed, so the pattern leaves its beginning open and pins down
    // the last two parts.
    return controller->statusText().contains(
        QRegularExpression("The MIDI command settings in /\\S*/velora/midiCommandSettings could not be read"));
  }))
      << controller->statusText().toStdString();
  EXPECT_EQ(Prop("statusText"), controller->statusText());

  // [WHEN] the show folder is removed while the program runs, and the show reloads
  std::filesystem::remove_all(data / "harbour_lights");
  // With the folder gone the reload has to fail, and loadShow() lets the exception out to its
  // caller. The notice about the mix is expected in spite of it.
  EXPECT_ANY_THROW(controller->loadShow());
  // [THEN] the mix that could not be saved is told once
  ASSERT_TRUE(Spin([&] { return controller->statusText().contains("Mixer settings not saved: "); }))
      << controller->statusText().toStdString();
  // The reload could try to save the mix at more than one point; the user should still read of it
  // a single time.
  EXPECT_EQ(controller->statusText().count("Mixer settings not saved"), 1);
  // The copy is made as the player that read the damaged file saves it, and is named so.
  EXPECT_TRUE(Spin([&] { return controller->statusText().contains("kept as midiCommandSettings.unreadable."); }))
      << controller->statusText().toStdString();

  // The damaged commands were kept before the defaults replaced them.
  QFile kept(QString::fromStdString(commands + ".unreadable"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The copy must match byte for byte, or the user's commands could not be recovered from it.
  EXPECT_EQ(kept.readAll(), damaged);
}

// FindBarText() needs no window, so these run without the fixture. An empty answer means that no
// bar was found.
TEST(BarLookup, ATypedBarFindsTheSongsOwnSpellingOfIt) {
  const std::vector<std::string> bars = {"1", "2", "5", "10", "12A", "100"};
  struct Case {
    const char* typed;
    const char* found;
  };
  // "0005" loses its zeros and finds "5"; "012a" loses its zero and finds "12A", letter case
  // aside. There is no guessing at parts: "12" does not find "12A", and "50" does not find "5".
  // Zero, empty text and "1 0" with its gap find nothing.
  for (const Case& c : {Case{"5", "5"}, Case{"05", "5"}, Case{"0005", "5"}, Case{"0010", "10"}, Case{"012a", "12A"},
                        Case{"100", "100"}, Case{"0100", "100"}, Case{"50", ""}, Case{"0", ""}, Case{"", ""},
                        Case{"1 0", ""}, Case{"12", ""}}) {
    EXPECT_EQ(FindBarText(bars, c.typed), c.found) << c.typed;
  }
  // A bar whose own text carries zeros is found as it is written and without them.
  EXPECT_EQ(FindBarText({"007", "7B"}, "007"), "007");
  // The zeros are disregarded on the song's side too, and the answer is the song's spelling "007",
  // not what was typed.
  EXPECT_EQ(FindBarText({"007", "7B"}, "7"), "007");
}

// First the jumps by themselves, then the popup around them: a failed jump keeps it open with the
// text ready to retype, a successful one closes it.
TEST_F(MainControllerTest, JumpToBarFindsBarsAsTheBannerShowsThemAndOkKeepsTheMessage) {
  InstallDemo();
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  QObject* window = m_launcher->mainWindow();
  std::vector<bool> jumped;
  QObject::connect(controller, &MusicalMainController::JumpToBarResult, [&](bool found) { jumped.push_back(found); });
  // Goes to bar 3 before each spelling. Otherwise the banner would still read 5 from the round
  // before, and the second spelling would pass without having jumped.
  for (const char* typed : {"0005", "05"}) {
    QMetaObject::invokeMethod(window, "jumpToBar", Q_ARG(QString, "3"));
    ASSERT_TRUE(Spin([&] { return Prop("measure") == "3"; })) << Prop("measure").toStdString();
    QMetaObject::invokeMethod(window, "jumpToBar", Q_ARG(QString, typed));
    ASSERT_TRUE(Spin([&] { return Prop("measure") == "5"; })) << typed << " " << Prop("measure").toStdString();
  }
  // Two spellings with two jumps each make four answers, all of them found.
  EXPECT_EQ(jumped, (std::vector<bool>(4, true)));

  // The popup as a user meets it: a title, the whole hint, and "OK" that waits for
  // the answer like Enter does.
  QMetaObject::invokeMethod(controller, "JumpToBarStartRequested");
  auto* popup = window->findChild<QObject*>("jumpToBarPopup");
  auto* field = window->findChild<QQuickItem*>("barField");
  auto* ok = window->findChild<QObject*>("jumpToBarOk");
  auto* title = window->findChild<QQuickItem*>("jumpToBarTitle");
  ASSERT_TRUE(popup && field && ok && title);
  ASSERT_TRUE(Spin([&] { return popup->property("opened").toBool(); }));
  EXPECT_TRUE(title->isVisible());
  EXPECT_EQ(title->property("text").toString(), "Enter a bar number:");
  const QString hint = field->property("placeholderText").toString();
  EXPECT_EQ(hint, "Enter Bar Number");
  const qreal room =
      field->width() - field->property("leftPadding").toReal() - field->property("rightPadding").toReal();
  // The hint is measured in the field's own font against the width left between its paddings, so a
  // hint that is cut off fails here whatever font the platform supplies.
  EXPECT_LE(QFontMetricsF(field->property("font").value<QFont>()).horizontalAdvance(hint), room);

  field->setProperty("text", "99999");
  // Emits the button's signal by name; the jump's answer is recorded by the time this returns, as
  // the next line expects.
  QMetaObject::invokeMethod(ok, "clicked");
  EXPECT_EQ(jumped.back(), false);
  // A popup that was told to close gets the chance to do so, which makes "still open" below mean
  // something.
  QCoreApplication::processEvents();
  EXPECT_TRUE(popup->property("opened").toBool());
  // What was typed stays, chosen for retyping, and the reason shows under it.
  auto* notFound = window->findChild<QQuickItem*>("barNotFound");
  ASSERT_NE(notFound, nullptr);
  EXPECT_EQ(field->property("text").toString(), "99999");
  EXPECT_EQ(field->property("selectedText").toString(), "99999");
  EXPECT_EQ(notFound->property("text").toString(), "Bar not found!");

  // Padded as the banner pads it: "0002" must find bar 2.
  field->setProperty("text", "0002");
  QMetaObject::invokeMethod(ok, "clicked");
  EXPECT_EQ(jumped.back(), true);
  ASSERT_TRUE(Spin([&] { return !popup->property("opened").toBool(); }));
  ASSERT_TRUE(Spin([&] { return Prop("measure") == "2"; })) << Prop("measure").toStdString();
}

// With no demo installed there is no player to ask for bars. The popup must still open and give
// the same answer as for a bar that does not exist, keeping what was typed.
TEST_F(MainControllerTest, JumpToBarWithoutAShowAnswersThatTheBarIsNotFound) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->player(), nullptr);
  QObject* window = m_launcher->mainWindow();
  QMetaObject::invokeMethod(controller, "JumpToBarStartRequested");
  auto* popup = window->findChild<QObject*>("jumpToBarPopup");
  auto* field = window->findChild<QQuickItem*>("barField");
  auto* ok = window->findChild<QObject*>("jumpToBarOk");
  ASSERT_TRUE(popup && field && ok);
  ASSERT_TRUE(Spin([&] { return popup->property("opened").toBool(); }));
  field->setProperty("text", "5");
  QMetaObject::invokeMethod(ok, "clicked");
  EXPECT_EQ(field->property("text").toString(), "5");
  EXPECT_EQ(window->findChild<QQuickItem*>("barNotFound")->property("text").toString(), "Bar not found!");
}

// The right edge of what a text item draws, in `cell`'s coordinates.
QPointF DrawnSpan(QQuickItem* text, QQuickItem* cell) {
  // Answers both edges packed into a point: x is the left edge and y the right one, not a height.
  // For an item at 20 that is 100 wide and draws 60, a right-aligned text spans 60 to 120 and
  // another one 20 to 80.
  const qreal left = text->mapToItem(cell, QPointF(0, 0)).x();
  const qreal drawn = text->property("contentWidth").toReal();
  // Alignments other than right are measured as left-aligned.
  const bool right = text->property("horizontalAlignment").toInt() == Qt::AlignRight;
  return right ? QPointF(left + text->width() - drawn, left + text->width()) : QPointF(left, left + drawn);
}

// Needs no show: the reports are dispatched by hand. The first half checks how the volume is
// turned into factor, label and lit segments, the second that long texts stay inside their boxes.
TEST_F(MainControllerTest, BannerMeterTakesTheVolumeAsAFactorAndItsTextsShowWholeAtTheSmallestWindow) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(m_launcher->mainWindow());
  ASSERT_NE(window, nullptr);
  window->resize(1366, 768);
  auto* meter = window->findChild<QQuickItem*>("volumeIndicator");
  auto* cell = window->findChild<QQuickItem*>("keyTempoCell");
  ASSERT_TRUE(meter && cell);
  auto* meterLabel = meter->findChild<QQuickItem*>("label");
  ASSERT_NE(meterLabel, nullptr);
  // Full volume before anything has been reported.
  EXPECT_DOUBLE_EQ(meter->property("value").toDouble(), 1.0);

  // The engine reports thousandths of a percent.
  struct Case {
    int reported;
    double factor;
    const char* label;
  };
  // 75000 is 75 %, a factor of 0.75, and 20 · log10(0.75) is about -2.5 dB, labelled "-2 dB". At 0
  // the logarithm has no finite value, so the label shows the infinity sign.
  for (const Case& c : {Case{75000, 0.75, "-2 dB"}, Case{100000, 1.0, "0 dB"}, Case{0, 0.0, "-∞ dB"}}) {
    controller->dispatchEngineEvent(MusicalMainController::kStatusVolume, c.reported, "");
    EXPECT_DOUBLE_EQ(meter->property("value").toDouble(), c.factor) << c.reported;
    EXPECT_EQ(meterLabel->property("text").toString(), QString::fromUtf8(c.label)) << c.reported;
  }
  // Set again because the loop ended on 0, where the check below would hold for the wrong reason.
  // At -2.5 dB the lit part is e^(-0.1), about 0.905, which is under the bound of 0.95.
  controller->dispatchEngineEvent(MusicalMainController::kStatusVolume, 75000, "");
  // Not every segment lit at 75 %: the scale's e^(dB / 25) lights about nine tenths.
  EXPECT_LT(meter->property("litFraction").toDouble(), 0.95);

  // The widest texts the engine writes there, in the smallest window.
  controller->dispatchEngineEvent(MusicalMainController::kKey, 0, "F# minor");
  controller->dispatchEngineEvent(MusicalMainController::kTempo, 0, "112.00");
  controller->dispatchEngineEvent(MusicalMainController::kTempoScale, 0, "100%");
  controller->dispatchEngineEvent(MusicalMainController::kTransposition, -11, "");
  controller->dispatchEngineEvent(MusicalMainController::kMeter, 0, "12/8");
  controller->dispatchEngineEvent(MusicalMainController::kStatusVolume, 100000, "");
  // The layout settles after the resize and the new texts; measuring earlier would read widths
  // from the old window.
  ASSERT_TRUE(Spin([&] { return window->width() == 1366 && cell->width() == 280 && meterLabel->width() > 0; }));
  QCoreApplication::processEvents();
  const QList<QQuickItem*> items = cell->findChildren<QQuickItem*>();
  int texts = 0;
  for (QQuickItem* item : items) {
    // A valid "contentWidth" tells the items that draw text from the rest. Hidden and empty ones
    // are skipped, as they cannot overflow visibly.
    if (!item->isVisible() || !item->property("contentWidth").isValid() || item->property("text").toString().isEmpty())
      continue;
    ++texts;
    const QPointF span = DrawnSpan(item, cell);
    const std::string text = item->property("text").toString().toStdString();
    EXPECT_GE(span.x(), 0) << text;
    EXPECT_LE(span.y(), cell->width()) << text;
    // A text draws in its own box, so its neighbours cannot cover it.
    EXPECT_LE(item->property("contentWidth").toReal(), item->width() + 0.5) << text;
  }
  // Keeps the loop honest: if the filter let nothing through, the checks inside it would pass
  // without having measured a thing.
  EXPECT_GE(texts, 11);  // five labels, five values and the meter's
}

// What in the window keeps it drawing by itself: animations that run unpaused and
// timers that repeat.
std::vector<std::string> RunningAnimationsAndTimers(QObject* window) {
  // Answers one line per finding, with its class and its owner's class and object name, so that a
  // failed comparison says what is still running.
  std::vector<std::string> running;
  for (QObject* object : window->findChildren<QObject*>()) {
    // Animations inside a group count through their group.
    const bool grouped = object->parent() != nullptr && object->parent()->inherits("QQuickAbstractAnimation");
    const bool animation = object->inherits("QQuickAbstractAnimation") && !grouped &&
                           object->property("running").toBool() && !object->property("paused").toBool();
    // A timer that fires once stops by itself and does not keep the window busy, so it is left
    // out.
    const bool timer = object->inherits("QQmlTimer") && object->property("running").toBool() &&
                       object->property("repeat").toBool();
    if (animation || timer) {
      const QObject* owner = object->parent();
      // An object without a parent is reported as "in nothing" instead of following a null
      // pointer.
      running.push_back(std::string(object->metaObject()->className()) + " in " +
                        (owner != nullptr ? owner->metaObject()->className() + std::string(" ") +
                                                owner->objectName().toStdString()
                                          : std::string("nothing")));
    }
  }
  return running;
}

// Follows the count of running animations through idle, play, pause, resume and stop. It is 0
// whenever the music stands still and exactly 1 while it moves, the one being the lit button's
// pulse.
TEST_F(MainControllerTest, AnIdleWindowRunsNoAnimationAndTheLitExitButtonPulsesOnlyWhilePlaying) {
  InstallDemo();
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr);
  QObject* window = m_launcher->mainWindow();
  ASSERT_TRUE(Spin([&] { return !Prop("songTitle").isEmpty(); }));
  QCoreApplication::processEvents();
  // Compared with an empty list, not by asking for emptiness, so gtest prints the names of
  // whatever runs.
  EXPECT_EQ(RunningAnimationsAndTimers(window), std::vector<std::string>{});
  // The demo's first song starts in a vamp: "Exit Vamp" is lit, and pulses only while
  // the music plays.
  auto* exitVamp = window->findChild<QObject*>("exitVampButton");
  ASSERT_NE(exitVamp, nullptr);
  EXPECT_TRUE(exitVamp->property("radiant").toBool());
  QMetaObject::invokeMethod(window, "play");
  // The exact count matters: a second animation started by playback would fail here as well.
  ASSERT_TRUE(Spin([&] { return RunningAnimationsAndTimers(window).size() == 1; }))
      << "radiant " << exitVamp->property("radiant").toBool() << ", pulsing "
      << exitVamp->property("pulsing").toBool() << ", playing " << controller->player()->GetIsPlaying();
  QMetaObject::invokeMethod(window, "pause");
  ASSERT_TRUE(Spin([&] { return RunningAnimationsAndTimers(window).empty(); }));
  QMetaObject::invokeMethod(window, "pause");
  ASSERT_TRUE(Spin([&] { return RunningAnimationsAndTimers(window).size() == 1; }));
  QMetaObject::invokeMethod(window, "stop");
  ASSERT_TRUE(Spin([&] { return RunningAnimationsAndTimers(window).empty(); }));
  // Stopping ends the pulse but not the light: "radiant" depends on the vamp the song is in, not
  // on whether it plays.
  EXPECT_TRUE(exitVamp->property("radiant").toBool());
}

// Called without a ShowManager object. The text given is appended unchanged after the fixed
// introduction and an empty line.
TEST(ShowManagerText, RepairNoticeJoinsItsSentences) {
  EXPECT_EQ(ShowManager::repairNoticeText("Vamp at 10 swapped."),
            "We have detected and automatically fixed some unusual change log edits. Please review the following "
            "changes to ensure that they work as you expect.\n\nVamp at 10 swapped.");
}

}  // namespace
}  // namespace qarn::qt
