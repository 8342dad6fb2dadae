// The about and acknowledgements controllers, and the names by which tool controllers
// reach into an edit-tool window.

#include "app/qml/qarn_ui/about_window_controller.h"
#include "app/qml/qarn_ui/acknowledgements_window_controller.h"

#include "app/qml/qarn_ui/tests/dialog_test_fixture.h"
#include "testing/temp_dir.h"

#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace {

using qarn::qt::AboutWindowController;
using qarn::qt::AcknowledgementsWindowController;
using qarn::test::GuiTestEnvironment;

// The application object comes from the environment that the dialog tests register.

class LibraryControllerTest : public qarn::test::DialogTest {
 protected:
  // Builds the object synchronously and hands ownership to the caller. A failed load gives null
  // and prints the component's errors. ASSERT_NE cannot be used in a function that returns a
  // value, so the test continues and callers must check for null themselves.
  std::unique_ptr<QObject> Create(const QUrl& url) {
    QQmlComponent component(&m_engine, url);
    std::unique_ptr<QObject> object(component.create());
    EXPECT_NE(object, nullptr) << AboutWindowController::componentErrors(component);
    return object;
  }
  // The about item lives in a window, as in the main window's menu.
  std::unique_ptr<QObject> AboutItem() {
    auto item = Create(QUrl(QStringLiteral("qrc:/qt/qml/com/qarnstudio/qarn_ui/qml/AboutWindow.qml")));
    // This sets the visual parent only. The QObject stays owned by the returned pointer, which a
    // test holds as a local, so it is destroyed before the fixture's window.
    if (auto* quickItem = qobject_cast<QQuickItem*>(item.get())) {
      quickItem->setParentItem(m_window.contentItem());
    }
    return item;
  }

  // The product's own text lives in its module; the library's controllers are shown
  // working on a sample of the same form.
  static QString SampleText() { return QStringLiteral(QARN_UI_TESTS_DIR "/sample_acknowledgements.txt"); }

  // Exists before a test takes its first WindowCount(), so it does not disturb the differences
  // between counts.
  QQuickWindow m_window;
  // Needs a controller whose window was created; qmlObject() is dereferenced unchecked.
  static QString Text(const AcknowledgementsWindowController& c) {
    return c.qmlObject()->property("acknowledgementText").toString();
  }
};

TEST_F(LibraryControllerTest, AboutControllerFillsThePopup) {
  auto item = AboutItem();
  ASSERT_NE(item, nullptr);
  // Pins the item's default text first, so the later match on "2.0.0" proves that the controller
  // wrote it.
  EXPECT_EQ(item->property("version").toString(), "See Installation File for Version Info");
  AboutWindowController about(item.get(), &m_engine, "2.0.0", "qrc:/images/info_icon.svg",
                              SampleText(), "20250826 MVP Candidate");
  EXPECT_EQ(item->property("version").toString(), "2.0.0");
  EXPECT_EQ(item->property("versionIdentifier").toString(), "20250826 MVP Candidate");
  EXPECT_EQ(item->property("logoSource").toUrl(), QUrl("qrc:/images/info_icon.svg"));
  // The acknowledgements window is made on demand, so there is none until the click signal
  // arrives.
  EXPECT_EQ(about.acknowledgements(), nullptr);
  // The item belongs to the caller's unique_ptr; a controller that also owned it would delete it
  // twice.
  EXPECT_FALSE(about.ownsObject());
}

TEST_F(LibraryControllerTest, EachClickReplacesTheAcknowledgementsWindow) {
  auto item = AboutItem();
  ASSERT_NE(item, nullptr);
  const qsizetype before = WindowCount();
  {
    AboutWindowController about(item.get(), &m_engine, "2.0.0", "", SampleText(),
                                "");
    // Invoking a signal by name emits it, which stands for a click on the item's button.
    QMetaObject::invokeMethod(item.get(), "acknowledgementsClicked");
    ASSERT_NE(about.acknowledgements(), nullptr);
    // The QPointer turns null when the window is destroyed, so it can be tested after the second
    // click without touching a dead object.
    QPointer<QObject> first = about.acknowledgements()->qmlObject();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->property("visible").toBool());
    EXPECT_EQ(first->parent(), item.get());

    QMetaObject::invokeMethod(item.get(), "acknowledgementsClicked");
    // The replaced window may still be waiting for deferred deletion; without this flush the count
    // could include both windows instead of before + 1.
    GuiTestEnvironment::RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(about.acknowledgements()->qmlObject(), nullptr);
    EXPECT_EQ(WindowCount(), before + 1);
  }
  // The controller's end takes the last window with it; the about item stays.
  GuiTestEnvironment::RunDeferredDeletes();
  EXPECT_EQ(WindowCount(), before);
}

TEST_F(LibraryControllerTest, AcknowledgementsWindowShowsTheFileUnchanged) {
  AcknowledgementsWindowController window(nullptr, &m_engine, SampleText());
  ASSERT_NE(window.qmlObject(), nullptr);
  QFile file(SampleText());
  // Text mode turns CRLF line ends into plain newlines, so the expected text is the same whichever
  // line ends the sample was saved with.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  EXPECT_EQ(Text(window), QString::fromUtf8(file.readAll()));
  // Guards against an empty match: the sample's rule of 40 dashes must really have arrived.
  EXPECT_TRUE(Text(window).contains(QString(40, '-')));
}

TEST_F(LibraryControllerTest, UnreadableAcknowledgementsShowAnErrorLine) {
  qarn::test::TempDir dir;
  AcknowledgementsWindowController missing(nullptr, &m_engine, ":/no/such/acknowledgements.txt");
  ASSERT_NE(missing.qmlObject(), nullptr);
  // A missing file still gives a window, with this line in place of the text.
  EXPECT_EQ(Text(missing), "Error: Unable to Load Acknowledgements.");

  QFile file(QString::fromStdString(dir.File("ack.txt")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Café\n");
  // Closing flushes the buffered bytes to disk before the controller opens the file by name.
  file.close();
  AcknowledgementsWindowController utf8(nullptr, &m_engine, file.fileName());
  // The accented letter takes two bytes in UTF-8, so the file holds 6 bytes but must be shown as 5
  // characters; decoding byte by byte would show 6.
  EXPECT_EQ(Text(utf8), QString::fromUtf8("Café\n"));
}

TEST_F(LibraryControllerTest, BrokenEngineLeavesNoWindow) {
  // Changes this test's own engine only, as every test gets a new fixture.
  BreakImports(m_engine);
  const qsizetype before = WindowCount();
  AcknowledgementsWindowController window(nullptr, &m_engine, SampleText());
  EXPECT_EQ(window.qmlObject(), nullptr);
  EXPECT_EQ(WindowCount(), before);
}

// What the tool controllers look up in a tool window, exactly as they look it up.
TEST_F(LibraryControllerTest, EditToolWindowOffersWhatToolControllersFind) {
  auto window = Create(QUrl::fromLocalFile(QStringLiteral(QARN_UI_TESTS_DIR "/SampleEventTool.qml")));
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->property("visible").toBool());  // created hidden
  // The lookup returns -1 for an unknown name, so 0 or more means the property exists. Renaming
  // one in QML would break by-name access without a build error.
  for (const char* property : {"isEdit", "eventId", "visible"}) {
    EXPECT_GE(window->metaObject()->indexOfProperty(property), 0) << property;
  }
  // Signals are matched by full signature, so a changed parameter list fails here as well as a
  // changed name.
  for (const char* signal : {"inBarChanged()", "inBeatChanged()", "windowClosing()"}) {
    EXPECT_GE(window->metaObject()->indexOfSignal(signal), 0) << signal;
  }
  for (const char* name : {"inBarInput", "outBarInput", "inBeatInput", "outBeatInput"}) {
    SCOPED_TRACE(name);
    auto* box = window->findChild<QObject*>(name);
    ASSERT_NE(box, nullptr);
    // The engine appends a generated suffix to the class name of a QML type, so only the beginning
    // can be compared.
    EXPECT_TRUE(QByteArray(box->metaObject()->className()).startsWith("CustomComboBox"));
    for (const char* property : {"model", "currentIndex", "displayText"}) {
      EXPECT_GE(box->metaObject()->indexOfProperty(property), 0) << property;
    }
  }
  auto* panel = window->findChild<QObject*>("barAndBeatPanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(QByteArray(panel->metaObject()->className()).startsWith("BarAndBeatPanel"));
  // Untyped parameters of a QML signal appear to C++ as QVariant, which is why the signature names
  // that type.
  EXPECT_GE(panel->metaObject()->indexOfSignal("inBeatInputUpdateRequest(QVariant)"), 0);
  EXPECT_GE(panel->metaObject()->indexOfSignal("outBeatInputUpdateRequest(QVariant)"), 0);

  // The controllers' string-based connections and writes work as they will use them.
  QObject probe;
  // A text-based connect that finds no match yields a false connection, and that is what is
  // checked. The slot may take fewer arguments than the signal sends.
  EXPECT_TRUE(QObject::connect(panel, SIGNAL(inBeatInputUpdateRequest(QVariant)), &probe, SLOT(deleteLater())));
  EXPECT_TRUE(QObject::connect(window.get(), SIGNAL(inBarChanged()), &probe, SLOT(deleteLater())));
  // The probe lives on the stack, so its deleteLater() must never run. Both connections are cut
  // before the writes below, which could set off inBarChanged().
  QObject::disconnect(panel, nullptr, &probe, nullptr);
  QObject::disconnect(window.get(), nullptr, &probe, nullptr);
  auto* inBar = window->findChild<QObject*>("inBarInput");
  inBar->setProperty("model", QVariantList{QVariantMap{{"bar", "1"}}, QVariantMap{{"bar", "2"}}});
  // The index counts from zero, so 1 selects the second entry and the box must display its "bar"
  // value, "2".
  inBar->setProperty("currentIndex", 1);
  EXPECT_EQ(inBar->property("displayText").toString(), "2");
}

}  // namespace
