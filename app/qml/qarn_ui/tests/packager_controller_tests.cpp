// The packager page's back end: the MIDI file list and the two packaging runs.

#include "app/qml/qarn_ui/packager_controller.h"

#include "testing/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using qarn::qt::PackagerController;
namespace fs = std::filesystem;

// Makes missing parent folders and replaces existing content. The temporary stream closes at the
// end of the statement, so the file is complete on disk when the function returns.
void Touch(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Gives every test its own folder tree and controller. No QML engine is involved: inputs are
// written as properties by name, as the page would do, and results are read from the message body
// and the disk.
class PackagerControllerTest : public ::testing::Test {
 protected:
  PackagerControllerTest() {
    // Plain text order would put 10.mid before 2.mid, the upper-case extension tests that case is
    // ignored, and notes.txt must be left out.
    for (const char* name : {"10.mid", "2.mid", "1.MIDI", "notes.txt"}) {
      Touch(Source() / name);
    }
    Touch(Images() / "cover.png");
    fs::create_directories(Dest());
  }
  fs::path Source() const { return m_dir.path() / "source"; }
  fs::path Images() const { return m_dir.path() / "images"; }
  fs::path Dest() const { return m_dir.path() / "dest"; }
  // Supplies a complete valid input, from which tests then spoil one value. The names must match
  // the declared properties exactly: setProperty() with an unknown name just adds a dynamic
  // property, and the controller would never see it.
  void Fill() {
    m_controller.setProperty("name", "Harbour Lights");
    m_controller.setProperty("sourceDirectory", Q(Source()));
    m_controller.setProperty("destinationDirectory", Q(Dest()));
    m_controller.setProperty("imageDirectory", Q(Images()));
  }
  QString Body() const { return m_controller.property("messageBody").toString(); }

  qarn::test::TempDir m_dir;
  PackagerController m_controller;
};

TEST_F(PackagerControllerTest, ListsTheSourcesMidiFilesInNumericOrder) {
  int changes = 0;
  QObject::connect(&m_controller, &PackagerController::filesChanged, [&] { ++changes; });
  m_controller.setProperty("sourceDirectory", Q(Source()));
  EXPECT_EQ(m_controller.files(), (QStringList{"1.MIDI", "2.mid", "10.mid"}));
  // One change of folder must announce the list once, not once per file.
  EXPECT_EQ(changes, 1);
  m_controller.setProperty("sourceDirectory", Q(m_dir.path() / "missing"));
  // A folder that does not exist must empty the list, not leave the previous files showing.
  EXPECT_TRUE(m_controller.files().isEmpty());
}

TEST_F(PackagerControllerTest, PackagesIntoAFolderNamedAfterTheShow) {
  Fill();
  int messages = 0;
  QObject::connect(&m_controller, &PackagerController::messageChanged, [&] { ++messages; });
  m_controller.package();
  // The message has arrived by the time package() returns, so the run is synchronous and the files
  // can be checked straight away.
  ASSERT_EQ(messages, 1);
  EXPECT_TRUE(m_controller.property("message").toBool());
  EXPECT_FALSE(Body().contains("Error")) << Body().toStdString();
  EXPECT_FALSE(Body().contains("Warning")) << Body().toStdString();
  const fs::path show = Dest() / "Harbour Lights";
  EXPECT_TRUE(fs::exists(show / "midi" / "10.mid"));
  EXPECT_TRUE(fs::exists(show / "midi" / "1.MIDI"));
  EXPECT_FALSE(fs::exists(show / "midi" / "notes.txt"));
  EXPECT_TRUE(fs::exists(show / "images" / "cover.png"));
  // Nothing but the package is left in the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dest()), fs::directory_iterator()), 1);
}

TEST_F(PackagerControllerTest, RefusesBadInputAndWritesNothing) {
  struct Case {
    const char* what;
    QString name;
    bool badSource;
    bool badDest;
  };
  // Each row spoils a single input, so the refusal can be traced to it.
  const Case cases[] = {
      {"empty name", "", false, false},
      {"name climbing out", "../escaped", false, false},
      {"name with a folder", "a/b", false, false},
      {"dot dot", "..", false, false},
      {"missing source", "Show", true, false},
      {"missing destination", "Show", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores all the inputs, as the controller is shared by the rows and would otherwise keep
    // the previous row's bad folder.
    Fill();
    m_controller.setProperty("name", c.name);
    if (c.badSource)
      m_controller.setProperty("sourceDirectory", Q(m_dir.path() / "nowhere"));
    if (c.badDest)
      m_controller.setProperty("destinationDirectory", Q(m_dir.path() / "nowhere"));
    m_controller.package();
    EXPECT_TRUE(Body().startsWith("Error")) << Body().toStdString();
    EXPECT_TRUE(fs::is_empty(Dest()));
    // From the destination folder, "../escaped" resolves to this path beside it, so an empty
    // destination alone would not prove that nothing was written.
    EXPECT_FALSE(fs::exists(m_dir.path() / "escaped"));
  }
}

TEST_F(PackagerControllerTest, NeverOverwritesAnExistingPackage) {
  Fill();
  // The show's folder already exists with someone's file in it. Packaging must refuse the folder
  // as a whole, not merge into it, so no "midi" folder may appear.
  Touch(Dest() / "Harbour Lights" / "keep.txt", "mine");
  m_controller.package();
  EXPECT_TRUE(Body().contains("Error")) << Body().toStdString();
  EXPECT_TRUE(fs::exists(Dest() / "Harbour Lights" / "keep.txt"));
  EXPECT_FALSE(fs::exists(Dest() / "Harbour Lights" / "midi"));
}

TEST_F(PackagerControllerTest, MissingImageFolderIsAWarningNotAFailure) {
  Fill();
  m_controller.setProperty("imageDirectory", Q(m_dir.path() / "nowhere"));
  m_controller.package();
  // Images are optional: the run goes on without them and the MIDI files are still copied, but the
  // message has to say so.
  EXPECT_TRUE(Body().startsWith("Warning")) << Body().toStdString();
  EXPECT_TRUE(fs::exists(Dest() / "Harbour Lights" / "midi" / "2.mid"));
}

TEST_F(PackagerControllerTest, SfxPackagingReplacesOldCopiesWhole) {
  const fs::path from = m_dir.path() / "oggs";
  const fs::path to = m_dir.path() / "sfx";
  Touch(from / "thunder.ogg", "new");
  Touch(from / "readme.txt");
  // Unlike a show package, an existing sound file is replaced. Both contents are three characters
  // long, so reading the file is what tells new from old.
  Touch(to / "thunder.ogg", "old");
  m_controller.setProperty("sfxSourceDirectory", Q(from));
  m_controller.setProperty("sfxDestinationDirectory", Q(to));
  m_controller.packageSfx();
  EXPECT_FALSE(Body().contains("Error")) << Body().toStdString();
  std::ifstream in(to / "thunder.ogg");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "new");
  EXPECT_FALSE(fs::exists(to / "readme.txt"));
  // A single entry also rules out a temporary or backup copy left beside the replaced file.
  EXPECT_EQ(std::distance(fs::directory_iterator(to), fs::directory_iterator()), 1);

  // A failed run after a good one must replace the earlier message with an error.
  m_controller.setProperty("sfxSourceDirectory", Q(m_dir.path() / "nowhere"));
  m_controller.packageSfx();
  EXPECT_TRUE(Body().startsWith("Error"));
}

}  // namespace
