// The score: the archive reader (order, names, caps, damage), the controller over a
// show folder (no score, a damaged score, a plain or enciphered one), page images
// decoded on demand, and page turns that move the demo show's player. Offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/content/score/score_archive.h"
#include "app/content/score_image_provider.h"
#include "app/content/score_view_controller.h"
#include "app/content/tests/score_fixtures.h"
#include "app/shell/velora_player_factory.h"
#include "player_core/interface.h"
#include "security/content_key_record.h"
#include "security/crypt.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace qarn::qt {
namespace {

using content::ReadScoreArchive;
using content::ScoreLimits;
using test::MakePng;
using test::MakeTar;
using test::TarMember;

constexpr const char* kScoreViewUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/ScoreView.qml";

// Takes the text up to its first NUL, since a literal becomes a std::string here, and adds no
// terminator, so sizes in the tests count only the visible characters.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Opening for output truncates, so writing the same path again replaces the earlier content
// instead of appending to it.
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Polls a condition while keeping this thread's event loop turning for up to 20 ms a round. Images
// are loaded on another thread and report back through events, so a wait that did not process
// events would never see them become ready.
bool Spin(const std::function<bool()>& done) {
  return test::Eventually([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  });
}

// Gives the page numbers in the archive's own order, so that one comparison checks count, order
// and numbering together.
std::vector<int> Numbers(const content::ScoreArchive& archive) {
  std::vector<int> numbers;
  for (const auto& page : archive.pages) {
    numbers.push_back(page.number);
  }
  return numbers;
}

// Seven members go in and five come out. The .txt member is left out, and so is P3.PNG, whose
// ending is in capitals. "cover.png" has no digits and counts as 0, which puts it first; the huge
// number is clamped to INT_MAX and comes last.
TEST(ScoreArchiveTest, PagesArePngMembersInNumberOrderAndHugeNumbersSortLast) {
  const auto tar = MakeTar({{"p10.png", Bytes("ten")},
                            {"p2.png", Bytes("two")},
                            {"p1.png", Bytes("one")},
                            {"cover.png", Bytes("cover")},
                            {"P3.PNG", Bytes("capitals")},
                            {"notes.txt", Bytes("not a page")},
                            {"p99999999999.png", Bytes("huge")}});
  const auto archive = ReadScoreArchive(tar);
  ASSERT_TRUE(archive.opened);
  // Members that are not pages are passed over silently; only trouble in reading makes a warning.
  EXPECT_TRUE(archive.warnings.empty());
  EXPECT_EQ(Numbers(archive), (std::vector<int>{0, 1, 2, 10, INT_MAX}));
  ASSERT_EQ(archive.pages.size(), 5u);
  // "p10.png" was written first and lands at index 3, so finding its bytes there shows that name
  // and data move together when the pages are sorted.
  EXPECT_EQ(archive.pages[0].name, "cover.png");
  EXPECT_EQ(archive.pages[3].png, Bytes("ten"));
  EXPECT_EQ(archive.pages[4].name, "p99999999999.png");
}

TEST(ScoreArchiveTest, PageNumbersComeFromTheFirstRunOfDigits) {
  // The whole member name is searched, folders included, so "act2/p14.png" gives 2 and not 14.
  // Leading zeros are dropped, and anything above 2147483647 is clamped to INT_MAX instead of
  // wrapping to a negative number that would sort first.
  const struct {
    const char* name;
    int number;
  } cases[] = {{"cover.png", 0},         {"p1.png", 1},           {"act2/p14.png", 2},
               {"0007.png", 7},          {"p2147483647.png", INT_MAX}, {"p2147483648.png", INT_MAX},
               {"p99999999999999999999999.png", INT_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(content::PageNumberOfName(c.name), c.number);
  }
}

TEST(ScoreArchiveTest, AMemberThatExpandsPastThePageCapEndsTheReadingWithAWarning) {
  // 65 MiB of zeros compress to about 65 kB: the gzip filter must not be trusted.
  const auto tar = MakeTar({{"p1.png", Bytes("first")}, {"p2.png", {}, std::uint64_t{65} << 20}, {"p3.png", Bytes("x")}},
                           true);
  // Makes sure the input really is small (below 1 MiB), so that only a limit on the expanded bytes
  // can stop the second member.
  ASSERT_LT(tar.size(), std::size_t{1} << 20);
  const auto archive = ReadScoreArchive(tar);
  ASSERT_TRUE(archive.opened);
  // "p3.png" is tiny but is lost as well: passing the cap ends the reading instead of skipping one
  // member.
  EXPECT_EQ(Numbers(archive), std::vector<int>{1});
  ASSERT_EQ(archive.warnings.size(), 1u);
  EXPECT_NE(archive.warnings[0].find("p2.png"), std::string::npos) << archive.warnings[0];
}

TEST(ScoreArchiveTest, CapsOnOnePageAndOnAllPagesTogether) {
  const std::vector<std::uint8_t> page(1000, 7);
  const auto tar = MakeTar({{"p1.png", page}, {"p2.png", page}, {"p3.png", page}});
  // The first limit is for one page, the second for all pages together, and both are inclusive:
  // 1000 bytes pass a page cap of 1000, and three such pages pass a total of 3000. With a total of
  // 2999 the third page would bring the sum to 3000, so only two are kept.
  const struct {
    const char* what;
    ScoreLimits limits;
    std::vector<int> pages;
  } cases[] = {{"no cap reached", {1000, 3000}, {1, 2, 3}},
               {"a page over the page cap", {999, 1u << 20}, {}},
               {"the third page passes the total", {1000, 2999}, {1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto archive = ReadScoreArchive(tar, c.limits);
    EXPECT_EQ(Numbers(archive), c.pages);
    // Reading ends at the first cap passed, so even the case in which all three pages are too
    // large gives one warning, not three.
    EXPECT_EQ(archive.warnings.size(), c.pages.size() == 3 ? 0u : 1u);
  }
}

TEST(ScoreArchiveTest, BrokenArchivesKeepThePagesReadSoFarOrOpenNothing) {
  const std::vector<std::uint8_t> page(5000, 1);
  // Each member is a 512-byte header followed by its data padded to whole blocks, so 5000 bytes
  // take up 5120. The cut at 512 + 5120 + 512 + 1000 = 7144 bytes leaves the first page whole and
  // the second with 1000 of its 5000 bytes.
  auto tar = MakeTar({{"p1.png", page}, {"p2.png", page}});
  // Cut inside the second member's data.
  tar.resize(512 + 5120 + 512 + 1000);
  auto archive = ReadScoreArchive(tar);
  // An archive that breaks partway still counts as opened; `opened` is false only when no archive
  // could be recognised, as with the plain words and the empty input below.
  EXPECT_TRUE(archive.opened);
  EXPECT_EQ(Numbers(archive), std::vector<int>{1});
  EXPECT_EQ(archive.warnings.size(), 1u);

  archive = ReadScoreArchive(Bytes("this is not an archive at all, just words"));
  EXPECT_FALSE(archive.opened);
  ASSERT_EQ(archive.warnings.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a test for the prefix; the text
  // after it comes from further down and is not fixed here.
  EXPECT_EQ(archive.warnings[0].rfind("Failed to open in-memory archive:", 0), 0u) << archive.warnings[0];
  EXPECT_FALSE(ReadScoreArchive({}).opened);
}

// The real view over a small show folder, without a player.
class ScoreViewTest : public ::testing::Test {
 protected:
  ScoreViewTest() {
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&m_engine, QUrl(QString::fromLatin1(kScoreViewUrl)));
    m_item.reset(qobject_cast<QQuickItem*>(component.create()));
    // A constructor cannot use the ASSERT macros, which return from the function, so a view that
    // fails to load is recorded here with the QML error text and the test body still runs.
    EXPECT_NE(m_item, nullptr) << component.errorString().toStdString();
  }

  // Every controller made here drives the same view, engine and show folder. A test may therefore
  // hold two at once, and the later loadScore sets what the view shows.
  std::unique_ptr<ScoreViewController> Controller(std::shared_ptr<Interface> player = nullptr) {
    return std::make_unique<ScoreViewController>(m_item.get(), std::move(player), m_show.str(), &m_engine);
  }
  // Finds the text by its objectName on every call. A missing item gives an empty string, which
  // fails the comparison in the test instead of crashing it.
  QString PageText() const {
    auto* text = m_item->findChild<QObject*>("scorePageText");
    return text != nullptr ? text->property("text").toString() : QString();
  }

  // Members are destroyed in reverse order: the view goes before the engine that created it, and
  // the folder goes last. Controllers are locals of the tests, so they are gone before any of
  // these.
  test::TempDir m_show;
  QQmlEngine m_engine;
  std::unique_ptr<QQuickItem> m_item;
};

TEST_F(ScoreViewTest, NoScoreFileGivesAnEmptyListAndADamagedOneNoList) {
  auto controller = Controller();
  controller->loadScore();
  EXPECT_TRUE(controller->imageList().isEmpty());
  // A missing score still sets the property, to an empty list. That is how the view's state
  // differs from a damaged score, where the property stays invalid.
  EXPECT_TRUE(m_item->property("imageListModel").isValid());
  EXPECT_EQ(PageText(), "No Score");

  // Ten bytes: shorter than the 16 that are skipped. The show goes on without a score.
  WriteFile(m_show.path() / "show.score", Bytes("0123456789"));
  auto damaged = Controller();
  // The load above left a valid empty list in the property; without clearing it, the check after
  // the second load would be looking at the old value.
  m_item->setProperty("imageListModel", QVariant());
  EXPECT_NO_THROW(damaged->loadScore());
  EXPECT_FALSE(m_item->property("imageListModel").isValid());
  EXPECT_EQ(PageText(), "No Score");
  EXPECT_EQ(damaged->warnings().size(), 1u);
}

TEST_F(ScoreViewTest, PagesReachTheViewAsImagesDecodedOnDemand) {
  WriteFile(m_show.path() / "show.score", MakeTar({{"p2.png", MakePng(200, 280, 2)},
                                                   {"p1.png", MakePng(100, 140, 1)},
                                                   {"p3.png", Bytes("not a png")}}));
  auto controller = Controller();
  controller->loadScore();
  // The third member is not a PNG but is listed all the same, because pages are decoded only when
  // they are asked for. It fails below, as a null image from the provider.
  ASSERT_EQ(controller->imageList().size(), 3);
  EXPECT_TRUE(controller->imageList()[0].startsWith("image://qarnscore/"));
  EXPECT_EQ(PageText(), "Page 1 of 3");

  auto* provider = ScoreImageProvider::ForEngine(&m_engine);
  // The QML engine strips the scheme and the provider's name before it calls requestImage, so a
  // direct call has to strip them as well.
  const auto id = [&](int i) { return controller->imageList()[i].mid(QStringLiteral("image://qarnscore/").size()); };
  QSize size;
  EXPECT_EQ(provider->requestImage(id(0), &size, {}).size(), QSize(100, 140));
  EXPECT_EQ(provider->requestImage(id(1), &size, {}).size(), QSize(200, 280));
  EXPECT_TRUE(provider->requestImage(id(2), &size, {}).isNull());
  // Down to the size the view asks for, keeping the page's shape; never up.
  const QImage small = provider->requestImage(id(1), &size, QSize(100, 100));
  // The height is the tighter side: 100 / 280 of the width 200 is 71.4, which gives 71 by 100. The
  // size reported through the pointer is that of the scaled image, not of the original.
  EXPECT_EQ(small.size(), QSize(71, 100));
  EXPECT_EQ(size, QSize(71, 100));
  EXPECT_EQ(provider->requestImage(id(0), &size, QSize(400, 400)).size(), QSize(100, 140));
  // An id that belongs to no loaded score gives a null image, not an error.
  EXPECT_TRUE(provider->requestImage(QStringLiteral("999/0"), &size, {}).isNull());

  // The view shows the first page (from its loader thread).
  auto* left = m_item->findChild<QObject*>("scoreLeftPage");
  ASSERT_NE(left, nullptr);
  // Status 1 is Image.Ready. The implicit size is compared too, so that the right page, 100 by
  // 140, has to be shown and not just any image.
  ASSERT_TRUE(Spin([&] {
    auto* shown = left->property("shown").value<QObject*>();
    return shown != nullptr && shown->property("status").toInt() == 1 &&
           shown->property("implicitWidth").toInt() == 100 && shown->property("implicitHeight").toInt() == 140;
  }));

  // A page of a show that went is never served again.
  const QString first = id(0);
  // Destroying the controller withdraws its pages from the provider, which lives on with the
  // engine. The id had to be copied beforehand, since the `id` lambda reads the controller.
  controller.reset();
  EXPECT_TRUE(provider->requestImage(first, &size, {}).isNull());
}

TEST_F(ScoreViewTest, TheViewsButtonsTurnPagesInOneAndTwoPageMode) {
  std::vector<TarMember> pages;
  for (int i = 1; i <= 5; ++i) {
    pages.push_back({"p" + std::to_string(i) + ".png", MakePng(40, 56, i)});
  }
  WriteFile(m_show.path() / "show.score", MakeTar(pages));
  auto controller = Controller();
  controller->loadScore();
  // pageChanged is declared in QML and has no C++ member pointer, so the spy has to name it by its
  // signature as a string.
  QSignalSpy turned(m_item.get(), SIGNAL(pageChanged(int)));
  // Emits the button's clicked signal directly, so no window or mouse position is needed. The
  // ASSERT inside leaves only this lambda, not the test.
  const auto press = [&](const char* name) {
    QObject* button = m_item->findChild<QObject*>(name);
    ASSERT_NE(button, nullptr) << name;
    QMetaObject::invokeMethod(button, "clicked");
  };
  const auto index = [&] { return m_item->property("currentIndex").toInt(); };

  press("scoreNextButton");
  press("scoreNextButton");
  // Opens at index 0 and moves one page a press in single-page mode. The three presses back go 1,
  // 0 and 0 again, as the index stops at the first page.
  EXPECT_EQ(index(), 2);
  EXPECT_EQ(PageText(), "Page 3 of 5");
  press("scorePreviousButton");
  press("scorePreviousButton");
  press("scorePreviousButton");
  EXPECT_EQ(index(), 0);
  // Every press reports its page, also one that did not move.
  ASSERT_EQ(turned.size(), 5);
  // The signal carries page numbers, which start at 1, while currentIndex starts at 0: the first
  // press moves to index 1 and reports 2.
  EXPECT_EQ(turned[0][0].toInt(), 2);
  EXPECT_EQ(turned[4][0].toInt(), 1);
  // Two pages: at index 0 the left side is empty and the right shows the first page.
  press("scoreTwoUpButton");
  EXPECT_EQ(m_item->property("currentImage1").toString(), "");
  EXPECT_EQ(m_item->property("currentImage2").toString(), controller->imageList()[0]);
  press("scoreNextButton");
  // With two pages the index moves by two and names the right-hand page: index 2 shows indexes 1
  // and 2, that is pages 2 and 3. The next press reaches 4, the last page, and the one after it
  // stays there.
  EXPECT_EQ(index(), 2);
  EXPECT_EQ(m_item->property("currentImage1").toString(), controller->imageList()[1]);
  EXPECT_EQ(m_item->property("currentImage2").toString(), controller->imageList()[2]);
  press("scoreNextButton");
  press("scoreNextButton");
  EXPECT_EQ(index(), 4);

  // The player's page n shows index n - 1; page 0 shows no page.
  controller->setPage(3);
  EXPECT_EQ(index(), 2);
  controller->setPage(0);
  // Index -1 means that no page is shown, while the list itself stays loaded, so the text still
  // counts five pages.
  EXPECT_EQ(index(), -1);
  EXPECT_EQ(PageText(), "Page 0 of 5");
}

TEST_F(ScoreViewTest, AnEncipheredScoreIsReadWithTheShowsKey) {
  const auto record = qarn_sec::ContentKeyRecord::CreateRandom();
  // The key file has to be in place before the score is loaded, and its path is derived from the
  // same show folder string that the controller gets.
  qarn_sec::WriteKeyFile(qarn_sec::KeyPathForShow(m_show.str()), record);
  const auto tar = MakeTar({{"p1.png", MakePng(30, 40, 1)}, {"p2.png", MakePng(30, 40, 2)}});
  // Built from iterators, because tar data is full of zero bytes and a C string would end at the
  // first one.
  std::istringstream in(std::string(tar.begin(), tar.end()));
  const auto stored = qarn_sec::generic_encrypt(in, static_cast<std::int64_t>(tar.size()), record.GetKey(),
                                                qarn_sec::GenerateRandomVector(16));
  WriteFile(m_show.path() / "show.score", stored);
  auto controller = Controller();
  controller->loadScore();
  EXPECT_EQ(controller->imageList().size(), 2);
  EXPECT_TRUE(controller->warnings().empty());
}

// Page turns on the demo show: pages 1-4 are song 1, 5-6 song 2, 7-8 song 10, 9 song 10A.
TEST_F(ScoreViewTest, TurningToAPageSeeksInTheSongOrLoadsThePagesSong) {
  // Works on a copy in the temporary folder, so that nothing the player or the controller writes
  // can reach the demo show itself.
  std::filesystem::copy(QARN_DEMO_SHOW, m_show.path() / "show", std::filesystem::copy_options::recursive);
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  VeloraPlayerFactory factory;
  std::shared_ptr<Interface> player =
      factory.createInterface(QString::fromStdString((m_show.path() / "show").string()), nullptr);
  ASSERT_NE(player, nullptr);
  auto controller = std::make_unique<ScoreViewController>(m_item.get(), player, (m_show.path() / "show").string(),
                                                          &m_engine);
  controller->loadScore();
  ASSERT_EQ(controller->imageList().size(), 9) << "the demo's score";

  // Starts in song 1 so that turning to page 5, which is in song 2, has to load another song.
  player->LoadSong("1");
  // LookupPage gives the song number and the tick at which the page begins; these are the
  // positions the player must reach below.
  const auto page5 = player->LookupPage(5);
  const auto page6 = player->LookupPage(6);
  ASSERT_EQ(page5.first, "2");
  // Emits the view's signal as a page turn would. The player is checked right afterwards without
  // spinning the event loop, so the turn has to take effect within this call.
  QMetaObject::invokeMethod(m_item.get(), "pageChanged", Q_ARG(int, 5));
  EXPECT_EQ(player->GetCurrentSongNumber(), "2");
  EXPECT_EQ(player->GetTickIndex(), page5.second);
  // Page 6 is in the song already loaded, so only the tick changes.
  QMetaObject::invokeMethod(m_item.get(), "pageChanged", Q_ARG(int, 6));
  EXPECT_EQ(player->GetCurrentSongNumber(), "2");
  EXPECT_EQ(player->GetTickIndex(), page6.second);
  // A page the show does not have, and page 0, change nothing.
  QMetaObject::invokeMethod(m_item.get(), "pageChanged", Q_ARG(int, 99));
  QMetaObject::invokeMethod(m_item.get(), "pageChanged", Q_ARG(int, -1));
  EXPECT_EQ(player->GetCurrentSongNumber(), "2");
  EXPECT_EQ(player->GetTickIndex(), page6.second);
  // The controller holds the player too, so it is released before the player is shut down.
  controller.reset();
  player->Shutdown();
}

// [GIVEN] a show without a score [THEN] the view says "No Score" and offers nothing to
// turn or zoom; a score with pages turns them on again.
TEST_F(ScoreViewTest, AShowWithoutAScoreSaysNoScoreAndTurnsNothing) {
  const char* controls[] = {"scorePreviousButton", "scoreNextButton", "scoreTwoUpButton", "scoreZoomSlider"};
  // Returns a value, so it cannot use ASSERT; a missing control is reported and then counts as
  // disabled.
  const auto enabled = [&](const char* name) {
    QObject* control = m_item->findChild<QObject*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control != nullptr && control->property("enabled").toBool();
  };
  auto controller = Controller();
  controller->loadScore();
  EXPECT_EQ(PageText(), "No Score");
  EXPECT_TRUE(controller->warnings().empty()) << "no score is no fault";
  for (const char* name : controls) {
    EXPECT_FALSE(enabled(name)) << name;
  }
  QSignalSpy turned(m_item.get(), SIGNAL(pageChanged(int)));
  // Calls the view's own function, past the disabled button: nextPage itself must do nothing when
  // there are no pages, and must not report a turn.
  QMetaObject::invokeMethod(m_item.get(), "nextPage");
  EXPECT_EQ(turned.size(), 0);

  WriteFile(m_show.path() / "show.score", MakeTar({{"p1.png", MakePng(40, 56, 1)}}));
  auto scored = Controller();
  scored->loadScore();
  EXPECT_EQ(PageText(), "Page 1 of 1");
  // A single page is enough to enable all four controls, even though there is nowhere to turn to.
  for (const char* name : controls) {
    EXPECT_TRUE(enabled(name)) << name;
  }
}

// Every way a score cannot be read, whole or in part, is one line that begins as the
// documentation says; a score that cannot be read at all leaves the view at "No Score".
TEST_F(ScoreViewTest, EveryWayAScoreCannotBeReadIsOneLineInTheDocumentedWording) {
  std::vector<TarMember> members;
  for (int i = 1; i <= 3; ++i) {
    members.push_back({"p" + std::to_string(i) + ".png", MakePng(40, 56, i)});
  }
  const std::vector<std::uint8_t> tar = MakeTar(members);
  // Rounds up to whole 512-byte tar blocks: 700 becomes 1024, and 512 stays 512.
  const auto padded = [](size_t n) { return (n + 511) / 512 * 512; };
  // Offset of the second member's header: the first header block plus the first page's padded
  // data. The third is found from it in the same way.
  const size_t second = 512 + padded(members[0].bytes.size());
  const size_t third = second + 512 + padded(members[1].bytes.size());
  // Changes one bit in a copy, so each case starts from the whole archive.
  const auto flipped = [&](size_t at) {
    std::vector<std::uint8_t> bytes = tar;
    bytes[at] ^= 0x20;
    return bytes;
  };
  std::vector<std::uint8_t> noise(4096);
  std::uint32_t seed = 7;
  for (auto& byte : noise) {
    // A fixed seed and a simple generator give the same noise on every run. The top eight bits are
    // used because the low bits of such a generator repeat after short cycles.
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  // KeyedBytes also puts a key file beside the show, so the score is read as an enciphered one;
  // the last three kinds are things at the score's path that are not regular files.
  enum class Kind { Bytes, KeyedBytes, Folder, Pipe, Device };
  // The two flipped bytes show different damage. A tar header has a checksum, so a changed name
  // byte in the second header ends the reading after page 1. Page data has none, so the third page
  // is still listed and the damage shows only in its PNG, giving three pages and a warning.
  const struct Case {
    const char* what;
    Kind kind;
    std::vector<std::uint8_t> bytes;
    int pages;  // -1: no list at all
    const char* reason;
  } cases[] = {
      {"a flipped byte in a member's header", Kind::Bytes, flipped(second + 1), 1, "damaged after page p1.png"},
      {"a flipped byte in a page's image", Kind::Bytes, flipped(third + 512 + 40), 3, "the page p3.png is damaged"},
      {"no pages", Kind::Bytes, MakeTar({{"notes.txt", Bytes("words")}}), 0, "it holds no pages"},
      {"ten bytes", Kind::KeyedBytes, Bytes("0123456789"), -1, "show.score"},
      {"random bytes", Kind::KeyedBytes, noise, -1, "Failed to open in-memory archive: "},
      {"a folder", Kind::Folder, {}, -1, "show.score is a folder, not a file"},
      {"a pipe", Kind::Pipe, {}, -1, "show.score is not a regular file"},
      {"an endless device", Kind::Device, {}, -1, "show.score is not a regular file"},
  };
  const std::filesystem::path score = m_show.path() / "show.score";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case may have left a folder, a pipe or a link here. remove_all handles each of
    // them, and for a link it removes the link, not its target.
    std::filesystem::remove_all(score);
    // A key left by a KeyedBytes case would make the next plain score be read as enciphered.
    // Removing a file that is not there is no error.
    std::filesystem::remove(qarn_sec::KeyPathForShow(m_show.str()));
    switch (c.kind) {
      case Kind::Bytes:
        WriteFile(score, c.bytes);
        break;
      case Kind::KeyedBytes:
        // The bytes were never enciphered with this key, so deciphering cannot turn them into an
        // archive.
        qarn_sec::WriteKeyFile(qarn_sec::KeyPathForShow(m_show.str()), qarn_sec::ContentKeyRecord::CreateRandom());
        WriteFile(score, c.bytes);
        break;
      case Kind::Folder:
        std::filesystem::create_directory(score);
        break;
      case Kind::Pipe:
        // Opening a pipe for reading blocks until someone opens it for writing, and nobody does
        // here. The kind of file has to be checked before it is opened, or the test hangs.
        ASSERT_EQ(::mkfifo(score.c_str(), 0600), 0);
        break;
      case Kind::Device:
        // /dev/zero never reaches its end, so reading the whole file into memory would not finish.
        std::filesystem::create_symlink("/dev/zero", score);
        break;
    }
    // The view is shared by all cases; clearing the list keeps an earlier case's result from
    // deciding the check for an invalid one.
    m_item->setProperty("imageListModel", QVariant());
    auto controller = Controller();
    controller->loadScore();
    ASSERT_EQ(controller->warnings().size(), 1u);
    const std::string& line = controller->warnings()[0];
    EXPECT_EQ(line.rfind("The score cannot be read: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    if (c.pages < 0) {
      EXPECT_FALSE(m_item->property("imageListModel").isValid());
    } else {
      EXPECT_EQ(controller->imageList().size(), c.pages);
    }
    // Zero pages and no list differ in the property but look the same to the user.
    if (c.pages <= 0) {
      EXPECT_EQ(PageText(), "No Score");
    }
  }
  std::filesystem::remove_all(score);
}

// [GIVEN] the score at every zoom from the smallest to the largest, step by step, as a
// drag of the slider gives them [THEN] the content grows about the middle of the view,
// so the page (centred in the content) stays in view, and the slider says what it does.
TEST_F(ScoreViewTest, AZoomKeepsThePageInTheMiddleOfTheView) {
  WriteFile(m_show.path() / "show.score", MakeTar({{"p1.png", MakePng(40, 56, 1)}, {"p2.png", MakePng(40, 56, 2)}}));
  // The view is in no window that would size it, so it needs a size before anything in it can be
  // laid out or measured.
  m_item->setSize(QSizeF(800, 500));
  auto controller = Controller();
  controller->loadScore();
  QObject* flick = m_item->findChild<QObject*>("scoreFlickable");
  QObject* slider = m_item->findChild<QObject*>("scoreZoomSlider");
  ASSERT_NE(flick, nullptr);
  ASSERT_NE(slider, nullptr);
  const auto number = [&](const char* name) { return flick->property(name).toDouble(); };
  const double width = number("width");
  const double height = number("height");
  ASSERT_GT(width, 100);
  ASSERT_GT(height, 100);
  // 41 steps of 0.05 run from 1.0 to 3.0. An error that each step adds to the position would grow
  // with the steps and show up here, where a single jump could hide it.
  for (int step = 0; step <= 40; ++step) {
    const double zoom = 1.0 + step * 0.05;
    SCOPED_TRACE(zoom);
    slider->setProperty("value", zoom);
    EXPECT_NEAR(number("contentWidth"), width * zoom, 0.5);
    // contentX plus half the width is the point of the content under the middle of the view. With
    // a width of 400 and zoom 2 the content is 800 wide, so contentX must be 200: 200 + 200 = 800
    // / 2.
    EXPECT_NEAR(number("contentX") + width / 2, number("contentWidth") / 2, 1.0) << "the page left the middle";
    EXPECT_NEAR(number("contentY") + height / 2, number("contentHeight") / 2, 1.0);
  }
  const auto label = [&] {
    QObject* text = m_item->findChild<QObject*>("scoreZoomLabel");
    return text != nullptr ? text->property("text").toString() : QString("(no label)");
  };
  EXPECT_EQ(label(), "Zoom 300%");
  // Scrolled to the left edge, a zoom out keeps that side; back at 1 all is in view.
  flick->setProperty("contentX", 0.0);
  slider->setProperty("value", 2.0);
  // Zooming from 3 to 2 about the middle would put contentX at width / 3 - width / 2, which is
  // negative, so it has to be held at 0 or an empty strip would show on the left.
  EXPECT_NEAR(number("contentX"), 0.0, 1.0);
  slider->setProperty("value", 1.0);
  // At zoom 1 the content is as large as the view, so 0 is the only offset that shows all of it.
  EXPECT_NEAR(number("contentX"), 0.0, 0.5);
  EXPECT_NEAR(number("contentY"), 0.0, 0.5);
  EXPECT_EQ(label(), "Zoom 100%");
}

// [GIVEN] a show without a score, then one with pages [THEN] "No Score" stands in the
// middle of the empty view, and the page line sits under the controls at the bottom.
TEST_F(ScoreViewTest, NoScoreStandsInTheMiddleOfTheEmptyView) {
  m_item->setSize(QSizeF(800, 500));
  auto empty = Controller();
  empty->loadScore();
  auto* text = m_item->findChild<QQuickItem*>("scorePageText");
  auto* flick = m_item->findChild<QQuickItem*>("scoreFlickable");
  auto* previous = m_item->findChild<QQuickItem*>("scorePreviousButton");
  ASSERT_TRUE(text && flick && previous);
  ASSERT_EQ(text->property("text").toString(), "No Score");
  // The items may have different parents, so their centres are mapped into the root view's
  // coordinates before they are compared.
  const auto middle = [&](QQuickItem* item) {
    return item->mapToItem(m_item.get(), QPointF(item->width() / 2, item->height() / 2));
  };
  EXPECT_NEAR(middle(text).x(), middle(flick).x(), 1.0);
  EXPECT_NEAR(middle(text).y(), middle(flick).y(), 1.0) << "not in the middle of the view";

  WriteFile(m_show.path() / "show.score", MakeTar({{"p1.png", MakePng(40, 56, 1)}}));
  auto score = Controller();
  score->loadScore();
  ASSERT_EQ(text->property("text").toString(), "Page 1 of 1");
  const QPointF top = text->mapToItem(m_item.get(), QPointF(0, 0));
  // The lower edge of the button, as its full height is added; the page line must begin at or
  // below it.
  const QPointF buttons = previous->mapToItem(m_item.get(), QPointF(0, previous->height()));
  EXPECT_GE(top.y(), buttons.y()) << "the page line runs into the controls";
  EXPECT_NEAR(top.y() + text->height(), m_item->height() - 5, 1.0) << "the page line left the bottom";
  EXPECT_NEAR(middle(text).x(), middle(flick).x(), 1.0);
}

// Where a side's shown page is drawn, across the view (x from its left edge, and width).
std::pair<double, double> DrawnPage(QQuickItem* side, QQuickItem* view) {
  auto* image = side->property("shown").value<QQuickItem*>();
  // Until the image is ready (status 1) there is no drawn page. The width of -1 lets callers wait
  // for a width above 0.
  if (image == nullptr || image->property("status").toInt() != 1) {
    return {-1, -1};
  }
  const double painted = image->property("paintedWidth").toDouble();
  const int align = image->property("horizontalAlignment").toInt();
  // The painted picture can be narrower than its item. In an item 400 wide with a picture 360
  // wide, it starts at 0 when aligned left, at 40 when aligned right and at 20 when centred.
  const double offset = align == Qt::AlignLeft ? 0 : align == Qt::AlignRight ? image->width() - painted
                                                                               : (image->width() - painted) / 2;
  return {image->mapToItem(view, QPointF(offset, 0)).x(), painted};
}

// [GIVEN] five pages in double-page view [WHEN] the first page, which has no partner,
// is shown at every zoom up to 300 % [THEN] it stands in the middle of the view, so the
// zoom about the middle keeps it there; a pair meets in the middle.
TEST_F(ScoreViewTest, ALonePageInDoublePageViewStaysInTheMiddleAtEveryZoom) {
  std::vector<TarMember> pages;
  for (int i = 1; i <= 4; ++i) {
    pages.push_back({"p" + std::to_string(i) + ".png", MakePng(400, 560, i)});
  }
  WriteFile(m_show.path() / "show.score", MakeTar(pages));
  m_item->setSize(QSizeF(800, 500));
  auto controller = Controller();
  controller->loadScore();
  auto* flick = m_item->findChild<QQuickItem*>("scoreFlickable");
  auto* left = m_item->findChild<QQuickItem*>("scoreLeftPage");
  auto* right = m_item->findChild<QQuickItem*>("scoreRightPage");
  QObject* slider = m_item->findChild<QObject*>("scoreZoomSlider");
  ASSERT_TRUE(flick && left && right && slider);
  m_item->setProperty("twoUpMode", true);
  const double middle = flick->width() / 2;
  for (const double zoom : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(zoom);
    slider->setProperty("value", zoom);
    // The picture loads in the background, so its position means nothing until it has been
    // painted.
    ASSERT_TRUE(Spin([&] { return DrawnPage(right, flick).second > 0; })) << "the first page is not drawn";
    const auto [x, width] = DrawnPage(right, flick);
    EXPECT_NEAR(x + width / 2, middle, 2.0) << "the first page is drawn from " << x << " to " << x + width;
    // The left side has to be hidden, not just empty: a blank half that kept its place would push
    // the page off the middle.
    EXPECT_FALSE(left->isVisible()) << "an empty left half is laid out";
  }
  // Pages 2 and 3 side by side meet in the middle; the last page stands alone again.
  slider->setProperty("value", 1.0);
  m_item->setProperty("currentIndex", 2);
  ASSERT_TRUE(Spin([&] { return DrawnPage(left, flick).second > 0 && DrawnPage(right, flick).second > 0; }));
  // The left page's right edge and the right page's left edge must both lie on the middle line, so
  // there is no gap between the pair.
  EXPECT_NEAR(DrawnPage(left, flick).first + DrawnPage(left, flick).second, middle, 2.0);
  EXPECT_NEAR(DrawnPage(right, flick).first, middle, 2.0);
  m_item->setProperty("currentIndex", 3);
  // The position is part of the wait, because the left side already shows page 2 and a width above
  // 0 would be true before page 4 has replaced it.
  ASSERT_TRUE(Spin([&] {
    const auto [x, width] = DrawnPage(left, flick);
    return width > 0 && std::abs(x + width / 2 - middle) < 2.0;
  })) << "the last page is not drawn alone in the middle";
  EXPECT_FALSE(right->isVisible());
}

}  // namespace
}  // namespace qarn::qt
