// The main window's effect manager over the demo show, with the demo's effects
// installed (or a broken manifest) in a system data folder of the test's own.
// Offscreen, on the virtual MIDI backend.
#include <QQmlApplicationEngine>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/content/sfx/sfx_instance_list_model.h"
#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/content/sfx/standalone_sfx_tool_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_model.h"
#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/song_log.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;

using test::ScopedSystemData;

class MainEffectsTest : public ::testing::Test {
 protected:
  MainEffectsTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
  }
  ~MainEffectsTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  MusicalMainController* Launch() {
    m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
    return m_launcher->mainController();
  }
  static std::vector<std::string> Listed(SfxManagerToolController& manager) {
    std::vector<std::string> ids;
    audio::SfxInstanceListModel* model = manager.instanceModel();
    for (int row = 0; row < model->rowCount(); ++row) {
      ids.push_back(model->data(model->index(row), audio::SfxInstanceListModel::EventIdRole).toString().toStdString());
    }
    return ids;
  }

  test::ScopedDataHome m_home;
  ScopedSystemData m_system;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

// [GIVEN] the demo show and its installed effects [THEN] the effect manager exists with
// the window, lists the show's instances after the load, opens from the menu, and its
// news of an edit marks the change log unsaved; a second load keeps one of each.
TEST_F(MainEffectsTest, TheEffectManagerListsTheDemoInstancesAndOpensFromTheMenu) {
  fs::copy(QARN_DEMO_EFFECTS, m_system.Effects(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  SfxManagerToolController* manager = controller->effectManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(Listed(*manager), (std::vector<std::string>{"sfx.1", "sfx.2"}));
  EXPECT_EQ(manager->effectList()->rowCount(), 4) << "View All Instances and the three demo effects";
  ASSERT_NE(manager->qmlObject(), nullptr);
  EXPECT_FALSE(manager->qmlObject()->property("visible").toBool());

  emit controller->menu()->sfxManagerClicked();
  EXPECT_TRUE(manager->qmlObject()->property("visible").toBool());

  ASSERT_NE(controller->editModel(), nullptr);
  // A change of the log (song "1"'s attacca state, standing for an instance's), then
  // the manager's word of it: the edit model marks the log unsaved.
  const auto changeTheLog = [] {
    ActiveChangeLogExclusive access;
    CL::SongLog& song = access.Get().GetSongLog("1");
    song.SetState(static_cast<unsigned char>(song.GetState() == 0 ? 1 : 0));
  };
  controller->editModel()->needsSave = false;
  changeTheLog();
  emit manager->soundEffectsUpdated();
  EXPECT_TRUE(controller->editModel()->needsSave);

  controller->loadShow();
  EXPECT_EQ(controller->effectManager(), manager) << "made once, with the window";
  EXPECT_EQ(Listed(*manager), (std::vector<std::string>{"sfx.1", "sfx.2"}));
  ASSERT_NE(controller->editModel(), nullptr);
  EXPECT_FALSE(controller->editModel()->needsSave);
  changeTheLog();
  emit manager->soundEffectsUpdated();
  EXPECT_TRUE(controller->editModel()->needsSave) << "the new show's edit model hears the manager";
}

// [GIVEN] the demo playing on a real clock [WHEN] instances are created, changed and
// deleted in the effect manager meanwhile [THEN] the program lives, the list follows, and
// the change log's refresh pauses the show as every edit does.
TEST_F(MainEffectsTest, InstancesAreEditedWhileTheShowPlays) {
  fs::copy(QARN_DEMO_EFFECTS, m_system.Effects(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr);
  SfxManagerToolController* manager = controller->effectManager();
  controller->Play_();
  auto spin = [](const std::function<bool()>& done) {
    return qarn::test::Eventually([&] {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      return done();
    });
  };
  ASSERT_TRUE(spin([&] { return controller->player()->GetIsPlaying(); }));
  QObject* editor = manager->editor()->qmlObject();
  ASSERT_NE(editor, nullptr);
  for (int round = 0; round < 5; ++round) {
    manager->onAddSoundEffectInstanceClicked("knock");
    editor->setProperty("fadeIn", "0.5");
    QMetaObject::invokeMethod(editor, "accept");
    const std::string created = Listed(*manager).back();
    manager->onEditSoundEffectInstanceClicked(QString::fromStdString(created));
    editor->setProperty("volume", 0.5);
    QMetaObject::invokeMethod(editor, "accept");
    manager->onDeleteSoundEffectInstanceClicked(QString::fromStdString(created));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(Listed(*manager), (std::vector<std::string>{"sfx.1", "sfx.2"}));
  EXPECT_FALSE(controller->player()->GetIsPlaying()) << "an edit reaches the player's log paused";
  EXPECT_FALSE(controller->editModel()->needsSave) << "each instance made was deleted again: the log is the saved one";
  controller->Play_();
  EXPECT_TRUE(spin([&] { return controller->player()->GetIsPlaying(); })) << "the show plays on after the edits";
  controller->Stop_();
}

// [GIVEN] a malformed effect manifest [THEN] the program's window is made and loads the
// show, and the effect manager lists nothing.
TEST_F(MainEffectsTest, ABrokenManifestLeavesTheManagerEmptyAndTheShowLoaded) {
  std::ofstream(m_system.Effects() / "manifest.json") << "{ \"metadata\": { \"count\": ";
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  EXPECT_NE(controller->player(), nullptr);
  ASSERT_NE(controller->effectManager(), nullptr);
  EXPECT_EQ(controller->effectManager()->instanceModel()->rowCount(), 0);
  EXPECT_EQ(controller->effectManager()->effectList()->rowCount(), 0);
  controller->showEffectManager();
  EXPECT_TRUE(controller->effectManager()->qmlObject()->property("visible").toBool());
}

// [GIVEN] a machine without installed effects [THEN] the show starts without an error on
// the status line, and the effect manager says there are none.
TEST_F(MainEffectsTest, WithoutInstalledEffectsNothingIsReportedAndTheManagerSaysSo) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr);
  EXPECT_EQ(controller->statusText().toStdString().find("Error populating"), std::string::npos)
      << controller->statusText().toStdString();
  SfxManagerToolController* manager = controller->effectManager();
  EXPECT_TRUE(manager->manifestError().empty()) << manager->manifestError();
  controller->showEffectManager();
  EXPECT_EQ(manager->qmlObject()->property("effectsNotice").toString(), SfxManagerToolController::kNoEffectsInstalled);
}

// [GIVEN] the effect manager open with an instance it just made [WHEN] the main window's
// Undo and Redo are pressed [THEN] the open manager lists the log as it stands each time.
TEST_F(MainEffectsTest, TheOpenManagerFollowsUndoAndRedoInTheMainWindow) {
  fs::copy(QARN_DEMO_EFFECTS, m_system.Effects(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr);
  SfxManagerToolController* manager = controller->effectManager();
  controller->showEffectManager();
  manager->onAddSoundEffectInstanceClicked("knock");
  QMetaObject::invokeMethod(manager->editor()->qmlObject(), "accept");
  const std::vector<std::string> demo{"sfx.1", "sfx.2"};
  std::vector<std::string> withNew = Listed(*manager);
  ASSERT_EQ(withNew.size(), 3u);
  auto spin = [](const std::function<bool()>& done) {
    return qarn::test::Eventually([&] {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      return done();
    });
  };
  emit controller->menu()->UndoRequested();
  EXPECT_TRUE(spin([&] { return Listed(*manager) == demo; })) << "the undone instance is still listed";
  emit controller->menu()->RedoRequested();
  EXPECT_TRUE(spin([&] { return Listed(*manager) == withNew; })) << "the redone instance is not listed";
}

}  // namespace
}  // namespace qarn::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new qarn::test::StartTestEnvironment);
  return RUN_ALL_TESTS();
}
