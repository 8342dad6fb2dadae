#include "app/shell/qml_controller.h"

#include "app/shell/tests/gui_test_environment.h"
#include "testing/temp_dir.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

using qarn::qt::QmlController;
using qarn::test::GuiTestEnvironment;

[[maybe_unused]] auto* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment);

// QML documents written to a temporary folder, loaded by file URL.
class QmlControllerTest : public ::testing::Test {
 protected:
  QUrl Document(const std::string& name, const std::string& text) {
    std::ofstream(m_dir.File(name)) << text;
    return QUrl::fromLocalFile(QString::fromStdString(m_dir.File(name)));
  }
  QUrl Window() {
    return Document("Win.qml",
                    "import QtQuick\n"
                    "Window { property string label: \"\"; property string labelAtCompletion: \"none\"\n"
                    "  Component.onCompleted: labelAtCompletion = label }\n");
  }
  QUrl Item() {
    return Document("Thing.qml",
                    "import QtQuick\n"
                    "Item { property string label: \"\"; property string labelAtCompletion: \"none\"\n"
                    "  Component.onCompleted: labelAtCompletion = label }\n");
  }

  qarn::test::TempDir m_dir;
  QQmlEngine m_engine;
};

TEST_F(QmlControllerTest, MissingDocumentLeavesNoObjectReportsAndThrowsOnShow) {
  testing::internal::CaptureStderr();
  QmlController controller(&m_engine, QUrl::fromLocalFile(QString::fromStdString(m_dir.File("Nope.qml"))));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(controller.qmlObject(), nullptr);
  EXPECT_NE(printed.find("Nope.qml"), std::string::npos) << printed;
  EXPECT_THROW(
      {
        try {
          controller.setVisible(true);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Cannot Set QML Object visible. Qml Object is null.");
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(QmlControllerTest, BrokenDocumentPrintsEveryErrorAndAnEmptyLine) {
  const QUrl url = Document("Broken.qml", "import QtQuick\nItem { width: }\n");
  testing::internal::CaptureStderr();
  QmlController controller(&m_engine, url);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(controller.qmlObject(), nullptr);
  ASSERT_GE(printed.size(), 2u);
  EXPECT_EQ(printed.substr(printed.size() - 2), "\n\n");
}

TEST_F(QmlControllerTest, InitialPropertiesAreSeenDuringCreationAndNothingIsShown) {
  QmlController controller(&m_engine, Window(), nullptr, true, {{"label", "hello"}});
  QObject* window = controller.qmlObject();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->property("labelAtCompletion").toString(), "hello");
  EXPECT_FALSE(window->property("visible").toBool());
  controller.setVisible(true);
  EXPECT_TRUE(window->property("visible").toBool());
}

TEST_F(QmlControllerTest, ParentTakesTheItemAndBecomesTheWindowsTransientParent) {
  QQuickWindow host;
  QmlController item(&m_engine, Item(), host.contentItem());
  auto* created = qobject_cast<QQuickItem*>(item.qmlObject());
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->parent(), host.contentItem());
  EXPECT_EQ(created->parentItem(), host.contentItem());

  QmlController window(&m_engine, Window(), &host);
  auto* child = qobject_cast<QWindow*>(window.qmlObject());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->transientParent(), &host);
  EXPECT_EQ(child->QObject::parent(), &host);
  EXPECT_EQ(child->parent(), nullptr);  // a window of its own, not embedded
}

TEST_F(QmlControllerTest, OwnedWindowIsDeletedOnceOnCloseAndDestruction) {
  auto controller = std::make_unique<QmlController>(&m_engine, Window());
  QPointer<QObject> window = controller->qmlObject();
  ASSERT_TRUE(window);
  controller->Closing_(nullptr);
  EXPECT_EQ(controller->qmlObject(), nullptr);
  controller->Closing_(nullptr);
  GuiTestEnvironment::RunDeferredDeletes();
  EXPECT_TRUE(window.isNull());
  controller.reset();
  GuiTestEnvironment::RunDeferredDeletes();
}

TEST_F(QmlControllerTest, WindowCloseRoutedToTheSlotDisposesOfTheWindow) {
  QmlController controller(&m_engine, Window());
  QPointer<QObject> window = controller.qmlObject();
  ASSERT_TRUE(
      QObject::connect(window, SIGNAL(closing(QQuickCloseEvent*)), &controller, SLOT(Closing_(QQuickCloseEvent*))));
  controller.setVisible(true);
  qobject_cast<QWindow*>(window.data())->close();
  EXPECT_EQ(controller.qmlObject(), nullptr);
  GuiTestEnvironment::RunDeferredDeletes();
  EXPECT_TRUE(window.isNull());
}

TEST_F(QmlControllerTest, BorrowedObjectOutlivesTheController) {
  QQuickItem borrowed;
  {
    QmlController controller(&borrowed, &m_engine);
    controller.Closing_(nullptr);
    EXPECT_EQ(controller.qmlObject(), &borrowed);
  }
  GuiTestEnvironment::RunDeferredDeletes();
  // Also one the controller created but does not own.
  QPointer<QObject> kept;
  {
    QmlController controller(&m_engine, Item(), nullptr, false);
    kept = controller.qmlObject();
  }
  GuiTestEnvironment::RunDeferredDeletes();
  ASSERT_FALSE(kept.isNull());
  delete kept.data();
}

TEST_F(QmlControllerTest, ObjectDeletedWithItsParentFirstIsNotTouchedAgain) {
  auto host = std::make_unique<QQuickWindow>();
  QmlController controller(&m_engine, Window(), host.get());
  ASSERT_NE(controller.qmlObject(), nullptr);
  host.reset();  // takes the child window with it
  EXPECT_EQ(controller.qmlObject(), nullptr);
  EXPECT_THROW(controller.setVisible(true), std::runtime_error);
}

TEST_F(QmlControllerTest, ItemGeometryHelpers) {
  QmlController controller(&m_engine, Item(), nullptr, true, {{"x", 10}, {"width", 32}});
  EXPECT_EQ(controller.itemX(), 10);
  EXPECT_EQ(controller.itemRight(), 42);
  controller.setItemZ(5);
  EXPECT_EQ(qobject_cast<QQuickItem*>(controller.qmlObject())->z(), 5);
}

TEST(WindowPlacement, PlaceWithinMovesOnlyAsFarAsNeeded) {
  const QRect screen(0, 0, 1600, 1000);
  struct Case {
    QRect frame;
    QPoint placed;
  };
  for (const Case& c : {
           Case{{100, 100, 400, 300}, {100, 100}},  // inside: stays
           Case{{600, 415, 800, 600}, {600, 400}},  // runs off the bottom: lifted
           Case{{1400, -30, 400, 300}, {1200, 0}},  // off the right and the top
           Case{{-50, 200, 400, 300}, {0, 200}},    // off the left
           Case{{300, 300, 1700, 1100}, {0, 0}},    // larger than the screen: its top-left
           Case{{300, 300, 1700, 200}, {0, 300}},   // wider only: left edge, height kept
           Case{{0, 700, 1600, 300}, {0, 700}},     // exactly the width and on the edge
       }) {
    EXPECT_EQ(qarn::qt::PlaceWithin(c.frame, screen), c.placed) << c.frame.x() << "," << c.frame.y();
  }
  // A screen that does not start at the origin (a second monitor, a panel on top).
  EXPECT_EQ(qarn::qt::PlaceWithin({1500, 10, 300, 300}, {1600, 40, 1280, 1000}), QPoint(1600, 40));
}

// The main window (1366 by 768) on a screen of that size, under a 20-pixel title bar:
// cut to the room the frame leaves, never grown; a window larger than the screen by
// itself is left as it is.
TEST(WindowPlacement, FitWithinCutsOnlyWhatDoesNotFit) {
  const QMargins frame(1, 20, 1, 5);
  struct Case {
    QSize client;
    QSize available;
    QSize fitted;
  };
  for (const Case& c : {
           Case{{1366, 768}, {1366, 768}, {1364, 743}},  // both ways too large
           Case{{1366, 768}, {1600, 1000}, {1366, 768}}, // fits: kept
           Case{{400, 300}, {1366, 768}, {400, 300}},    // a tool window: kept
           Case{{800, 760}, {1366, 768}, {800, 743}},    // too high only
           Case{{1366, 768}, {800, 600}, {1366, 768}},   // larger than the screen by itself: kept
           Case{{1366, 700}, {1280, 720}, {1366, 695}},  // wider by itself, higher by the frame
           Case{{10, 10}, {12, 12}, {10, 1}},            // no room beside the title bar: never below 1
       }) {
    EXPECT_EQ(qarn::qt::FitWithin(c.client, frame, c.available), c.fitted) << c.client.width() << "x" << c.client.height();
  }
}

// Every window of an application with controllers is placed on its screen, frame and
// all, whoever shows it: a controller's own window and a window that QML makes in it.
TEST_F(QmlControllerTest, WindowsAreShownInsideTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QmlController controller(&m_engine,
                           Document("Placed.qml",
                                    "import QtQuick\n"
                                    "Window { property alias inner: innerWindow\n"
                                    "  Window { id: innerWindow; width: 200; height: 150 } }\n"),
                           nullptr, true,
                           {{"x", area.right() - 100}, {"y", area.bottom() - 100}, {"width", 300}, {"height", 200}});
  auto* window = qobject_cast<QWindow*>(controller.qmlObject());
  ASSERT_NE(window, nullptr);
  const auto shown = [](QWindow* w) {
    w->show();
    for (int i = 0; i < 10 && !w->isExposed(); ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
  };
  shown(window);
  EXPECT_TRUE(area.contains(window->frameGeometry())) << window->x() << "," << window->y();
  EXPECT_EQ(window->frameGeometry().bottomRight(), area.bottomRight());

  auto* inner = controller.qmlObject()->property("inner").value<QWindow*>();
  ASSERT_NE(inner, nullptr);
  inner->setPosition(area.left() - 80, area.bottom() - 20);
  shown(inner);
  EXPECT_TRUE(area.contains(inner->frameGeometry())) << inner->x() << "," << inner->y();
  EXPECT_EQ(inner->frameGeometry().bottomLeft(), area.bottomLeft());

  // Larger than the screen: at its top-left corner.
  window->hide();
  window->resize(area.width() + 50, area.height() + 50);
  shown(window);
  EXPECT_EQ(window->frameGeometry().topLeft(), area.topLeft());
}

// A window sized by a layout whose rows were added while it was hidden opens at the
// size of all its rows, with its size limits alike: Qt Quick lays out a hidden window
// only once it is on screen, after the window manager has taken its size and limits.
TEST_F(QmlControllerTest, AWindowSizedByItsLayoutOpensAtTheSizeOfRowsAddedWhileHidden) {
  QmlController controller(&m_engine,
                           Document("Grows.qml",
                                    "import QtQuick\n"
                                    "import QtQuick.Layouts\n"
                                    "Window { property alias rows: rowColumn\n"
                                    "  width: 300; height: content.implicitHeight + 20\n"
                                    "  minimumHeight: height; maximumHeight: height\n"
                                    "  ColumnLayout { id: content; anchors.fill: parent; anchors.margins: 10\n"
                                    "    Rectangle { Layout.fillWidth: true; implicitHeight: rowColumn.implicitHeight\n"
                                    "      Column { id: rowColumn; anchors.fill: parent } }\n"
                                    "    Rectangle { objectName: \"closeButton\"; implicitWidth: 80; implicitHeight: 30 }\n"
                                    "  } }\n"));
  auto* window = qobject_cast<QQuickWindow*>(controller.qmlObject());
  ASSERT_NE(window, nullptr);
  QQmlComponent row(&m_engine);
  row.setData("import QtQuick\nRectangle { width: 280; height: 35 }", QUrl());
  auto* column = controller.qmlObject()->property("rows").value<QQuickItem*>();
  ASSERT_NE(column, nullptr);
  for (int i = 0; i < 8; ++i) {
    auto* item = qobject_cast<QQuickItem*>(row.create());
    ASSERT_NE(item, nullptr);
    item->setParent(column);
    item->setParentItem(column);
  }
  window->show();
  // 8 rows, the layout's spacing, the button and the margins.
  EXPECT_EQ(window->height(), 8 * 35 + 5 + 30 + 20);
  EXPECT_EQ(window->minimumHeight(), window->height());
  EXPECT_EQ(window->maximumHeight(), window->height());
  auto* close = window->findChild<QQuickItem*>("closeButton");
  ASSERT_NE(close, nullptr);
  EXPECT_LE(close->mapRectToScene(close->boundingRect()).bottom(), window->height());
}

}  // namespace
