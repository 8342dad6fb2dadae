// Where the main window's keyboard goes, in-process on the demo show: Qt Test keys on the
// real window of the real launcher and main controller (virtual MIDI, offscreen). A
// focused control that disables itself hands the keyboard on to the next control, which
// shows it; Shift+Space stops the music from the window's popups and from a field of
// numbers.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>

#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/shell/tests/walk_fixture.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_tool_controller.h"

namespace qarn::qt {
namespace {

using test::Spin;

class KeyboardPlaceWalk : public test::WalkFixture {
 protected:
  KeyboardPlaceWalk() { test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW); }

  bool Start() {
    return Launch(std::make_unique<VeloraPlayerFactory>(), [&] { return Shown("measureText") == "0001"; });
  }
  // The name of the item with the main window's keyboard: its own object name or its
  // nearest named ancestor's.
  std::string FocusedName() {
    for (QQuickItem* item = Window()->activeFocusItem(); item != nullptr; item = item->parentItem()) {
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
  // The keyboard on a control, as Tab puts it there.
  bool TabTo(const char* name) {
    QQuickItem* stop = TabStop(Named(name));
    if (stop == nullptr)
      return false;
    stop->forceActiveFocus(Qt::TabFocusReason);
    return stop->hasActiveFocus();
  }
  // Whether the control with the keyboard is enabled and shows it (its focus ring).
  bool FocusShown() {
    QQuickItem* item = Window()->activeFocusItem();
    if (item == nullptr || !item->isEnabled() || !item->activeFocusOnTab())
      return false;
    return test::FindItem(item, [](QQuickItem* part) { return part->objectName() == "focusRing"; }) != nullptr;
  }
  bool Playing() { return Player().GetIsPlaying(); }
  bool Stopped() { return Player().GetIsStopped(); }
  // Space plays from the window's keys (the keys item has the keyboard).
  void Play() {
    Key(Qt::Key_Escape);
    Key(Qt::Key_Space);
    ASSERT_TRUE(Spin([&] { return Playing(); }));
  }
};

// A focused control that disables itself keeps the keyboard in the window's Tab order:
// Space on Undo at the history's start hands it on to Redo, and Shift+Space on Pause
// (greyed by the Stop) to Exit Vamp, each with its focus ring. A second Space there
// presses that control: it never reaches the transport, so the music does not start.
// Save, greyed by the save it pressed, hands it on once its message is answered.
TEST_F(KeyboardPlaceWalk, AControlThatDisablesItselfHandsTheKeyboardOnVisibly) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(QMetaObject::invokeMethod(Panel(), "markerButtonPressed"));
  EditToolController* tool = Main()->editTool('E');
  ASSERT_NE(tool, nullptr);
  tool->qmlObject()->setProperty("strValue", "Lift");
  QMetaObject::invokeMethod(tool->qmlObject(), "accept");
  ASSERT_TRUE(Spin([&] { return Main()->hasUnsavedChanges(); }));
  Activate();

  ASSERT_TRUE(TabTo("undoButton"));
  Key(Qt::Key_Space);
  ASSERT_TRUE(Spin([&] { return !Main()->hasUnsavedChanges(); }));
  EXPECT_TRUE(Spin([&] { return FocusedName() == "redoButton"; })) << "the keyboard is on " << FocusedName();
  EXPECT_TRUE(FocusShown()) << "the keyboard is on " << FocusedName();
  Key(Qt::Key_Space);  // Redo
  EXPECT_TRUE(Spin([&] { return Main()->hasUnsavedChanges(); }));
  EXPECT_FALSE(Playing());

  // Save, greyed by the save while its message had the keyboard: once the message is
  // answered, the main window's keyboard is on the control after it, shown.
  ASSERT_TRUE(TabTo("saveButton"));
  Key(Qt::Key_Space);
  QQuickWindow* message = nullptr;
  ASSERT_TRUE(Spin([&] {
    DialogController* dialog = Main()->messageDialog();
    message = dialog != nullptr ? qobject_cast<QQuickWindow*>(dialog->qmlObject()) : nullptr;
    return message != nullptr && message->isVisible();
  }));
  EXPECT_FALSE(Main()->hasUnsavedChanges());
  Click(message, test::ByText(message, "OK"));
  ASSERT_TRUE(Spin([&] { return !message->isVisible(); }));
  Activate();
  EXPECT_TRUE(Spin([&] { return FocusShown(); })) << "the keyboard is on " << FocusedName();
  EXPECT_NE(FocusedName(), "saveButton");

  Play();
  ASSERT_TRUE(TabTo("pauseButton"));
  Key(Qt::Key_Space, Qt::ShiftModifier);
  ASSERT_TRUE(Spin([&] { return Stopped(); }));
  EXPECT_TRUE(Spin([&] { return FocusedName() == "exitVampButton"; })) << "the keyboard is on " << FocusedName();
  EXPECT_TRUE(FocusShown()) << "the keyboard is on " << FocusedName();
}

// Shift+Space stops the music with Help > About open (which stays open), and in Jump to
// Bar's field, which types no space: the bar typed is still "9".
TEST_F(KeyboardPlaceWalk, ShiftSpaceStopsFromAboutAndFromJumpToBarsField) {
  ASSERT_TRUE(Start());
  Play();
  QObject* about = Window()->property("aboutWindow").value<QObject*>();
  ASSERT_NE(about, nullptr);
  QObject* popup = about->property("popup").value<QObject*>();
  ASSERT_TRUE(QMetaObject::invokeMethod(about, "open"));
  ASSERT_TRUE(Spin([&] { return popup->property("opened").toBool(); }));
  Key(Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_TRUE(Spin([&] { return Stopped(); })) << "Shift+Space with About open did not stop";
  EXPECT_TRUE(popup->property("visible").toBool());
  Key(Qt::Key_Escape);
  ASSERT_TRUE(Spin([&] { return !popup->property("visible").toBool(); }));

  Play();
  Key(Qt::Key_B, Qt::ControlModifier);
  QQuickItem* field = nullptr;
  ASSERT_TRUE(Spin([&] { return (field = Named("barField")) != nullptr && field->hasActiveFocus(); }));
  QTest::keyClick(Window(), Qt::Key_9);
  QTest::keyClick(Window(), Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_TRUE(Spin([&] { return Stopped(); })) << "Shift+Space in Jump to Bar's field did not stop";
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("9"));
  QTest::keyClick(Window(), Qt::Key_Escape);
}

}  // namespace
}  // namespace qarn::qt
