/*
 * Checks InputDialogController, whose window outlives the controller and belongs to whoever opened
 * it. Tests therefore pair the controller with a WindowDeleter, or delete the window by hand. They
 * set properties on the window, invoke "accept" or "cancel" by name, and observe the value
 * callback passed to the constructor and the opener's own slot. The order of those two is part of
 * the contract.
 */
#include "app/qml/qarn_ui/input_dialog_controller.h"

#include "app/qml/qarn_ui/tests/dialog_test_fixture.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qarn::qt::DialogType;
using qarn::qt::InputDialogController;
using qarn::test::GuiTestEnvironment;

// Stands in for the opener's slot.
class Recorder : public QObject {
  Q_OBJECT

 public:
  // Keeps a reference, so the log must outlive the recorder.
  explicit Recorder(std::vector<std::string>& log) : m_log(log) {}

 public slots:
  // Has to be a declared slot in a Q_OBJECT class, because the test connects to it by its text
  // signature.
  void onAccepted() { m_log.push_back("opener"); }

 private:
  std::vector<std::string>& m_log;
};

// Deletes the window that the controller leaves to its opener.
struct WindowDeleter {
  // Declared after the controller in a test, so it runs first and the window goes while the
  // controller still exists. If the window is already gone the QPointer is null, and deleting null
  // does nothing.
  ~WindowDeleter() { delete window.data(); }
  QPointer<QObject> window;
};

class InputDialogControllerTest : public qarn::test::DialogTest {};

TEST_F(InputDialogControllerTest, ShowsTheQuestionWithTheKindsTypeName) {
  struct Case {
    DialogType type;
    const char* name;
  };
  // Lock keeps its own name here, where DialogController turns it into "info". The cast value 7
  // falls back to "info".
  const Case cases[] = {{DialogType::Error, "error"},
                        {DialogType::Warning, "warning"},
                        {DialogType::Info, "info"},
                        {DialogType::Lock, "lock"},
                        {static_cast<DialogType>(7), "info"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputDialogController dialog("Name the show", "New Show", c.type, nullptr, &m_engine, {}, false);
    WindowDeleter owner{dialog.window()};
    ASSERT_NE(dialog.window(), nullptr);
    EXPECT_TRUE(dialog.window()->property("visible").toBool());
    EXPECT_EQ(dialog.window()->property("type").toString(), c.name);
    EXPECT_EQ(dialog.window()->property("text").toString(), "Name the show");
    EXPECT_EQ(dialog.window()->property("title").toString(), "New Show");
  }
}

TEST_F(InputDialogControllerTest, AcceptHandsTheTypedValueToTheCallbackBeforeTheOpenersSlot) {
  std::vector<std::string> order;
  // The callback is handed over at construction, before the opener can connect anything. Qt runs
  // direct slots in connection order, so the value is delivered before the opener reacts to the
  // same signal.
  InputDialogController dialog(
      "Name", "Rename", DialogType::Info, nullptr, &m_engine,
      [&](const std::string& value) { order.push_back("callback:" + value); }, false);
  WindowDeleter owner{dialog.window()};
  Recorder opener(order);
  // The window is known only as a QObject, so the signal can be reached by text signature but not
  // by a member pointer.
  QObject::connect(dialog.window(), SIGNAL(accepted()), &opener, SLOT(onAccepted()));
  dialog.window()->setProperty("value", "  Act 2  ");
  QMetaObject::invokeMethod(dialog.window(), "accept");
  // Blanks are kept: trimming only decides whether the button is enabled.
  EXPECT_EQ(order, (std::vector<std::string>{"callback:  Act 2  ", "opener"}));
  EXPECT_FALSE(dialog.window()->property("visible").toBool());
}

TEST_F(InputDialogControllerTest, AcceptWithoutCallbackAndOtherAnswersCallNothing) {
  int calls = 0;
  InputDialogController counted(
      "Q", "T", DialogType::Warning, nullptr, &m_engine, [&](const std::string&) { ++calls; }, false);
  WindowDeleter owner{counted.window()};
  counted.setDialogProperty("showInputField", false);
  // Cancelling closes the question without an answer, so the counter must stay at 0.
  QMetaObject::invokeMethod(counted.window(), "cancel");
  EXPECT_EQ(calls, 0);

  // An empty std::function throws when called, so accepting has to skip it and still hide the
  // window.
  InputDialogController empty("Q", "T", DialogType::Warning, nullptr, &m_engine, {}, false);
  WindowDeleter emptyOwner{empty.window()};
  empty.setDialogProperty("showInputField", false);
  QMetaObject::invokeMethod(empty.window(), "accept");
  EXPECT_FALSE(empty.window()->property("visible").toBool());
}

TEST_F(InputDialogControllerTest, ConfirmationIsInPlaceFromCreationAndPropertiesPassThrough) {
  InputDialogController dialog("Delete?", "Delete", DialogType::Warning, nullptr, &m_engine, {}, true);
  WindowDeleter owner{dialog.window()};
  QObject* window = dialog.window();
  // Read before any setter runs: the last constructor argument alone must have put the
  // confirmation in place.
  EXPECT_TRUE(window->property("showConfirmation").toBool());
  // The markup must reach the window unchanged, link included.
  dialog.setConfirmationPreamble("See <a href=\"https://example.org\">the notes</a>");
  dialog.setDialogProperty("acceptButtonText", "Save and Close");
  dialog.setDialogProperty("showNegateButton", true);
  EXPECT_EQ(window->property("confirmationPreamble").toString(), "See <a href=\"https://example.org\">the notes</a>");
  EXPECT_EQ(window->property("acceptButtonText").toString(), "Save and Close");
  EXPECT_TRUE(window->property("showNegateButton").toBool());
  // The destructor leaves the window to its opener.
}

// No WindowDeleter is needed, as there is no window. Both setters are still called, to show that a
// null window is tolerated after a failed load.
TEST_F(InputDialogControllerTest, WindowThatCannotBeCreatedMakesEveryOperationANoOp) {
  QQmlEngine broken;
  BreakImports(broken);
  int calls = 0;
  testing::internal::CaptureStderr();
  InputDialogController dialog(
      "Q", "T", DialogType::Info, nullptr, &broken, [&](const std::string&) { ++calls; }, true);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(printed.empty());
  EXPECT_EQ(dialog.window(), nullptr);
  dialog.setConfirmationPreamble("x");
  dialog.setDialogProperty("title", "y");
  EXPECT_EQ(calls, 0);
}

TEST_F(InputDialogControllerTest, DestroyingTheControllerLeavesTheWindow) {
  QPointer<QObject> window;
  {
    InputDialogController dialog("Q", "T", DialogType::Info, nullptr, &m_engine, {}, false);
    window = dialog.window();
  }
  // Running deferred deletes catches a destructor that merely schedules the window's deletion; a
  // QPointer that is still set afterwards proves that neither kind of delete happened.
  GuiTestEnvironment::RunDeferredDeletes();
  ASSERT_FALSE(window.isNull());
  // Nobody else owns the window now, and one left behind would remain among the application's
  // top-level windows for later tests.
  delete window.data();
}

}  // namespace

#include "input_dialog_controller_tests.moc"
