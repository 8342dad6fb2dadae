#include "app/qml/qarn_ui/control_keys.h"

#include "app/qml/qarn_ui/tests/dialog_test_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <string>

namespace {

// Two windows as the program has them: the main one (its own transport keys) and a tool
// window with a row of buttons, a text field, a list that takes every Space and a combo
// box. Every control records what reached it.
constexpr char kWindows[] = R"(
import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui
Item {
    property alias main: main
    property alias tool: tool
    property var log: []
    Window {
        id: main
        objectName: "main"
        width: 300; height: 200
        Button { objectName: "mainButton"; onClicked: log.push("mainButton") }
        TextField { objectName: "mainText"; y: 40; width: 100 }
        TextField {
            objectName: "mainNumber"; y: 80; width: 100
            validator: RegularExpressionValidator { regularExpression: /\S*/ }
        }
        // The control library's drop-down list inside the window's own keys, which what
        // no control took reaches (as the main window's transport keys are): there
        // Shift+Space is the window's Stop.
        Item {
            x: 150; width: 150; height: 40
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Space && event.modifiers === Qt.ShiftModifier) {
                    log.push("windowStop")
                    event.accepted = true
                }
            }
            CustomComboBox { width: 120; model: ["a", "b"]; comboControl.objectName: "mainCombo" }
        }
        // A popup of the window (About, Jump to Bar) with a button and a bar's field.
        Popup {
            objectName: "popup"
            modal: true; focus: true
            Row {
                Button { objectName: "popupButton"; onClicked: log.push("popupButton") }
                TextField {
                    objectName: "popupNumber"; width: 60
                    validator: RegularExpressionValidator { regularExpression: /\S*/ }
                }
            }
        }
    }
    Window {
        id: tool
        objectName: "tool"
        width: 400; height: 200
        FocusScope {
            objectName: "buttons"
            width: 300; height: 40
            Row {
                Button { objectName: "first"; text: "first"; onClicked: log.push("first") }
                Button { objectName: "minus"; text: "-"; onClicked: log.push("minus") }
                Button { objectName: "plus"; text: "+"; onClicked: log.push("plus") }
            }
        }
        Column {
            y: 50
            TextField { objectName: "field"; width: 100 }
            TextField {
                objectName: "count"; width: 100; text: "12"
                validator: RegularExpressionValidator { regularExpression: /\S*/ }
            }
            TextArea { objectName: "reader"; width: 100; readOnly: true; text: "read only" }
            ListView {
                objectName: "list"; width: 100; height: 20; activeFocusOnTab: true
                Keys.onPressed: (event) => { if (event.key === Qt.Key_Space) { log.push("list"); event.accepted = true } }
            }
            ComboBox { objectName: "combo"; model: ["a", "b"] }
        }
    }
}
)";

class ControlKeysTest : public qarn::test::DialogTest {
 protected:
  void SetUp() override {
    qarn::qt::InstallControlKeys(*QCoreApplication::instance());
    QQmlComponent component(&m_engine);
    component.setData(kWindows, QUrl());
    m_root.reset(component.create());
    ASSERT_NE(m_root, nullptr) << component.errorString().toStdString();
    m_main = m_root->property("main").value<QQuickWindow*>();
    m_tool = m_root->property("tool").value<QQuickWindow*>();
    qarn::qt::InstallStopKey(*m_main, [this] { ++m_stops; });
    m_main->show();
    m_tool->show();
  }
  void TearDown() override {
    m_root.reset();
    qarn::test::GuiTestEnvironment::RunDeferredDeletes();
  }

  static QQuickItem* Find(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) {
      return item;
    }
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = Find(child, name)) {
        return found;
      }
    }
    return nullptr;
  }
  static QQuickItem* Item(QQuickWindow* window, const char* name) {
    QQuickItem* item = Find(window->contentItem(), QString::fromLatin1(name));
    EXPECT_NE(item, nullptr) << name;
    return item;
  }
  // The window has the keyboard, its control `name` the focus.
  bool Focus(QQuickWindow* window, const char* name) {
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window)) {
      return false;
    }
    QQuickItem* item = Item(window, name);
    if (item == nullptr) {
      return false;
    }
    item->forceActiveFocus(Qt::TabFocusReason);
    return item->hasActiveFocus();
  }
  // Runs the events until the window's focus is on an item of this name or the deadline
  // passes; the name of the item with the focus ("" for none).
  static std::string FocusedWhenSettled(QQuickWindow* window, const std::string& expected) {
    QDeadlineTimer deadline(5000);
    for (;;) {
      QCoreApplication::processEvents();
      const QQuickItem* item = window->activeFocusItem();
      const std::string name = item != nullptr ? item->objectName().toStdString() : "";
      if (name == expected || deadline.hasExpired()) {
        return name;
      }
      QTest::qWait(5);
    }
  }
  std::string Log() const {
    std::string text;
    for (const QVariant& entry : m_root->property("log").toList()) {
      text += entry.toString().toStdString() + " ";
    }
    return text;
  }

  std::unique_ptr<QObject> m_root;
  QQuickWindow* m_main = nullptr;
  QQuickWindow* m_tool = nullptr;
  int m_stops = 0;
};

// Shift+Space in the tool window stops before any control sees it: a focused button is
// not pressed, a list that takes every Space does not see it, a read-only text turns no
// page. A text field types its space. A combo box with its list open closes it without
// choosing the row it highlights, and the music stops; its other keys stay its own.
TEST_F(ControlKeysTest, ShiftSpaceStopsFromEveryControlOfAToolWindowButATextField) {
  struct Case {
    const char* focus;
    int stops;
  };
  for (const Case& c : {Case{"minus", 1}, Case{"list", 1}, Case{"reader", 1}, Case{"combo", 1}, Case{"field", 0}}) {
    SCOPED_TRACE(c.focus);
    m_stops = 0;
    ASSERT_TRUE(Focus(m_tool, c.focus));
    QTest::keyClick(m_tool, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(m_stops, c.stops);
    EXPECT_EQ(Log(), "");
  }
  EXPECT_EQ(Item(m_tool, "field")->property("text").toString(), QStringLiteral(" "));

  // The list open, its highlight moved to "b": Shift+Space closes it, "a" stays chosen.
  m_stops = 0;
  ASSERT_TRUE(Focus(m_tool, "combo"));
  QQuickItem* combo = Item(m_tool, "combo");
  auto* popup = combo->property("popup").value<QObject*>();
  QMetaObject::invokeMethod(popup, "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
  QTest::keyClick(m_tool, Qt::Key_Down);
  ASSERT_EQ(combo->property("highlightedIndex").toInt(), 1);
  QTest::keyPress(m_tool, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(m_stops, 1);
  EXPECT_FALSE(popup->property("visible").toBool());
  EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
  QTest::keyRelease(m_tool, Qt::Key_Space, Qt::ShiftModifier);
}

// In the main window, whose own keys take what no control took, Shift+Space from an open
// list closes it without choosing and reaches those keys (there the transport's Stop);
// another key of the open list stays the list's.
TEST_F(ControlKeysTest, ShiftSpaceFromAnOpenListOfTheMainWindowReachesTheWindowsStop) {
  ASSERT_TRUE(Focus(m_main, "mainCombo"));
  QQuickItem* combo = Item(m_main, "mainCombo");
  auto* popup = combo->property("popup").value<QObject*>();
  QMetaObject::invokeMethod(popup, "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
  QTest::keyClick(m_main, Qt::Key_Down);
  for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Period}) {
    QTest::keyClick(m_main, key);
  }
  EXPECT_TRUE(popup->property("visible").toBool()) << "the list let go of a key of its own";
  EXPECT_EQ(Log(), "");
  QTest::keyClick(m_main, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(Log(), "windowStop ");
  EXPECT_EQ(m_stops, 0) << "the main window's own keys were not left to it";
  EXPECT_EQ(combo->property("currentIndex").toInt(), 0);
  // Its release opens nothing again.
  QCoreApplication::processEvents();
  EXPECT_FALSE(popup->property("visible").toBool());
}

// A field that takes no space (a count, a bar number: its validator refuses one) has no
// use for Shift+Space: there it is Stop, and types nothing, in a tool window as in the
// main window; so is it in a popup of the main window, whose keys stay in it.
TEST_F(ControlKeysTest, ShiftSpaceStopsInAFieldThatTakesNoSpaceAndInTheMainWindowsPopups) {
  ASSERT_TRUE(Focus(m_tool, "count"));
  QTest::keyClick(m_tool, Qt::Key_End);
  QTest::keyClick(m_tool, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(m_stops, 1);
  EXPECT_EQ(Item(m_tool, "count")->property("text").toString(), QStringLiteral("12"));

  m_stops = 0;
  ASSERT_TRUE(Focus(m_main, "mainNumber"));
  QTest::keyClick(m_main, Qt::Key_9);
  QTest::keyClick(m_main, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(m_stops, 1);
  EXPECT_EQ(Item(m_main, "mainNumber")->property("text").toString(), QStringLiteral("9"));
  // A free-text field of the main window types its space.
  ASSERT_TRUE(Focus(m_main, "mainText"));
  QTest::keyClick(m_main, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(m_stops, 1);
  EXPECT_EQ(Item(m_main, "mainText")->property("text").toString(), QStringLiteral(" "));

  auto* popup = m_root->findChild<QObject*>(QStringLiteral("popup"));
  ASSERT_NE(popup, nullptr);
  QMetaObject::invokeMethod(popup, "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
  const auto inPopup = [&](const char* name) {
    QQuickItem* item = Find(popup->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name));
    EXPECT_NE(item, nullptr) << name;
    return item;
  };
  for (const char* focus : {"popupButton", "popupNumber"}) {
    SCOPED_TRACE(focus);
    m_stops = 0;
    ASSERT_NE(inPopup(focus), nullptr);
    inPopup(focus)->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(inPopup(focus)->hasActiveFocus());
    QTest::keyClick(m_main, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(m_stops, 1);
  }
  EXPECT_EQ(inPopup("popupNumber")->property("text").toString(), QString());
  EXPECT_EQ(Log(), "");
}

// A held Shift+Space stops once, presses nothing meanwhile; the main window's own keys
// are left to it; other modifiers are no Stop.
TEST_F(ControlKeysTest, ShiftSpaceStopsOnceWhenHeldAndOnlyOutsideTheMainWindow) {
  ASSERT_TRUE(Focus(m_tool, "minus"));
  QTest::keyPress(m_tool, Qt::Key_Space, Qt::ShiftModifier);
  for (int i = 0; i < 3; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier, QStringLiteral(" "), true);
    QCoreApplication::sendEvent(m_tool, &repeat);
  }
  QTest::keyRelease(m_tool, Qt::Key_Space, Qt::ShiftModifier);
  QTest::keyClick(m_tool, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(m_stops, 1);
  EXPECT_EQ(Log(), "");

  ASSERT_TRUE(Focus(m_main, "mainButton"));
  QTest::keyClick(m_main, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(m_stops, 1);
  EXPECT_EQ(Log(), "");
}

// A focused control that is disabled hands the keyboard to the next control in the Tab
// order, or to the one before it when it was the last; also when the window was not the
// active one at the moment and gets the keyboard back.
TEST_F(ControlKeysTest, ADisabledFocusedControlHandsTheKeyboardToItsNeighbour) {
  struct Case {
    const char* focus;
    const char* beside;
  };
  for (const Case& c : {Case{"minus", "plus"}, Case{"first", "minus"}}) {
    SCOPED_TRACE(c.focus);
    ASSERT_TRUE(Focus(m_tool, c.focus));
    Item(m_tool, c.focus)->setEnabled(false);
    EXPECT_EQ(FocusedWhenSettled(m_tool, c.beside), c.beside);
    Item(m_tool, c.focus)->setEnabled(true);
  }

  // The last control of the window: the one before it.
  ASSERT_TRUE(Focus(m_tool, "combo"));
  Item(m_tool, "combo")->setEnabled(false);
  EXPECT_EQ(FocusedWhenSettled(m_tool, "list"), "list");
  Item(m_tool, "combo")->setEnabled(true);

  // Disabled while another window has the keyboard (a message answered).
  ASSERT_TRUE(Focus(m_tool, "minus"));
  ASSERT_TRUE(Focus(m_main, "mainButton"));
  Item(m_tool, "minus")->setEnabled(false);
  m_tool->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_tool));
  EXPECT_EQ(FocusedWhenSettled(m_tool, "plus"), "plus");
  EXPECT_TRUE(Item(m_tool, "plus")->property("visualFocus").toBool());
}

}  // namespace
