#include "app/shell/qml_controller.h"

#include "app/shell/tests/gui_test_environment.h"
#include "testing/temp_dir.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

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

}  // namespace
