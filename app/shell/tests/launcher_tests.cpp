// The main window as the launcher opens it with the product's switches, its menu, and
// the application object's handling of exceptions from event handlers. Offscreen.
#include "app/shell/launcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/current_show_record.h"
#include "app/shell/musical_app.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "player_core/interface.h"

// A statically linked QML module is registered only if something in the program refers to its
// plugin, and these macros are that reference; without them the engine could not find the module.
// They stand at global scope because the plugin symbol they declare would otherwise belong to the
// enclosing namespace and not link.
Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace qarn::qt {
namespace {

// A second product beside Velora: it sets its two names and leaves every other switch at
// PlayerFactory's default. The menu test relies on those defaults to get a window with the OSC
// entries on.
class BaseFactory : public PlayerFactory {
 public:
  BaseFactory() {
    displayName = "Corvane";
    shortName = "corvane";
  }
  // Makes no player; the menu test that uses this factory reads only the window and its menu.
  std::unique_ptr<Interface> createInterface(const QString&, std::shared_ptr<PlayerOscCallback>) override {
    return nullptr;
  }
};

class LauncherTest : public ::testing::Test {
 protected:
  // The engine resolves imports while it loads QML, so the path has to be in place before the
  // first Launch.
  LauncherTest() { m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }
  // No event loop runs between tests, so objects released with deleteLater() would linger. The
  // launcher goes first, then the pending deletes run while the engine still exists.
  ~LauncherTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Writes the record that makes Harbour Lights the current show of the product with this short
  // name. Call it before Launch, and with the name the product's factory uses, e.g. "velora".
  void InstallShow(const std::string& shortName) {
    const std::filesystem::path data = m_home.dir().path() / shortName;
    // Creates the product's data folder along with the show's, so Save has a folder to write into.
    // The show folder itself stays empty.
    std::filesystem::create_directories(data / "harbour_lights");
    CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", ""}.Save(data.string());
  }

  // Opens the window of the factory's product. The new launcher is built before the assignment
  // destroys an old one, so a test that launches repeatedly resets m_launcher in between. A
  // missing window is recorded as a failure but still returned as null, since ASSERT cannot be
  // used in a function that returns a value; callers assert on the result.
  QObject* Launch(std::unique_ptr<PlayerFactory> factory) {
    m_launcher = std::make_unique<Launcher>(&m_engine, std::move(factory));
    QObject* window = m_launcher->mainWindow();
    EXPECT_NE(window, nullptr);
    return window;
  }

  // Looks an action up by object name, at any depth below the window's menu. A missing menu and an
  // unknown name both record a failure with the name and answer null.
  QObject* MenuAction(QObject* window, const char* name) {
    auto* menu = window->property("menu").value<QObject*>();
    auto* action = menu != nullptr ? menu->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(action, nullptr) << name;
    return action;
  }

  // The Tools menu opened: the texts of the entries it shows, each checked to be shown
  // whole.
  std::vector<std::string> ToolsEntries(QObject* window) {
    std::vector<std::string> texts;
    auto* menu = window->property("menu").value<QObject*>();
    QObject* tools = menu != nullptr ? menu->findChild<QObject*>("toolsMenu") : nullptr;
    EXPECT_NE(tools, nullptr);
    // EXPECT_NE does not leave the function, so this keeps the calls below off a null menu. The
    // empty list then fails the caller's comparison too.
    if (tools == nullptr)
      return texts;
    // The drop-down first, then its Tools menu, as a user opens them.
    auto* dropDown = menu->property("dropDown").value<QObject*>();
    QMetaObject::invokeMethod(dropDown, "open");
    // A popup reports "opened" only when its enter transition is over, so the events must run
    // until then before the menu inside it is opened.
    EXPECT_TRUE(test::Spin([&] { return dropDown->property("opened").toBool(); }));
    QMetaObject::invokeMethod(tools, "open");
    EXPECT_TRUE(test::Spin([&] { return tools->property("opened").toBool(); }));
    for (int i = 0; i < tools->property("count").toInt(); ++i) {
      QQuickItem* entry = nullptr;
      // The call goes by name through the meta-object; entry starts as null and stays so if the
      // call finds nothing, which the next check skips.
      QMetaObject::invokeMethod(tools, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
      // An entry that is switched off may still be counted by the menu, either hidden or folded to
      // no height. Both forms mean the user does not see it.
      if (entry == nullptr || !entry->isVisible() || entry->height() == 0)
        continue;
      texts.push_back(entry->property("text").toString().toStdString());
      auto* content = entry->property("contentItem").value<QQuickItem*>();
      EXPECT_TRUE(content != nullptr && !content->childItems().isEmpty());
      if (content != nullptr && !content->childItems().isEmpty()) {
        // Relies on the entry's text being the first child of its content item: "truncated" is a
        // property of Text, true when the text was elided for lack of width.
        EXPECT_FALSE(content->childItems().front()->property("truncated").toBool()) << texts.back() << " is cut off";
      }
    }
    // Closed from the inside out, the reverse of the opening.
    QMetaObject::invokeMethod(tools, "close");
    QMetaObject::invokeMethod(dropDown, "close");
    return texts;
  }

  // Answers false for a missing action as well, but MenuAction has then recorded a failure, so a
  // misspelt name cannot pass an EXPECT_FALSE.
  bool Enabled(QObject* window, const char* name) {
    QObject* action = MenuAction(window, name);
    return action != nullptr && action->property("enabled").toBool();
  }

  // The order of these three members matters: they are destroyed in reverse, so the launcher goes
  // before the engine it points to, and the data home outlasts both.
  test::ScopedDataHome m_home;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

TEST_F(LauncherTest, MainWindowCarriesTheProductsSwitches) {
  InstallShow("velora");
  QObject* window = Launch(std::make_unique<VeloraPlayerFactory>());
  ASSERT_NE(window, nullptr);
  // The product's name, then the show's title and company from the installed record, joined by " -
  // ". Without a show only "Vel|ora" remains.
  EXPECT_EQ(window->property("title").toString(), "Vel|ora - Harbour Lights - Qarn Demo Company");
  EXPECT_TRUE(window->property("showAlbumArtImage").toBool());
  EXPECT_FALSE(window->property("showFade").toBool());
  EXPECT_TRUE(window->property("showScore").toBool());
  EXPECT_TRUE(window->property("showMixer").toBool());
  EXPECT_FALSE(window->property("oscEnable").toBool());
  EXPECT_EQ(window->property("cornerLogoSource").toString(), "qrc:/images/velora");
  // The items the controllers look for.
  for (const char* alias : {"statusBannerControl", "menu", "aboutWindow", "albumArtImageControl", "editPanelControl",
                            "mixerControl", "timelineControl", "timelineEditControl", "scoreControl"}) {
    // A missing alias and one that holds no object both come out as null here, so either fails
    // with the alias's name.
    EXPECT_NE(window->property(alias).value<QObject*>(), nullptr) << alias;
  }
  // The fade button is hidden and takes no room; the score tab is there.
  auto* fade = window->findChild<QQuickItem*>("fadeButton");
  ASSERT_NE(fade, nullptr);
  EXPECT_FALSE(fade->isVisible());
  auto* fadeBar = window->findChild<QQuickItem*>("fadeBar");
  auto* transportBar = window->findChild<QQuickItem*>("transportBar");
  auto* playControl = window->findChild<QQuickItem*>("playControl");
  ASSERT_TRUE(fadeBar && transportBar && playControl);
  // An invisible item in Qt Quick keeps its width, so being hidden is not enough: the fade bar
  // must shrink to 0 and the play control must ask for the transport bar's whole width.
  EXPECT_EQ(fadeBar->width(), 0);
  EXPECT_EQ(playControl->implicitWidth(), transportBar->width());
  auto* scoreTab = window->findChild<QQuickItem*>("scoreTab");
  ASSERT_NE(scoreTab, nullptr);
  EXPECT_TRUE(scoreTab->property("visible").toBool());
  EXPECT_TRUE(window->property("mixerControl").value<QObject*>()->property("visible").toBool());
  // The logo names its file without a suffix and is still found.
  auto* logo = window->findChild<QObject*>("cornerLogo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->property("status").toInt(), 1 /* Image.Ready */);
}

TEST_F(LauncherTest, MenuEntriesFollowSwitchesAndEditPermission) {
  struct Case {
    bool velora;
    bool audioManager;
    bool osc;
  };
  // Velora is expected without OSC and the base product with it, so each expectation about the OSC
  // entry is seen both ways.
  for (const Case& c : {Case{true, false, false}, Case{false, false, true}}) {
    SCOPED_TRACE(c.velora ? "velora" : "base");
    std::unique_ptr<PlayerFactory> factory;
    if (c.velora) {
      factory = std::make_unique<VeloraPlayerFactory>();
    } else {
      factory = std::make_unique<BaseFactory>();
    }
    // Copied now because the factory is moved into Launch on the next line and the pointer is null
    // afterwards.
    const QString name = factory->displayName;
    QObject* window = Launch(std::move(factory));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Enabled(window, "audioManager"), c.audioManager);
    EXPECT_EQ(Enabled(window, "oscManager"), c.osc);
    // A switched-off feature has no entry at all; the entries offered show whole.
    std::vector<std::string> tools;
    if (c.audioManager)
      tools.push_back("Audio Manager...");
    // The comparison below includes the order. Velora's list is SFX, MIDI; the base product's is
    // SFX, MIDI, OSC.
    tools.insert(tools.end(), {"SFX Manager...", "MIDI Manager..."});
    if (c.osc)
      tools.push_back("OSC Manager...");
    EXPECT_EQ(ToolsEntries(window), tools);
    EXPECT_EQ(MenuAction(window, "quit")->property("text").toString(), "Quit " + name);
    EXPECT_EQ(MenuAction(window, "about")->property("text").toString(), "About " + name + "...");
    // These entries need neither edit permission nor a show: none is installed in this test, and
    // the permission is granted only further down.
    for (const char* always :
         {"downloadLatestLog", "sfxManager", "midiManager", "playPause", "stop", "advance", "jumpToBar",
          "previousMarker", "nextMarker", "previousBar", "nextBar", "zoomIn", "zoomOut", "about"}) {
      EXPECT_TRUE(Enabled(window, always)) << always;
    }
    // No support page in this build.
    EXPECT_FALSE(Enabled(window, "support"));

    // Read-only change log: the editing entries are off, whatever the editor says.
    m_launcher->menu()->UpdateUndoRedoState(true, true, true, true);
    for (const char* editing : {"viewPastLogs", "saveEdits", "shareEdits", "undo", "redo", "delete", "selectAll"}) {
      EXPECT_FALSE(Enabled(window, editing)) << editing;
    }
    // The undo and redo state is not sent again: the window kept the flags given while it was
    // read-only, and the permission alone brings the entries on.
    QMetaObject::invokeMethod(window, "setAdminPermission", Q_ARG(bool, true));
    for (const char* editing : {"viewPastLogs", "saveEdits", "shareEdits", "undo", "redo", "delete", "selectAll"}) {
      EXPECT_TRUE(Enabled(window, editing)) << editing;
    }
    // Permission is needed but does not suffice. With it still granted, these flags turn undo and
    // saveEdits off and leave redo and shareEdits on.
    m_launcher->menu()->UpdateUndoRedoState(false, true, false, true);
    EXPECT_FALSE(Enabled(window, "undo"));
    EXPECT_TRUE(Enabled(window, "redo"));
    EXPECT_FALSE(Enabled(window, "saveEdits"));
    EXPECT_TRUE(Enabled(window, "shareEdits"));
    // The next turn launches on the same engine, so this window's launcher has to be gone before
    // another is built.
    m_launcher.reset();
  }
}

TEST_F(LauncherTest, MenuSignalsBecomeControllerRequests) {
  QObject* window = Launch(std::make_unique<VeloraPlayerFactory>());
  ASSERT_NE(window, nullptr);
  QMetaObject::invokeMethod(window, "setAdminPermission", Q_ARG(bool, true));
  // Both the permission and these flags are needed; otherwise saveEdits and undo would be disabled
  // and their triggers would reach nothing.
  m_launcher->menu()->UpdateUndoRedoState(true, true, true, true);
  int saves = 0, stops = 0, undos = 0, midi = 0, osc = 0;
  ResponsiveMenuController* menu = m_launcher->menu();
  // Connections to a plain lambda run directly inside the emit, so the counts are final as soon as
  // the triggers return and no event loop is needed.
  QObject::connect(menu, &ResponsiveMenuController::saveRequested, [&] { ++saves; });
  QObject::connect(menu, &ResponsiveMenuController::StopRequested, [&] { ++stops; });
  QObject::connect(menu, &ResponsiveMenuController::UndoRequested, [&] { ++undos; });
  QObject::connect(menu, &ResponsiveMenuController::midiCommandsClicked, [&] { ++midi; });
  QObject::connect(menu, &ResponsiveMenuController::oscManagerClicked, [&] { ++osc; });
  for (const char* name : {"saveEdits", "stop", "undo", "midiManager", "oscManager"}) {
    QMetaObject::invokeMethod(MenuAction(window, name), "trigger");
  }
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(undos, 1);
  EXPECT_EQ(midi, 1);
  // The OSC entry is disabled in this product, so triggering it reaches nothing.
  EXPECT_EQ(osc, 0);
}

TEST_F(LauncherTest, CommandKeyIsControlOnThisPlatform) {
  QObject* window = Launch(std::make_unique<VeloraPlayerFactory>());
  ASSERT_NE(window, nullptr);
  QObject* menu = window->property("menu").value<QObject*>();
  struct Case {
    const char* written;
    const char* used;
  };
  // "Cmd" is replaced in any letter case and at any position, while the rest stays as written:
  // "cmd+shift+z" becomes "Ctrl+shift+z" with its small letters. Keys without it pass unchanged,
  // even a lone space.
  for (const Case& c :
       {Case{"Cmd+S", "Ctrl+S"}, Case{"cmd+shift+z", "Ctrl+shift+z"}, Case{"Shift+Cmd+G", "Shift+Ctrl+G"},
        Case{" ", " "}, Case{"Right", "Right"}, Case{"Shift+,", "Shift+,"}}) {
    QVariant result;
    // An untyped QML function takes and returns QVariant, so both the argument and the result must
    // be declared as that type for the call to match.
    QMetaObject::invokeMethod(menu, "platformShortcut", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, c.written));
    EXPECT_EQ(result.toString(), c.used) << c.written;
  }
  // Shows that a real menu entry ends up with the converted key, not just the function's result.
  EXPECT_EQ(MenuAction(window, "saveEdits")->property("shortcut").toString(), "Ctrl+S");
}

TEST_F(LauncherTest, WithoutAShowTheWindowStillOpensAndSaysWhy) {
  QObject* window = Launch(std::make_unique<VeloraPlayerFactory>());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->property("title").toString(), "Vel|ora");
  const QString status = window->property("statusText").toString();
  // The status line carries several messages at once, here the missing show and the missing MIDI
  // device, so each is looked for within the text.
  EXPECT_TRUE(status.contains("No current show")) << status.toStdString();
  // The tests run on the virtual MIDI backend.
  EXPECT_TRUE(status.contains("No MIDI device is present")) << status.toStdString();
  EXPECT_TRUE(window->findChild<QQuickItem*>("statusLine")->isVisible());
}

// A damaged record opens the window with the reason, whatever it names.
TEST_F(LauncherTest, ADamagedRecordOpensTheWindowAndSaysWhy) {
  const std::filesystem::path data = m_home.dir().path() / "velora";
  std::filesystem::create_directories(data);
  struct Case {
    const char* name;
    std::string folder;
    const char* said;
  };
  // Common file systems limit a name to 255 bytes, so 300 letters can name no folder;
  // "../elsewhere" would lead out of the product's data folder. Both must give the same message.
  const Case cases[] = {
      {"a folder name longer than any file name", std::string(300, 'a'), "names no valid show folder"},
      {"a folder name past the data folder", "../elsewhere", "names no valid show folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream truncates the previous case's record and is closed at the end of this
    // statement, so the file is complete before Launch reads it. The folder goes into the JSON
    // unescaped, so a new case must not contain quotes or backslashes.
    std::ofstream(data / CurrentShowRecord::kFileName) << "{\"showFolder\": \"" << c.folder << "\"}";
    QObject* window = Launch(std::make_unique<VeloraPlayerFactory>());
    ASSERT_NE(window, nullptr);
    const QString status = window->property("statusText").toString();
    EXPECT_TRUE(status.contains(c.said)) << status.toStdString();
    EXPECT_TRUE(window->findChild<QQuickItem*>("statusLine")->isVisible());
    // The same clean-up as in the fixture's destructor, done per case so that the next window
    // opens with this one gone.
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(LauncherTest, TheWindowNeverClosesItself) {
  InstallShow("velora");
  QObject* window = Launch(std::make_unique<VeloraPlayerFactory>());
  auto* quickWindow = qobject_cast<QQuickWindow*>(window);
  ASSERT_NE(quickWindow, nullptr);
  ASSERT_TRUE(quickWindow->isVisible());
  // Closing a QWindow sends it a close event that the window may refuse. It does so here, so it is
  // still visible straight after the call.
  quickWindow->close();
  EXPECT_TRUE(quickWindow->isVisible());
}

TEST_F(LauncherTest, BannerPadsMeasureAndBeat) {
  QObject* window = Launch(std::make_unique<VeloraPlayerFactory>());
  ASSERT_NE(window, nullptr);
  auto* measure = window->findChild<QObject*>("measureText");
  auto* beat = window->findChild<QObject*>("beatText");
  ASSERT_TRUE(measure && beat);
  EXPECT_EQ(measure->property("text").toString(), "0000");
  EXPECT_EQ(beat->property("text").toString(), "00");
  struct Case {
    const char *measure, *beat, *measureText, *beatText;
  };
  // Measures are padded with zeros to four digits and beats to two: "12" gives "0012" and "3"
  // gives "03". A longer number is shown whole, never cut: "12345" stays as it is.
  for (const Case& c :
       {Case{"12", "3", "0012", "03"}, Case{"12345", "4", "12345", "04"}, Case{"7", "12", "0007", "12"}}) {
    window->setProperty("measure", c.measure);
    window->setProperty("beat", c.beat);
    EXPECT_EQ(measure->property("text").toString(), c.measureText);
    EXPECT_EQ(beat->property("text").toString(), c.beatText);
  }
}

TEST_F(LauncherTest, TransportStateFollowsTheController) {
  QObject* window = Launch(std::make_unique<VeloraPlayerFactory>());
  ASSERT_NE(window, nullptr);
  auto* pause = window->findChild<QObject*>("pauseButton");
  auto* stop = window->findChild<QObject*>("stopButton");
  ASSERT_TRUE(pause && stop);
  EXPECT_FALSE(pause->property("enabled").toBool());
  // The test calls the window's own methods in place of the controller, so the buttons change
  // without any music playing.
  QMetaObject::invokeMethod(window, "playStarted");
  EXPECT_TRUE(pause->property("enabled").toBool());
  // On Stop, "toggled" means that there is something to stop: it comes on with playStarted and
  // goes off with stopped.
  EXPECT_TRUE(stop->property("toggled").toBool());
  QMetaObject::invokeMethod(window, "paused");
  EXPECT_TRUE(pause->property("toggled").toBool());
  QMetaObject::invokeMethod(window, "stopped");
  EXPECT_FALSE(pause->property("enabled").toBool());
  EXPECT_FALSE(pause->property("toggled").toBool());
  EXPECT_FALSE(stop->property("toggled").toBool());
}

// An object whose event handler throws, as a slot that lets an exception pass would.
class ThrowingObject : public QObject {
 public:
  // Throws for QEvent::User alone; other events take QObject's normal path. The exception leaves
  // through the application object's notify(), which has to catch it.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      throw std::runtime_error("handler failed");
    }
    return QObject::event(e);
  }
};

TEST(GuardedGuiApplication, ExceptionFromAnEventHandlerIsHandedOnAndEndsTheLoop) {
  // The text is static and shared by the whole program, so one left by an earlier test must not
  // satisfy the check at the end.
  test::StartTestEnvironment::s_lastException.clear();
  ThrowingObject target;
  // The event is only queued here and delivered once exec() runs. The queue takes ownership, which
  // is why it is allocated with new.
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  // The loop ends by itself once the handler has failed.
  const int code = QCoreApplication::exec();
  // The loop ends with the ordinary code 0, so the failure shows only in the text handed on.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::StartTestEnvironment::s_lastException, "handler failed");
}

TEST(ConsoleSwitch, OnlyTheExactSpellingsCount) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  // The match is on the whole argument and its letter case, at any position after the first. The
  // first is the program's own name, so a lone "-c" does not count.
  const std::vector<Case> cases = {
      {{"velora2", "-c"}, true},
      {{"velora2", "x", "--console"}, true},
      {{"velora2", "-c", "-c"}, true},
      {{"velora2", "-C"}, false},
      {{"velora2", "-console"}, false},
      {{"velora2", "--console2"}, false},
      {{"velora2", "--Console"}, false},
      {{"-c"}, false},
      {{"velora2"}, false},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // argv points into these strings, so they must outlive the call and the vector must not grow.
    // The loop below takes them by reference, as pointers into per-turn copies would dangle.
    std::vector<std::string> copies = c.args;
    for (std::string& a : copies) {
      argv.push_back(a.data());
    }
    // Unlike a real argv, this one has no null entry after the last argument, so the function has
    // to go by the count.
    EXPECT_EQ(HasConsoleSwitch(static_cast<int>(argv.size()), argv.data()), c.expected) << c.args.back();
  }
}

}  // namespace
}  // namespace qarn::qt

// InitGoogleTest comes first, as it removes GoogleTest's own switches from argv. GoogleTest takes
// ownership of the environment, which must be added before RUN_ALL_TESTS sets it up, and deletes
// it itself.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new qarn::test::StartTestEnvironment);
  return RUN_ALL_TESTS();
}
