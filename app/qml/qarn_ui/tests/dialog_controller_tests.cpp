/*
 * Drives DialogController through real QML windows: a test builds a controller on an engine, then
 * reads or operates the window behind qmlObject() by property and method name. Where the "don't
 * show again" box matters, one AppSettings is shared by successive controllers, so what the first
 * window stores decides whether the second appears. Windows may be released through deferred
 * deletion, so tests that count or track them flush pending deletes before checking.
 */
#include "app/qml/qarn_ui/dialog_controller.h"

#include "app/qml/qarn_ui/tests/dialog_test_fixture.h"
#include "testing/temp_dir.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QPointer>

#include <memory>
#include <stdexcept>

// A statically linked QML plugin has to be referenced by name, or the engine cannot find the
// module's types at run time.
Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)

namespace {

using qarn::AppSettings;
using qarn::qt::DialogController;
using qarn::qt::DialogType;
using qarn::test::GuiTestEnvironment;

// The initialiser runs before main, so the environment is registered before any test starts.
// googletest takes ownership of the pointer and deletes it; the variable exists just to make the
// call happen.
[[maybe_unused]] auto* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment);

class DialogControllerTest : public qarn::test::DialogTest {
 protected:
  // Every call opens a new AppSettings over the same ini file, so tests call it once and pass the
  // shared pointer on. The directory belongs to the fixture object, which is new for each test, so
  // no stored answer leaks between tests.
  std::shared_ptr<AppSettings> Settings() {
    return std::make_shared<AppSettings>(
        std::make_unique<QSettings>(QString::fromStdString(m_dir.File("general_settings.qarn")), QSettings::IniFormat));
  }
  // The box is set before "accept" because accepting is the moment its state counts. The window
  // must not be null. The call is direct on this thread, so its effects can be checked as soon as
  // it returns.
  static void PressOk(QObject* window, bool tickBox) {
    window->property("checkbox").value<QObject*>()->setProperty("checked", tickBox);
    QMetaObject::invokeMethod(window, "accept");
  }

  qarn::test::TempDir m_dir;
};

TEST_F(DialogControllerTest, ShowsTheMessageAtOnceWithTheKindsTypeName) {
  struct Case {
    DialogType type;
    const char* name;
  };
  // Lock has no name of its own in this dialog and falls back to "info", as does the cast value 7;
  // InputDialogController does give Lock its own name.
  const Case cases[] = {{DialogType::Error, "error"},
                        {DialogType::Warning, "warning"},
                        {DialogType::Info, "info"},
                        {DialogType::Lock, "info"},
                        {static_cast<DialogType>(7), "info"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogController dialog("Something broke", "Error Setting Audio", c.type, nullptr, &m_engine);
    QObject* window = dialog.qmlObject();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->property("visible").toBool());
    EXPECT_EQ(window->property("type").toString(), c.name);
    EXPECT_EQ(window->property("text").toString(), "Something broke");
    EXPECT_EQ(window->property("title").toString(), "Error Setting Audio");
    EXPECT_FALSE(window->property("showCheckbox").toBool());
    // property("title") finds the QML property, while the C++ getter reads the native window
    // title. The heading must appear in the first and leave the second empty.
    EXPECT_TRUE(qobject_cast<QWindow*>(window)->title().isEmpty());
  }
}

TEST_F(DialogControllerTest, TickedBoxTurnsTheNoticeOffForGood) {
  auto settings = Settings();
  {
    // The inner scope ends the first controller before the second is built, so the settings are
    // the link between the two.
    DialogController dialog("Clicks", "Click Tool", DialogType::Info, nullptr, &m_engine, settings, true,
                            "ClickToolNotification");
    ASSERT_NE(dialog.qmlObject(), nullptr);
    EXPECT_TRUE(dialog.qmlObject()->property("visible").toBool());
    EXPECT_TRUE(dialog.qmlObject()->property("showCheckbox").toBool());
    PressOk(dialog.qmlObject(), true);
    EXPECT_FALSE(dialog.qmlObject()->property("visible").toBool());
  }
  EXPECT_FALSE(settings->isDialogEnabled("ClickToolNotification"));

  // The next one is made, but never shown.
  DialogController again("Clicks", "Click Tool", DialogType::Info, nullptr, &m_engine, settings, true,
                         "ClickToolNotification");
  ASSERT_NE(again.qmlObject(), nullptr);
  EXPECT_FALSE(again.qmlObject()->property("visible").toBool());
  // The controller itself also reports the stored refusal, so a caller need not inspect the
  // window.
  EXPECT_FALSE(again.isDialogEnabled());
}

TEST_F(DialogControllerTest, UntickedBoxStoresNothingAndTheNoticeShowsAgain) {
  auto settings = Settings();
  {
    DialogController dialog("Clicks", "Click Tool", DialogType::Info, nullptr, &m_engine, settings, true,
                            "ClickToolNotification");
    PressOk(dialog.qmlObject(), false);
  }
  // Accepting with the box clear must leave the key enabled; otherwise a plain OK would silence
  // later notices.
  EXPECT_TRUE(settings->isDialogEnabled("ClickToolNotification"));
  DialogController again("Clicks", "Click Tool", DialogType::Info, nullptr, &m_engine, settings, true,
                         "ClickToolNotification");
  EXPECT_TRUE(again.qmlObject()->property("visible").toBool());
}

TEST_F(DialogControllerTest, WithoutTheOptionTheBoxNeverShowsWhateverTheSettingsHold) {
  auto settings = Settings();
  settings->setDialogEnabled("ClickToolNotification", false);
  // The notice was switched off beforehand, yet passing false for the box option makes the
  // controller ignore that stored value and show the window.
  DialogController dialog("Clicks", "Click Tool", DialogType::Info, nullptr, &m_engine, settings, false,
                          "ClickToolNotification");
  EXPECT_TRUE(dialog.qmlObject()->property("visible").toBool());
  EXPECT_FALSE(dialog.qmlObject()->property("showCheckbox").toBool());
}

TEST_F(DialogControllerTest, BoxWithoutSettingsIsRefusedBeforeAnyWindowExists) {
  const qsizetype windowsBefore = WindowCount();
  EXPECT_THROW(DialogController("Clicks", "Click Tool", DialogType::Info, nullptr, &m_engine, nullptr, true,
                                "ClickToolNotification"),
               std::invalid_argument);
  // Flushing first means the count compares windows that would really stay behind after the throw.
  GuiTestEnvironment::RunDeferredDeletes();
  EXPECT_EQ(WindowCount(), windowsBefore);
}

TEST_F(DialogControllerTest, WindowThatCannotBeCreatedLeavesAQuietController) {
  // Declared before the controllers so that it is destroyed after them.
  QQmlEngine broken;
  BreakImports(broken);
  auto settings = Settings();
  // The load errors are expected output here: they are captured to keep the log readable and to
  // prove that the failure is reported.
  testing::internal::CaptureStderr();
  DialogController plain("Text", "Title", DialogType::Error, nullptr, &broken);
  DialogController boxed("Text", "Title", DialogType::Info, nullptr, &broken, settings, true, "Key");
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(plain.qmlObject(), nullptr);
  EXPECT_EQ(boxed.qmlObject(), nullptr);
  EXPECT_FALSE(printed.empty());
  boxed.onCheckboxConfirmed();  // still stores the answer, touches no window
  EXPECT_FALSE(settings->isDialogEnabled("Key"));
}

TEST_F(DialogControllerTest, NextMessageReplacesOneStillOnScreen) {
  auto first = std::make_unique<DialogController>("One", "Info", DialogType::Info, nullptr, &m_engine);
  QPointer<QObject> firstWindow = first->qmlObject();
  // The second controller is fully built while the first still exists; the assignment then
  // destroys the first. The old window may go only when deferred deletes run, hence the flush
  // before the QPointer is checked.
  first = std::make_unique<DialogController>("Two", "Info", DialogType::Info, nullptr, &m_engine);
  GuiTestEnvironment::RunDeferredDeletes();
  EXPECT_TRUE(firstWindow.isNull());
  EXPECT_EQ(first->qmlObject()->property("text").toString(), "Two");
}

TEST_F(DialogControllerTest, ParentBecomesTheTransientParent) {
  // Never shown; it only has to exist as a parent and outlive the dialog.
  QWindow main;
  DialogController dialog("Text", "Title", DialogType::Error, &main, &m_engine);
  auto* window = qobject_cast<QWindow*>(dialog.qmlObject());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->transientParent(), &main);
  EXPECT_EQ(window->modality(), Qt::ApplicationModal);
}

}  // namespace
