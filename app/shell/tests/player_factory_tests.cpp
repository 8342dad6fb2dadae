/*
 * Checks the Velora player factory and the defaults it inherits: identity strings, feature
 * switches, the version text, the data folder, the mixer controller and the player interface. Each
 * test builds its own factory on the stack, so a changed field never carries over to another test.
 * Tests that reach the data folder first create a ScopedDataHome and expect the folder beneath its
 * directory. The demo show test is compiled only when QARN_HAVE_VELORA2 is defined.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <fstream>

#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"

namespace qarn {
namespace {

// Overrides createInterface alone, so whatever else a test reads from it is PlayerFactory's own
// default.
class BaseFactory : public PlayerFactory {
 public:
  std::unique_ptr<Interface> createInterface(const QString&, std::shared_ptr<PlayerOscCallback>) override {
    return nullptr;
  }
};

TEST(PlayerFactory, VeloraIdentityAndSwitches) {
  qt::VeloraPlayerFactory f;
  EXPECT_EQ(f.displayName, "Vel|ora");
  EXPECT_EQ(f.shortName, "velora");
  EXPECT_EQ(f.versionString(), "2.0.0");
  EXPECT_EQ(f.buildTag(), "20250826 MVP Candidate");
  EXPECT_EQ(f.logoSource, "qrc:/images/vl_app_logo_long.png");
  EXPECT_EQ(f.cornerLogoSource, "qrc:/images/velora");
  EXPECT_TRUE(f.showAlbumArtImage);
  EXPECT_FALSE(f.showAudioManager);
  EXPECT_FALSE(f.showFade);
  EXPECT_TRUE(f.showScore);
  EXPECT_TRUE(f.showMixer);
  EXPECT_FALSE(f.showAudioTail);
  EXPECT_FALSE(f.oscEnabled);
}

TEST(PlayerFactory, BaseDefaultsMakeNoMixerController) {
  BaseFactory f;
  // The flags are joined with ||, so one that is true fails the check, though the failure does not
  // tell which.
  EXPECT_FALSE(f.showAlbumArtImage || f.showAudioManager || f.showFade || f.showScore || f.showMixer);
  EXPECT_TRUE(f.showAudioTail);
  EXPECT_TRUE(f.oscEnabled);
  EXPECT_EQ(f.createMixerController(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(f.versionString(), "0.0.0");
}

TEST(PlayerFactory, VersionStringIsDecimalWithoutPadding) {
  struct Case {
    int major, minor, patch;
    const char* text;
  };
  // Zeros inside a number stay and none are added: 10, 0, 12 gives "10.0.12", not "10.00.12".
  for (const Case& c : {Case{10, 0, 12, "10.0.12"}, Case{2, 0, 0, "2.0.0"}, Case{1, 100, 7, "1.100.7"}}) {
    BaseFactory f;
    f.versionMajor = c.major;
    f.versionMinor = c.minor;
    f.versionPatch = c.patch;
    EXPECT_EQ(f.versionString(), c.text);
  }
}

TEST(PlayerFactory, DataAndSettingsFolderAreOneFolderCreatedOnDemand) {
  test::ScopedDataHome home;
  qt::VeloraPlayerFactory f;
  const std::filesystem::path expected = home.dir().path() / "velora";
  // Without this check, a folder left from before would let the later is_directory check pass even
  // if showDataPath created nothing.
  ASSERT_FALSE(std::filesystem::exists(expected));
  const QString settings = f.showDataPath();
  EXPECT_TRUE(QFileInfo(settings).isAbsolute());
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_EQ(std::filesystem::path(settings.toStdString()), expected);
  EXPECT_EQ(f.showDataPath(), settings);
  EXPECT_EQ(std::filesystem::path(f.dataDirectory()), expected);
}

TEST(PlayerFactory, DataFolderThatCannotBeMadeThrows) {
  test::ScopedDataHome home;
  // A file where the folder should be.
  { std::ofstream((home.dir().path() / "velora").string()) << "x"; }
  qt::VeloraPlayerFactory f;
  // The stream above is a temporary, closed at the end of its statement, so the blocking file is
  // already on disk here.
  EXPECT_THROW(f.dataDirectory(), std::filesystem::filesystem_error);
}

TEST(PlayerFactory, MixerControllerKeepsItsArguments) {
  qt::VeloraPlayerFactory f;
  // Lives on the stack and is declared before the controller, so it outlives it; a controller that
  // owned it would delete an object not made with new.
  QObject item;
  auto controller = f.createMixerController(&item, nullptr, nullptr, nullptr);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->qmlObject(), &item);
  EXPECT_FALSE(controller->ownsObject());
}

}  // namespace
}  // namespace qarn

namespace qarn {
namespace {

TEST(PlayerFactory, InterfaceForAFolderWithoutAShowThrows) {
  test::TempDir empty;
  qt::VeloraPlayerFactory f;
  EXPECT_THROW(f.createInterface(QString::fromStdString(empty.str()), nullptr), std::exception);
}

}  // namespace
}  // namespace qarn

namespace qarn {
namespace {

#ifdef QARN_HAVE_VELORA2
TEST(PlayerFactory, InterfaceOverTheDemoShow) {
  test::ScopedDataHome home;
  // As the program does at start.
  qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
  qt::VeloraPlayerFactory f;
  // A copy: the mix the interface saves beside the show never reaches the next run.
  test::TempDir copy;
  // Without the recursive option, only the files directly in the show folder would be copied, not
  // its subfolders.
  std::filesystem::copy(QARN_DEMO_SHOW, copy.File("show"), std::filesystem::copy_options::recursive);
  std::unique_ptr<Interface> player = f.createInterface(QString::fromStdString(copy.File("show")), nullptr);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetSongNamesBySongNumber().size(), 4u);
  EXPECT_EQ(player->GetSongNamesBySongNumber().begin()->second, "Overture");
  // Runs while the copied show still exists: locals are destroyed in reverse order, the player
  // before the copy and the data home.
  player->Shutdown();
}
#endif

}  // namespace
}  // namespace qarn
