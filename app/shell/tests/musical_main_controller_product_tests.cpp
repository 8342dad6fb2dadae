// The product's part of the main window over the demo show: the about popup and its
// acknowledgements, the album art in the status banner, and the event list's columns.
// Offscreen, on the virtual MIDI backend.
#include "app/shell/musical_main_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <utility>

#include "app/qml/qarn_ui/about_window_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;

// A product whose module ships no acknowledgements.
class UnknownProductFactory : public VeloraPlayerFactory {
 public:
  // The body runs after the base constructor, so this name replaces the product's own while the
  // other settings stay inherited. That is why the version is still 2.0.0 in the test that uses
  // it.
  UnknownProductFactory() { shortName = QStringLiteral("unknownproduct"); }
};

using test::Spin;

// Runs the real window on a data home of the test's own. A test installs the demo first if it
// needs a show, then calls Launch() and reads the QML objects by property and object name.
class ProductTest : public ::testing::Test {
 protected:
  // Codec and import path are in place before a test body runs, because Launch() reads the show
  // and loads the QML at once.
  ProductTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  }
  // The launcher goes first, while the engine and the data home it works with still exist.
  ~ProductTest() override {
    m_launcher.reset();
    // Objects given to deleteLater() wait for a DeferredDelete event. Sending those here deletes
    // them before the engine member is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Answers the installed show's folder, so that a test can change files in it. Call it before
  // Launch(): the tests expect the player right after launching.
  fs::path InstallDemo() {
    const std::filesystem::path data = test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
    return data / "harbour_lights";
  }

  // The pointer answered is good as long as m_launcher is. It can be null, so the tests assert on
  // it before use.
  MusicalMainController* Launch(std::unique_ptr<PlayerFactory> factory = std::make_unique<VeloraPlayerFactory>()) {
    m_launcher = std::make_unique<Launcher>(&m_engine, std::move(factory));
    return m_launcher->mainController();
  }
  QObject* Window() const { return m_launcher->mainWindow(); }
  QObject* About() const { return Window()->property("aboutWindow").value<QObject*>(); }

  // Presses the popup's Acknowledgments button and answers the window's text.
  QString AcknowledgementsShown(MusicalMainController& controller) {
    // Emitted by name on the GUI thread, so directly connected handlers have run when the next
    // line asks for the window.
    QMetaObject::invokeMethod(About(), "acknowledgementsClicked");
    AcknowledgementsWindowController* window = controller.aboutWindow()->acknowledgements();
    if (window == nullptr || window->qmlObject() == nullptr) {
      // A text that no expectation contains: the comparison fails with a readable reason instead
      // of a null access.
      return QStringLiteral("<no window>");
    }
    // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(window->qmlObject()->property("visible").toBool());
    return window->qmlObject()->property("acknowledgementText").toString();
  }

  // Declaration order matters: members are destroyed in reverse, so the data home outlasts the
  // engine and the launcher.
  test::ScopedDataHome m_home;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

TEST_F(ProductTest, AboutShowsTheProductAndItsAcknowledgementsUnchanged) {
  InstallDemo();
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  ASSERT_NE(controller->aboutWindow(), nullptr);
  QObject* about = About();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->property("version").toString(), "2.0.0");
  EXPECT_EQ(about->property("versionIdentifier").toString(), "20250826 MVP Candidate");
  EXPECT_EQ(about->property("logoSource").toUrl(), QUrl("qrc:/images/vl_app_logo_long.png"));
  EXPECT_EQ(controller->acknowledgementsPath(),
            ":/qt/qml/com/qarnstudio/velora2_ui/resources/text/acknowledgements.txt");

  // The menu's About entry opens the popup the controller filled in.
  auto* popup = about->findChild<QObject*>(QStringLiteral("aboutPopup"));
  ASSERT_NE(popup, nullptr);
  QMetaObject::invokeMethod(controller->menu(), "AboutClicked_");
  // A popup's "opened" turns true when its opening has finished, hence the wait.
  ASSERT_TRUE(Spin([&] { return popup->property("opened").toBool(); }));
  // The checks above read the window's properties; these read the text items that show them, where
  // the version gains the prefix "Version ".
  for (const auto& [name, text] : {std::pair{"versionText", "Version 2.0.0"},
                                   std::pair{"versionIdentifierText", "20250826 MVP Candidate"}}) {
    auto* shown = about->findChild<QObject*>(QString::fromLatin1(name));
    ASSERT_NE(shown, nullptr) << name;
    EXPECT_EQ(shown->property("text").toString(), text);
  }
  QFile resource(controller->acknowledgementsPath());
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString expected = QString::fromUtf8(resource.readAll());
  // Guards the comparison below: an empty resource would equal an empty window.
  ASSERT_TRUE(expected.contains(QStringLiteral("Qt 6")));
  EXPECT_EQ(AcknowledgementsShown(*controller), expected);
  // A second press opens a fresh window with the same text.
  EXPECT_EQ(AcknowledgementsShown(*controller), expected);
}

// The window still opens for such a product and carries the error text in place of the
// acknowledgements.
TEST_F(ProductTest, AProductWithoutAcknowledgementsSaysSoInTheWindow) {
  // No show either: the about popup does not depend on one.
  MusicalMainController* controller = Launch(std::make_unique<UnknownProductFactory>());
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->aboutWindow(), nullptr);
  EXPECT_EQ(About()->property("version").toString(), "2.0.0");
  EXPECT_EQ(AcknowledgementsShown(*controller), "Error: Unable to Load Acknowledgements.");
}

// The first block relies on the load made at launch; the later ones change the file and call
// loadAlbumArt() themselves. The blocks build on each other's files, so their order counts.
TEST_F(ProductTest, TheBannerShowsTheShowsAlbumArtAndHidesWhatIsMissingOrNoImage) {
  const fs::path folder = InstallDemo();
  const fs::path art = folder / "AlbumArtwork.jpg";
  ASSERT_TRUE(fs::exists(art));
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  QObject* window = Window();
  auto* image = window->property("albumArtImageControl").value<QObject*>();
  ASSERT_NE(image, nullptr);

  const auto expectShown = [&] {
    EXPECT_EQ(window->property("albumArtImageUrl").toUrl(), QUrl::fromLocalFile(QString::fromStdString(art.string())));
    EXPECT_TRUE(window->property("showAlbumArtImage").toBool());
    EXPECT_TRUE(image->property("visible").toBool());
    // Image.Ready: the file decoded.
    ASSERT_TRUE(Spin([&] { return image->property("status").toInt() == 1; })) << image->property("status").toInt();
    // The painted width is what the picture covers after scaling, so a decoded image squeezed to a
    // sliver fails here.
    EXPECT_GT(image->property("paintedWidth").toDouble(), 70.0);
  };
  // Checked without waiting: loadAlbumArt() has to decide before it returns that there is nothing
  // to show.
  const auto expectHidden = [&] {
    EXPECT_TRUE(window->property("albumArtImageUrl").toUrl().isEmpty());
    EXPECT_FALSE(window->property("showAlbumArtImage").toBool());
    EXPECT_FALSE(image->property("visible").toBool());
  };
  {
    SCOPED_TRACE("the demo's art");
    expectShown();
  }
  // Set aside outside the show folder before the next block overwrites the original; the block
  // after it puts this copy back.
  const fs::path kept = m_home.dir().path() / "kept.jpg";
  fs::copy_file(art, kept);
  {
    SCOPED_TRACE("a file that is no image");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // reload.
    std::ofstream(art, std::ios::binary | std::ios::trunc) << "not a picture";
    controller->loadAlbumArt();
    expectHidden();
  }
  {
    SCOPED_TRACE("the art back after a show without it");
    // The text file still stands at this path, and without overwrite_existing copy_file would
    // throw.
    fs::copy_file(kept, art, fs::copy_options::overwrite_existing);
    controller->loadAlbumArt();
    expectShown();
  }
  {
    SCOPED_TRACE("no file");
    fs::remove(art);
    controller->loadAlbumArt();
    expectHidden();
  }
}

TEST_F(ProductTest, TheEventListsTypeColumnShowsEveryKindWhole) {
  InstallDemo();
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  // The overture's events include a tempo scale, the longest kind it shows.
  // List rows are items of the view, not children of the window's object tree.
  const auto typeCells = [&] {
    // Collected afresh on each call, because the view may create and delete rows while events are
    // processed.
    QList<QQuickItem*> cells;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->objectName() == QLatin1String("eventTypeText")) {
        cells.push_back(item);
      }
      for (QQuickItem* child : item->childItems()) {
        walk(child);
      }
    };
    // The content item is the root of the visual tree, which is the tree childItems() walks.
    walk(qobject_cast<QQuickWindow*>(Window())->contentItem());
    return cells;
  };
  ASSERT_TRUE(Spin([&] {
    for (QQuickItem* cell : typeCells()) {
      if (cell->property("text").toString() == "TempoScale") {
        return true;
      }
    }
    return false;
  })) << [&] {
    // Runs when the wait has failed, and lists the kinds that were on screen instead.
    std::string shown;
    for (QQuickItem* cell : typeCells()) {
      shown += cell->property("text").toString().toStdString() + "; ";
    }
    return shown;
  }();
  for (QQuickItem* cell : typeCells()) {
    SCOPED_TRACE(cell->property("text").toString().toStdString());
    EXPECT_FALSE(cell->property("truncated").toBool());
    // Text that is not set to elide can overflow without counting as truncated, so the width is
    // compared as well.
    EXPECT_LE(cell->property("contentWidth").toDouble(), cell->width());
  }
  // The longest kind of all fits as well.
  QObject* list = nullptr;
  // The object name alone may match more than one item; the list wanted is the one with a
  // "kindTexts" property.
  for (QObject* item : Window()->findChildren<QObject*>(QStringLiteral("eventList"))) {
    if (item->property("kindTexts").isValid()) {
      list = item;
    }
  }
  ASSERT_NE(list, nullptr);
  const QVariantList widths = list->property("columnWidths").toList();
  ASSERT_EQ(widths.size(), 5);
  EXPECT_GE(widths[3].toDouble(), list->property("typeColumnWidth").toDouble());
  // A wide type column must not be paid for by squeezing another column to nothing.
  for (const QVariant& width : widths) {
    EXPECT_GT(width.toDouble(), 0.0);
  }
}

}  // namespace
}  // namespace qarn::qt
