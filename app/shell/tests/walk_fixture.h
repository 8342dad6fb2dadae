#pragma once
// The in-process walks' fixture: the real launcher, main controller and main window on a
// data folder and a system data folder of the test's own (virtual MIDI, offscreen),
// started as a start of the program starts them and driven as a user drives them, with
// Qt Test keys and clicks. Every wait has the whole program's deadline.
#include <QtQml/qqmlextensionplugin.h>
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/player_factory.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_tool_controller.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/free_udp_port.h"
#include "testing/quick_items.h"
#include "testing/temp_dir.h"

// The program's window is made of these modules; every walk's program links them.
Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace qarn::test {

// The product with the OSC switch on: every kind of edit tool is offered, the OSC cue's among them.
class OscOnFactory : public qt::VeloraPlayerFactory {
 public:
  OscOnFactory() { oscEnabled = true; }
};

class WalkFixture : public ::testing::Test {
 protected:
  WalkFixture() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  }
  ~WalkFixture() override {
    m_launcher.reset();
    // Closed windows go in rounds of deferred deletes; every one must be gone before the
    // engine, whose image reader their pending icon loads would still call.
    for (int round = 0; round < 4; ++round) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // The demo show in the data folder and the demo's effects in the system data folder
  // (`effects` null: none), with OSC off in the show's settings: the OSC tool is offered
  // by the build's switch and needs no listener; the port is one no one holds, as a
  // fixed one would be shared by tests running side by side. Returns the data folder.
  std::filesystem::path InstallDemo(const char* show, const char* effects) {
    if (effects != nullptr) {
      std::filesystem::copy(
          effects, m_system.Effects(),
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    } else {
      std::filesystem::remove(m_system.Effects());
    }
    const std::filesystem::path data = InstallDemoShow(m_home.dir(), show);
    std::ofstream(data / "osc_settings.qarn")
        << R"({"version":"1.0","oscEnabled":false,"oscListenPort":)" << FreeUdpPort() << "}";
    return data;
  }

  // Starts the program's window (again, after an earlier start) as a start of the program
  // does, and waits until it is on screen with the keyboard and `ready` holds.
  bool Launch(std::unique_ptr<PlayerFactory> factory, const std::function<bool()>& ready) {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_launcher = std::make_unique<qt::Launcher>(&m_engine, std::move(factory));
    if (Main() == nullptr || Window() == nullptr || Main()->player() == nullptr)
      return false;
    Window()->requestActivate();
    return OnScreen(Window()) && QTest::qWaitForWindowActive(Window(), kWaitMs) && Spin(ready);
  }

  // The window is exposed, within the deadline.
  static bool OnScreen(QQuickWindow* window) {
    return window != nullptr && QTest::qWaitForWindowExposed(window, kWaitMs);
  }

  qt::MusicalMainController* Main() { return m_launcher->mainController(); }
  QQuickWindow* Window() { return qobject_cast<QQuickWindow*>(m_launcher->mainWindow()); }
  ::Interface& Player() { return *Main()->player(); }
  QObject* Panel() { return Window()->property("editPanelControl").value<QObject*>(); }
  // A shown item of a window (the main window's by default), and its text as drawn.
  static QQuickItem* Named(QQuickWindow* window, const char* name) { return ByName(window, QString::fromLatin1(name)); }
  QQuickItem* Named(const char* name) { return Named(Window(), name); }
  QString Shown(const char* name) {
    QQuickItem* item = Named(name);
    return item != nullptr ? item->property("text").toString() : QString();
  }
  // A list of the edit panel as the user reads it, and a cell of it.
  QAbstractItemModel* ListModel(const char* list = "eventListControl") {
    return Panel()->property(list).value<QObject*>()->property("model").value<QAbstractItemModel*>();
  }
  QString Cell(int row, const char* role, const char* list = "eventListControl") {
    QAbstractItemModel* m = ListModel(list);
    return m->data(m->index(row, 0), m->roleNames().key(role)).toString();
  }

  // A key on the main window, which has the keyboard (again, once a tool or message
  // window closed, without a click on it).
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* focus = QGuiApplication::focusWindow();
    EXPECT_EQ(focus, Window()) << "the keyboard is on " << (focus != nullptr ? focus->title().toStdString() : "nothing")
                               << ", not on the main window, for key " << key;
    QTest::keyClick(Window(), static_cast<Qt::Key>(key), modifiers);
  }
  // The keyboard given back to the main window, as a user's click on it gives it: a
  // closed message or prompt leaves it nowhere on a display without a window manager.
  void Activate() {
    if (QGuiApplication::focusWindow() != Window()) {
      Window()->requestActivate();
      EXPECT_TRUE(QTest::qWaitForWindowActive(Window(), kWaitMs));
    }
  }
  void Click(QQuickWindow* window, QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(item));
  }
  // Ctrl+B, the bar typed into the popup and Enter; the popup closes.
  void JumpTo(const char* bar) {
    Key(Qt::Key_B, Qt::ControlModifier);
    QQuickItem* field = Named("barField");
    ASSERT_NE(field, nullptr) << "the jump-to-bar popup did not open";
    ASSERT_TRUE(Spin([&] { return field->hasActiveFocus(); }));
    for (const char* c = bar; *c != '\0'; ++c)
      QTest::keyClick(Window(), static_cast<Qt::Key>(*c));
    QTest::keyClick(Window(), Qt::Key_Return);
    ASSERT_TRUE(Spin([&] { return Named("barField") == nullptr; })) << "the jump-to-bar popup stayed open";
  }
  // A range tool's in and out as its boxes show them: "1:1-17:1".
  static QString Range(qt::EditToolController* tool) {
    const auto text = [&](const char* box) { return tool->child(box)->property("displayText").toString(); };
    return text("inBarInput") + ":" + text("inBeatInput") + "-" + text("outBarInput") + ":" + text("outBeatInput");
  }

  static constexpr int kWaitMs = static_cast<int>(std::chrono::milliseconds(kProgramDeadline).count());

  ScopedDataHome m_home;
  ScopedSystemData m_system;  // no effects unless a test installs them in Effects()
  QQmlApplicationEngine m_engine;
  std::unique_ptr<qt::Launcher> m_launcher;
};

}  // namespace qarn::test
