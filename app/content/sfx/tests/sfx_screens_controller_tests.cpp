// The instance editor and the effect manager over a one-song show whose change log
// holds effect instances, an installed effect folder of the test's own and an effect
// player controller of the test's own (it loads the files; nothing is played). The
// windows are the shared QML module's, offscreen.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/content/sfx/standalone_sfx_tool_controller.h"
#include "app/content/sfx/tests/sfx_screens_fixture.h"
#include "app/shell/tests/gui_test_environment.h"
#include "core/active_change_log.h"
#include "core/editor.h"
#include "core/notify/callback_dispatcher.h"
#include "kit/format.h"
#include "sfx/change_log_sfx_repository.h"
#include "sfx/sfx_player_controller_impl.h"
#include "testing/qt_message_capture.h"

namespace qarn::qt {
namespace {

using audio::SfxInstanceListModel;
using test::InstalledEffects;
using test::Instance;
using test::ShowWithInstances;
using test::Spin;

std::optional<CL::Sfx> StoredInstance(const std::string& eventId) {
  ActiveChangeLogShared access;
  for (const auto& effect : access.Get().GetSoundEffects()) {
    if (effect->EventId() == eventId) {
      return *effect;
    }
  }
  return std::nullopt;
}

size_t InstanceCount() {
  ActiveChangeLogShared access;
  return access.Get().GetSoundEffects().size();
}

class SfxScreensTest : public ::testing::Test {
 protected:
  SfxScreensTest()
      : m_show({Instance("sfx.1", "bell", "Bell one", 0.0f), Instance("sfx.2", "car"), Instance("sfx.3", "gone")}) {
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  }
  ~SfxScreensTest() override {
    m_manager.reset();
    m_editor.reset();
    qarn::test::GuiTestEnvironment::RunDeferredDeletes();
    m_effects.reset();
  }

  std::unique_ptr<audio::SfxPlayerControllerImpl> Effects() {
    return audio::SfxPlayerControllerImpl::MakeStandalone(std::make_unique<audio::ChangeLogSfxRepository>(),
                                                          m_installed.Folder());
  }
  SfxManagerToolController& Manager() {
    m_effects = Effects();
    m_manager = std::make_unique<SfxManagerToolController>(&m_engine, QUrl(SfxManagerToolController::kWindowUrl),
                                                           nullptr, nullptr, true, m_effects.get());
    return *m_manager;
  }
  StandaloneSFXToolController& Editor() {
    m_editor = std::make_unique<StandaloneSFXToolController>(&m_engine, m_show.face);
    return *m_editor;
  }
  static void Accept(QmlController& controller) { QMetaObject::invokeMethod(controller.qmlObject(), "accept"); }
  static QVariant Prop(QmlController& controller, const char* name) { return controller.qmlObject()->property(name); }
  static void Set(QmlController& controller, const char* name, const QVariant& value) {
    controller.qmlObject()->setProperty(name, value);
  }
  std::vector<std::string> ListedIds() {
    std::vector<std::string> ids;
    SfxInstanceListModel* model = m_manager->instanceModel();
    for (int row = 0; row < model->rowCount(); ++row) {
      ids.push_back(model->data(model->index(row), SfxInstanceListModel::EventIdRole).toString().toStdString());
    }
    return ids;
  }
  bool Ready(const std::string& eventId) {
    SfxInstanceListModel* model = m_manager->instanceModel();
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->data(model->index(row), SfxInstanceListModel::EventIdRole).toString().toStdString() == eventId) {
        return model->data(model->index(row), SfxInstanceListModel::IsReadyRole).toBool();
      }
    }
    return false;
  }

  InstalledEffects m_installed;
  ShowWithInstances m_show;
  QQmlEngine m_engine;
  std::unique_ptr<audio::SfxPlayerControllerImpl> m_effects;
  std::unique_ptr<StandaloneSFXToolController> m_editor;
  std::unique_ptr<SfxManagerToolController> m_manager;
};

// [GIVEN] the instance window [WHEN] the operator types fades and sets the volume and
// loop, then OK [THEN] the stored instance holds the field values, fades in whole
// milliseconds, the gain for the slider position, and the previewed event id.
TEST_F(SfxScreensTest, TheWindowsValuesAreStoredAsTheInstanceFields) {
  StandaloneSFXToolController& editor = Editor();
  ASSERT_NE(editor.qmlObject(), nullptr);
  ASSERT_EQ(editor.soundEffects(), (QVariantList{"car", "door", "bell"}));
  struct Case {
    const char* fadeIn;
    const char* fadeOut;
    double slider;
    bool loop;
    uint16_t fadeInMs, fadeOutMs;
    float gain;
    int repeats;
  };
  const double minimum = StandaloneSFXToolController::kMinimumSliderPosition;
  int created = 0;
  for (const Case& c :
       {Case{"1.5", "65.535", minimum, false, 1500, 65535, 0.0001f, 0}, Case{"0", "0.004", 1.0, true, 0, 4, 1.0f, -1},
        Case{" 1e1 ", "0.25", 0.7866278611, false, 10000, 250, 0.5011872f, 0}}) {
    SCOPED_TRACE(std::string(c.fadeIn) + " / " + c.fadeOut);
    editor.openTool("door");
    const std::string previewed = Prop(editor, "eventId").toString().toStdString();
    EXPECT_EQ(previewed, "sfx." + std::to_string(4 + created)) << "the id the next creation takes";
    EXPECT_FALSE(Prop(editor, "isEdit").toBool());
    EXPECT_EQ(Prop(editor, "effectIdIndex").toInt(), 1);
    EXPECT_EQ(Prop(editor, "name").toString(), "Door") << "the name follows the chosen effect";
    Set(editor, "fadeIn", c.fadeIn);
    Set(editor, "fadeOut", c.fadeOut);
    Set(editor, "volume", c.slider);
    Set(editor, "loop", c.loop);
    QSignalSpy changed(&editor, &StandaloneSFXToolController::soundEffectsChanged);
    Accept(editor);
    ++created;
    ASSERT_EQ(changed.count(), 1);
    const std::optional<CL::Sfx> stored = StoredInstance(previewed);
    ASSERT_TRUE(stored.has_value());
    const CL::SfxProperties& p = stored->sfx_properties();
    EXPECT_EQ(p.effectId(), "door");
    EXPECT_EQ(p.name(), "Door");
    EXPECT_EQ(p.fadeIn(), c.fadeInMs);
    EXPECT_EQ(p.fadeOut(), c.fadeOutMs);
    EXPECT_NEAR(p.volume(), c.gain, c.gain * 1e-4);
    EXPECT_EQ(p.repeats(), c.repeats);
    EXPECT_FLOAT_EQ(p.pan(), 0.5f);
  }
  // A change to the slider's minimum stores silence; the creation above kept 0.0001.
  editor.onEditInstanceRequest("sfx.5");
  ASSERT_TRUE(Prop(editor, "isEdit").toBool());
  EXPECT_EQ(Prop(editor, "fadeOut").toString(), "0.004");
  Set(editor, "volume", minimum);
  Set(editor, "fadeIn", "2");
  QSignalSpy edited(&editor, &StandaloneSFXToolController::soundEffectEdited);
  Accept(editor);
  EXPECT_EQ(edited.count(), 1);
  EXPECT_EQ(StoredInstance("sfx.5")->sfx_properties().volume(), 0.0f);
  EXPECT_EQ(StoredInstance("sfx.5")->sfx_properties().fadeIn(), 2000);
  EXPECT_EQ(StoredInstance("sfx.5")->sfx_properties().name(), "Door") << "an edit keeps the stored name";
  EXPECT_EQ(StoredInstance("sfx.4")->sfx_properties().volume(), 0.0001f);
}

TEST_F(SfxScreensTest, EditingFillsTheWindowAndAGoneInstanceIsNeverWritten) {
  StandaloneSFXToolController& editor = Editor();
  editor.onEditInstanceRequest("sfx.9");
  EXPECT_FALSE(Prop(editor, "visible").toBool()) << "an unknown id opens nothing";

  editor.onEditInstanceRequest("sfx.1");
  EXPECT_TRUE(Prop(editor, "visible").toBool());
  EXPECT_TRUE(Prop(editor, "isEdit").toBool());
  EXPECT_EQ(Prop(editor, "eventId").toString(), "sfx.1");
  EXPECT_EQ(Prop(editor, "name").toString(), "Bell one");
  EXPECT_EQ(Prop(editor, "effectIdIndex").toInt(), 2);
  EXPECT_NEAR(Prop(editor, "volume").toDouble(), StandaloneSFXToolController::kMinimumSliderPosition, 1e-9)
      << "a silent instance puts the slider at its minimum";
  EXPECT_NEAR(Prop(editor, "pan").toDouble(), 50.0, 1e-4);

  // Deleted (from elsewhere) while the window is open: OK must not write anywhere.
  QSignalSpy changed(&editor, &StandaloneSFXToolController::soundEffectsChanged);
  editor.onDeleteInstanceRequest("sfx.1");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(StoredInstance("sfx.1").has_value());
  const size_t before = InstanceCount();
  Accept(editor);
  EXPECT_EQ(InstanceCount(), before);

  editor.onDeleteInstanceRequest("sfx.404");
  EXPECT_EQ(changed.count(), 2) << "an unknown id still announces the list";
  EXPECT_EQ(InstanceCount(), before);
}

// [GIVEN] the manager with the three-effect manifest and a show whose instances name
// bell, car and an effect that is not installed [THEN] it lists by name, filters by
// effect, and leaves the uninstalled one out.
TEST_F(SfxScreensTest, ManagerListsEffectsByNameAndFiltersInstances) {
  SfxManagerToolController& manager = Manager();
  SfxListModel* effects = manager.effectList();
  std::vector<std::string> names;
  for (int row = 0; row < effects->rowCount(); ++row) {
    names.push_back(effects->data(effects->index(row), SfxListModel::DisplayNameRole).toString().toStdString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"View All Instances", "Bell", "Car", "Door"}));
  EXPECT_FALSE(Prop(manager, "visible").toBool());

  QSignalSpy updated(&manager, &SfxManagerToolController::soundEffectsUpdated);
  manager.setInterface(m_show.face);
  EXPECT_EQ(updated.count(), 1);
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{"sfx.1", "sfx.2"}));
  SfxInstanceListModel* model = manager.instanceModel();
  EXPECT_EQ(model->data(model->index(1), Qt::DisplayRole).toString(), "Car") << "no name: the effect's";
  EXPECT_EQ(Prop(manager, "soundEffectInstancesModel").value<QObject*>(), model);

  manager.onSoundEffectSelected(2);  // Car
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{"sfx.2"}));
  manager.refreshInstances();
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{"sfx.2"})) << "the filter survives a refresh";
  manager.onSoundEffectSelected(0);
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{"sfx.1", "sfx.2"}));

  manager.show();
  EXPECT_TRUE(Prop(manager, "visible").toBool());
  // Closing only hides the window; showing it again lists afresh.
  QMetaObject::invokeMethod(manager.qmlObject(), "close");
  ASSERT_NE(manager.qmlObject(), nullptr);
  EXPECT_FALSE(Prop(manager, "visible").toBool());
  m_show.face->GetChangeLogEditor()->AddSoundEffect(Instance("sfx.7", "door"));
  manager.show();
  EXPECT_TRUE(Prop(manager, "visible").toBool());
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{"sfx.1", "sfx.2", "sfx.7"}));
}

// [GIVEN] the manager after the effect player has loaded the show's files [WHEN] an
// instance of a loaded file and one of a file not loaded yet are created [THEN] the
// first is ready at once, the second dimmed until its file is reported.
TEST_F(SfxScreensTest, NewInstancesAreDimmedUntilTheirFileIsReady) {
  SfxManagerToolController& manager = Manager();
  manager.setInterface(m_show.face);
  ASSERT_TRUE(Spin([&] { return Ready("sfx.1") && Ready("sfx.2"); })) << "the reload reports both files";

  // The instance window opens over the manager's, which is showing when its buttons are
  // pressed: a window over a hidden one is not shown.
  manager.show();
  StandaloneSFXToolController* editor = manager.editor();
  ASSERT_NE(editor, nullptr);
  manager.onAddSoundEffectInstanceClicked("bell");
  ASSERT_TRUE(Prop(*editor, "visible").toBool());
  Accept(*editor);
  manager.onAddSoundEffectInstanceClicked("door");
  Accept(*editor);
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{"sfx.1", "sfx.2", "sfx.4", "sfx.5"}));
  EXPECT_TRUE(Ready("sfx.4")) << "a file ready before is ready at once";
  EXPECT_FALSE(Ready("sfx.5"));
  EXPECT_TRUE(Spin([&] { return Ready("sfx.5"); }));
}

// The window's own rules: a preview holds Create, Edit and Delete until it finishes,
// and deleting the selected instance clears the selection.
TEST_F(SfxScreensTest, ManagerWindowButtonsFollowPreviewsAndSelection) {
  SfxManagerToolController& manager = Manager();
  manager.setInterface(m_show.face);
  manager.show();
  QObject* window = manager.qmlObject();
  auto* instances = window->findChild<QObject*>("instanceList");
  ASSERT_NE(instances, nullptr);
  EXPECT_TRUE(window->property("canCreate").toBool());
  EXPECT_FALSE(window->property("canEdit").toBool());
  instances->setProperty("currentIndex", 1);
  EXPECT_EQ(window->property("selectedSfxInstanceEventId").toString(), "sfx.2");
  EXPECT_TRUE(window->property("canEdit").toBool());

  QMetaObject::invokeMethod(window, "togglePreview", Q_ARG(QVariant, "sfx.2"));
  EXPECT_FALSE(window->property("canCreate").toBool());
  EXPECT_FALSE(window->property("canEdit").toBool());
  QMetaObject::invokeMethod(window, "sfxFinished", Q_ARG(QString, "sfx.2"));
  EXPECT_TRUE(window->property("canEdit").toBool());

  QMetaObject::invokeMethod(window, "deleteInstance");
  EXPECT_FALSE(StoredInstance("sfx.2").has_value());
  EXPECT_EQ(window->property("selectedSfxInstanceEventId").toString(), "");
  EXPECT_FALSE(window->property("canEdit").toBool());
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{"sfx.1"}));
}

// A malformed manifest: the manager is made, lists nothing, and a refresh never throws.
TEST_F(SfxScreensTest, ABrokenManifestListsNothingAndNeverThrows) {
  m_effects = Effects();
  m_installed.WriteManifest("{ \"metadata\": { \"count\": ");
  testing::internal::CaptureStderr();
  m_manager = std::make_unique<SfxManagerToolController>(&m_engine, QUrl(SfxManagerToolController::kWindowUrl), nullptr,
                                                         nullptr, true, m_effects.get());
  EXPECT_NO_THROW(m_manager->setInterface(m_show.face));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m_manager->effectList()->rowCount(), 0);
  EXPECT_EQ(m_manager->instanceModel()->rowCount(), 0);
  EXPECT_NE(errors.find("Error populating SFX Vector in SFX Manager Tool Controller: Error parsing sound effects "
                        "manifest."),
            std::string::npos)
      << errors;
  EXPECT_FALSE(Prop(*m_manager, "canCreate").toBool());
}

// [GIVEN] a machine without installed effects, and one whose manifest is damaged
// [THEN] without effects nothing is reported and the window says there are none; a
// damaged manifest is reported and the window says it cannot be read.
TEST_F(SfxScreensTest, NoInstalledEffectsIsNoErrorAndTheWindowSaysSo) {
  const struct {
    const char* what;
    const char* manifest;  // null: none installed
    const char* error;
    const char* notice;
  } cases[] = {
      {"none installed", nullptr, "", SfxManagerToolController::kNoEffectsInstalled},
      {"damaged", "{ \"metadata\": ",
       "Error populating SFX Vector in SFX Manager Tool Controller: Error parsing sound effects manifest.",
       SfxManagerToolController::kEffectsUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The effect player reads the manifest first, as at the program's start.
    m_installed.WriteManifest(test::kThreeEffects);
    m_effects = Effects();
    if (c.manifest == nullptr) {
      m_installed.RemoveManifest();
    } else {
      m_installed.WriteManifest(c.manifest);
    }
    testing::internal::CaptureStderr();
    m_manager = std::make_unique<SfxManagerToolController>(&m_engine, QUrl(SfxManagerToolController::kWindowUrl),
                                                           nullptr, nullptr, true, m_effects.get());
    SfxManagerToolController& manager = *m_manager;
    manager.setInterface(m_show.face);
    manager.show();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(manager.manifestError(), c.error);
    EXPECT_EQ(errors.find("Cannot open the manifest file"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Error populating") == std::string::npos, c.manifest == nullptr) << errors;
    QObject* notice = manager.qmlObject()->findChild<QObject*>("effectsNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->property("visible").toBool());
    EXPECT_EQ(notice->property("text").toString(), c.notice);
    EXPECT_FALSE(Prop(manager, "canCreate").toBool());
    EXPECT_EQ(manager.instanceModel()->rowCount(), 0);
    m_manager.reset();
  }
}

// [GIVEN] the manager open with a newly made instance selected and previewing [WHEN] the
// main window undoes, redoes, and another log becomes active [THEN] the open window lists
// the log as it stands each time: the undone instance goes with its selection and its
// preview, and the buttons follow.
TEST_F(SfxScreensTest, AnOpenManagerFollowsEveryChangeOfTheChangeLog) {
  SfxManagerToolController& manager = Manager();
  manager.setInterface(m_show.face);
  manager.show();
  QObject* window = manager.qmlObject();
  manager.onAddSoundEffectInstanceClicked("door");
  Accept(*manager.editor());
  ASSERT_EQ(ListedIds(), (std::vector<std::string>{"sfx.1", "sfx.2", "sfx.4"}));
  window->findChild<QObject*>("instanceList")->setProperty("currentIndex", 2);
  ASSERT_EQ(window->property("selectedSfxInstanceEventId").toString(), "sfx.4");
  window->setProperty("playing", QStringList{"sfx.4"});
  ASSERT_FALSE(window->property("canCreate").toBool());

  // What the main window's edit controller announces after every change.
  const auto announce = [](bool needsSave) {
    notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsSave, needsSave);
  };
  CL::Editor* editor = m_show.face->GetChangeLogEditor();
  editor->Undo();
  announce(true);
  ASSERT_TRUE(Spin([&] { return ListedIds().size() == 2; })) << "the undone instance is still listed";
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{"sfx.1", "sfx.2"}));
  EXPECT_EQ(window->property("selectedSfxInstanceEventId").toString(), "");
  EXPECT_EQ(window->findChild<QObject*>("instanceList")->property("currentIndex").toInt(), -1);
  EXPECT_FALSE(window->property("anyPlaying").toBool()) << "the preview of an undone instance is over";
  EXPECT_TRUE(window->property("canCreate").toBool());
  EXPECT_FALSE(window->property("canEdit").toBool());

  // A selection that survives the change stays on its instance.
  window->findChild<QObject*>("instanceList")->setProperty("currentIndex", 1);
  editor->Redo();
  announce(true);
  ASSERT_TRUE(Spin([&] { return ListedIds().size() == 3; })) << "the redone instance is not listed";
  EXPECT_EQ(window->property("selectedSfxInstanceEventId").toString(), "sfx.2");
  EXPECT_EQ(window->findChild<QObject*>("instanceList")->property("currentIndex").toInt(), 1);
  EXPECT_TRUE(window->property("canEdit").toBool());

  // Another log: only its instances.
  auto other = std::make_shared<CL::ChangeLog>();
  other->AddSoundEffect(Instance("sfx.8", "car"));
  SetActiveChangeLog(other);
  announce(false);
  ASSERT_TRUE(Spin([&] { return ListedIds() == std::vector<std::string>{"sfx.8"}; }));
  EXPECT_EQ(window->property("selectedSfxInstanceEventId").toString(), "");
  EXPECT_FALSE(window->property("canEdit").toBool());
}

// A preview that cannot start (no player for the id) is not counted as playing, so the
// buttons are the same after the same click every time; a deletion says how to undo it.
TEST_F(SfxScreensTest, ButtonsFollowTheSelectionAndADeletionSaysHowToUndoIt) {
  SfxManagerToolController& manager = Manager();
  manager.setInterface(m_show.face);
  manager.show();
  QObject* window = manager.qmlObject();
  for (int round = 0; round < 3; ++round) {
    QMetaObject::invokeMethod(window, "togglePreview", Q_ARG(QVariant, "sfx.99"));
    EXPECT_FALSE(window->property("anyPlaying").toBool()) << "round " << round;
    EXPECT_TRUE(window->property("canCreate").toBool()) << "round " << round;
  }

  window->findChild<QObject*>("instanceList")->setProperty("currentIndex", 1);
  QMetaObject::invokeMethod(window, "deleteInstance");
  EXPECT_EQ(ListedIds(), (std::vector<std::string>{"sfx.1"}));
  QObject* notice = window->findChild<QObject*>("deleteNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->property("visible").toBool());
  EXPECT_EQ(notice->property("text").toString(), "sfx.2 Car deleted. Undo in the main window brings it back.");
  m_show.face->GetChangeLogEditor()->Undo();
  const bool yes = true;
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsSave, yes);
  ASSERT_TRUE(Spin([&] { return ListedIds().size() == 2; }));
  EXPECT_FALSE(notice->property("visible").toBool()) << "the instance is back";
}

// [GIVEN] the manager over instances never previewed [WHEN] one is edited and another
// deleted, and a previewing one is undone away [THEN] the console hears of no stop that
// was not asked for and no remote command that never came.
TEST_F(SfxScreensTest, EditingAndDeletingTellTheConsoleNothingOfRemoteCommands) {
  SfxManagerToolController& manager = Manager();
  manager.setInterface(m_show.face);
  manager.show();
  QObject* window = manager.qmlObject();
  QObject* instances = window->findChild<QObject*>("instanceList");
  ASSERT_NE(instances, nullptr);
  qarn::test::QtMessageCapture console;
  instances->setProperty("currentIndex", 0);
  QMetaObject::invokeMethod(window, "editInstance");
  QMetaObject::invokeMethod(manager.editor()->qmlObject(), "cancel");
  instances->setProperty("currentIndex", 1);
  QMetaObject::invokeMethod(window, "deleteInstance");
  ASSERT_FALSE(StoredInstance("sfx.2").has_value());
  EXPECT_TRUE(console.Matching("OSC").isEmpty()) << console.Matching("OSC").toStdString();
  EXPECT_TRUE(console.Matching("stop").isEmpty()) << console.Matching("stop").toStdString();

  // A preview whose instance is undone away is stopped; the console names no caller.
  manager.onAddSoundEffectInstanceClicked("door");
  Accept(*manager.editor());
  window->setProperty("playing", QStringList{"sfx.4"});
  m_show.face->GetChangeLogEditor()->Undo();
  notify::callbackDispatcher.Notify(notify::names::editModelChangeLogNeedsSave, true);
  ASSERT_TRUE(Spin([&] { return !window->property("anyPlaying").toBool(); }));
  EXPECT_TRUE(console.Matching("OSC").isEmpty()) << console.Matching("OSC").toStdString();
}

// [GIVEN] the instance window, for a new instance and for an existing one [WHEN] OK
// with an empty name or a fade that is no number of seconds the field holds [THEN]
// nothing is stored or announced, the window stays open with the typed text and says
// why; once mended, OK stores what was typed and the reason goes.
TEST_F(SfxScreensTest, TheWindowRefusesValuesThatWereNotTypedAndSaysWhy) {
  StandaloneSFXToolController& editor = Editor();
  QObject* window = editor.qmlObject();
  QObject* fadeIn = window->findChild<QObject*>("fadeInInput");
  QObject* fadeOut = window->findChild<QObject*>("fadeOutInput");
  ASSERT_NE(fadeIn, nullptr);
  ASSERT_NE(fadeOut, nullptr);
  const struct {
    const char* name;
    const char* fadeIn;
    const char* fadeOut;
    const char* reason;
  } cases[] = {
      {"Door", "1", "-5", StandaloneSFXToolController::kBadFadeOut},
      {"Door", "", "0", StandaloneSFXToolController::kBadFadeIn},
      {"Door", "0", "  ", StandaloneSFXToolController::kBadFadeOut},
      {"Door", "abc", "0", StandaloneSFXToolController::kBadFadeIn},
      {"Door", "-0.0001", "0", StandaloneSFXToolController::kBadFadeIn},
      {"Door", "70", "0", StandaloneSFXToolController::kBadFadeIn},
      {"Door", "0", "1e400", StandaloneSFXToolController::kBadFadeOut},
      // Finer than the millisecond the field holds: never rounded unseen.
      {"Door", "1.23456", "0", StandaloneSFXToolController::kBadFadeIn},
      {"Door", "0", "0.0004", StandaloneSFXToolController::kBadFadeOut},
      {"", "0", "0", StandaloneSFXToolController::kNoName},
      {"   ", "0", "0", StandaloneSFXToolController::kNoName},
  };
  QSignalSpy changed(&editor, &StandaloneSFXToolController::soundEffectsChanged);
  for (const bool edit : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(edit ? "edit" : "create") + " '" + c.name + "' '" + c.fadeIn + "' '" + c.fadeOut + "'");
      if (edit) {
        editor.onEditInstanceRequest("sfx.2");
      } else {
        editor.openTool("door");
      }
      ASSERT_TRUE(Prop(editor, "visible").toBool());
      EXPECT_EQ(Prop(editor, "refusal").toString(), "") << "a fresh window says nothing";
      const size_t before = InstanceCount();
      Set(editor, "name", c.name);
      fadeIn->setProperty("text", c.fadeIn);
      fadeOut->setProperty("text", c.fadeOut);
      // Leaving a field takes nothing away from what was typed.
      QMetaObject::invokeMethod(fadeOut, "editingFinished");
      Accept(editor);
      EXPECT_EQ(Prop(editor, "refusal").toString(), c.reason);
      EXPECT_TRUE(Prop(editor, "visible").toBool()) << "the window closed on a refusal";
      EXPECT_EQ(fadeIn->property("text").toString(), c.fadeIn);
      EXPECT_EQ(fadeOut->property("text").toString(), c.fadeOut);
      EXPECT_EQ(InstanceCount(), before);
      EXPECT_EQ(changed.count(), 0) << "a refused OK was announced";
      const CL::SfxProperties stored = StoredInstance("sfx.2")->sfx_properties();
      EXPECT_EQ(stored.name(), "");
      EXPECT_EQ(stored.fadeIn(), 0);
      EXPECT_EQ(stored.fadeOut(), 0);
      QMetaObject::invokeMethod(window, "cancel");
      EXPECT_FALSE(Prop(editor, "visible").toBool());
    }
  }
  // Mended in the open window: OK stores it and closes.
  editor.onEditInstanceRequest("sfx.2");
  Set(editor, "name", "Car horn");
  fadeOut->setProperty("text", "-5");
  Accept(editor);
  ASSERT_EQ(Prop(editor, "refusal").toString(), StandaloneSFXToolController::kBadFadeOut);
  fadeOut->setProperty("text", "5");
  Accept(editor);
  EXPECT_EQ(Prop(editor, "refusal").toString(), "");
  EXPECT_FALSE(Prop(editor, "visible").toBool());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(StoredInstance("sfx.2")->sfx_properties().name(), "Car horn");
  EXPECT_EQ(StoredInstance("sfx.2")->sfx_properties().fadeOut(), 5000);

  // The controller refuses the same for any caller, not only for the window's text.
  const size_t before = InstanceCount();
  editor.onCreationRequest("Door", "", 0, "door", 1, 1.0, 50, 0, 0, -5000, 0);
  editor.onCreationRequest("Door", "", 0, "door", 1, 1.0, 50, 0, 70000, 0, 0);
  editor.onCreationRequest("", "", 0, "door", 1, 1.0, 50, 0, 0, 0, 0);
  EXPECT_EQ(InstanceCount(), before);
  EXPECT_EQ(changed.count(), 1);
}

// [GIVEN] the instance window editing an instance with a fade-in of 1.5 s [WHEN] the
// operator types into the fade fields and leaves them, or cancels [THEN] the fields keep
// what was typed until Cancel puts the stored values back, and the fields show their
// range and the sliders their values.
TEST_F(SfxScreensTest, TheFadeFieldsKeepWhatWasTypedUntilCancel) {
  StandaloneSFXToolController& editor = Editor();
  editor.openTool("door");
  editor.qmlObject()->findChild<QObject*>("fadeInInput")->setProperty("text", "1.5");
  Accept(editor);
  editor.onEditInstanceRequest("sfx.4");
  QObject* window = editor.qmlObject();
  QObject* fadeIn = window->findChild<QObject*>("fadeInInput");
  QObject* fadeOut = window->findChild<QObject*>("fadeOutInput");
  ASSERT_NE(fadeIn, nullptr);
  ASSERT_EQ(fadeIn->property("text").toString(), "1.5");
  for (const char* typed : {"abc-5.5e9", "", "99999", "-3", " 2.25 "}) {
    SCOPED_TRACE(typed);
    fadeIn->setProperty("text", typed);
    QMetaObject::invokeMethod(fadeIn, "editingFinished");
    EXPECT_EQ(fadeIn->property("text").toString(), typed);
  }

  // Reopened: the stored values, not what was left typed.
  fadeOut->setProperty("text", "12");
  QMetaObject::invokeMethod(window, "cancel");
  editor.onEditInstanceRequest("sfx.4");
  EXPECT_EQ(fadeIn->property("text").toString(), "1.5");
  EXPECT_EQ(fadeOut->property("text").toString(), "0");
  // A new instance opens at no fade, after one with a fade was made.
  QMetaObject::invokeMethod(window, "cancel");
  editor.openTool("door");
  EXPECT_EQ(fadeIn->property("text").toString(), "0");

  const auto text = [&](const char* name) {
    QObject* child = window->findChild<QObject*>(name);
    return child != nullptr ? child->property("text").toString().toStdString() : std::string("(missing)");
  };
  EXPECT_EQ(text("fadeInRange"), "0 to 65.535");
  EXPECT_EQ(text("fadeOutRange"), "0 to 65.535");
  Set(editor, "volume", 0.7866278611);
  Set(editor, "pan", 25);
  EXPECT_EQ(text("volumeValue"), "-6.0 dB");
  EXPECT_EQ(text("panValue"), "25");
}

// The text typed into a slider's value popup of the instance window, as OK in the popup
// takes it; what the popup says of it ("" when it took it).
std::string TypeIntoPopup(QObject* window, const char* sliderName, const char* typed) {
  QObject* slider = window->findChild<QObject*>(sliderName);
  if (slider == nullptr)
    return "(no slider)";
  auto* popup = slider->property("valuePopup").value<QObject*>();
  popup->setProperty("visible", true);
  if (!QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 10000))
    return "(the popup did not open)";
  QObject* field = slider->findChild<QObject*>("valueField");
  field->setProperty("text", QString::fromUtf8(typed));
  QVariant taken;
  QMetaObject::invokeMethod(slider, "applyTypedValue", Q_RETURN_ARG(QVariant, taken));
  const std::string refusal = popup->property("refusal").toString().toStdString();
  if (taken.toBool() != refusal.empty() || popup->property("visible").toBool() != !refusal.empty())
    return "(the popup took the text and refused it, or closed on a refusal)";
  popup->setProperty("visible", false);
  return refusal;
}

// [GIVEN] the instance window editing an instance [WHEN] a volume or pan is typed into
// its slider's value popup [THEN] a value the window can hold is taken as typed and
// stored so; any other is refused in the popup with the reason, the slider unmoved.
TEST_F(SfxScreensTest, AVolumeOrPanTypedIsTakenAsTypedOrRefusedWithTheReason) {
  StandaloneSFXToolController& editor = Editor();
  QObject* window = editor.qmlObject();
  const char* badPan = "The Pan must be a whole number from 0 to 100.";
  const char* badVolume = "The Volume in dB must be a number from -80 to 0.";
  struct Case {
    const char* slider;
    const char* typed;
    const char* refusal;  // null: taken
  };
  const std::vector<Case> cases = {
      {"panSlider", "101", badPan},         {"panSlider", "50.5", badPan},       {"panSlider", "-1", badPan},
      {"panSlider", "abc", badPan},         {"panSlider", "", badPan},           {"volumeSlider", "abc", badVolume},
      {"volumeSlider", "5", badVolume},     {"volumeSlider", "-100", badVolume}, {"volumeSlider", "", badVolume},
      {"volumeSlider", "-6 dB", badVolume},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slider) + " '" + c.typed + "'");
    editor.onEditInstanceRequest("sfx.2");
    const double before = window->findChild<QObject*>(c.slider)->property("value").toDouble();
    EXPECT_EQ(TypeIntoPopup(window, c.slider, c.typed), c.refusal);
    EXPECT_EQ(window->findChild<QObject*>(c.slider)->property("value").toDouble(), before);
    QMetaObject::invokeMethod(window, "cancel");
  }
  // Taken as typed: the stored pan is the typed percent, the gain that of the typed dB.
  editor.onEditInstanceRequest("sfx.2");
  Set(editor, "name", "Car");
  EXPECT_EQ(TypeIntoPopup(window, "panSlider", "37"), "");
  EXPECT_EQ(TypeIntoPopup(window, "volumeSlider", "-12.5"), "");
  EXPECT_EQ(window->findChild<QObject*>("panValue")->property("text").toString(), "37");
  Accept(editor);
  const CL::SfxProperties stored = StoredInstance("sfx.2")->sfx_properties();
  EXPECT_FLOAT_EQ(stored.pan(), 0.37f);
  EXPECT_NEAR(stored.volume(), std::pow(10.0, -12.5 / 20), 1e-6);
}

// [GIVEN] instances whose volume, pan or reverb the window cannot show as stored (a gain
// above 0 dB or below -80 dB, a pan or reverb beyond 0 to 100 or finer than whole
// percent) [WHEN] one is edited and OK pressed untouched, or with another value changed
// [THEN] every value the user left alone is stored as it was.
TEST_F(SfxScreensTest, AnUntouchedOkKeepsEveryStoredValue) {
  struct Case {
    float volume, pan, reverb;
    const char* panShown;
  };
  const std::vector<Case> cases = {{1.5f, 1.5f, 2.0f, "100"},
                                   {0.00005f, -0.2f, -0.1f, "0"},
                                   {0.8f, 0.505f, 0.555f, "50.5"},
                                   {0.0f, 0.5f, 0.0f, "50"}};
  StandaloneSFXToolController& editor = Editor();
  QObject* window = editor.qmlObject();
  for (const Case& c : cases) {
    for (bool fadeChanged : {false, true}) {
      SCOPED_TRACE(kit::format("%g %g %g%s", static_cast<double>(c.volume), static_cast<double>(c.pan),
                               static_cast<double>(c.reverb), fadeChanged ? ", fade changed" : ""));
      {
        ActiveChangeLogExclusive access;
        for (auto& effect : access.Get().GetSoundEffects()) {
          if (effect->EventId() == "sfx.2") {
            CL::SfxProperties properties = effect->sfx_properties();
            properties.setVolume(c.volume);
            properties.setPan(c.pan);
            properties.setReverb(c.reverb);
            properties.setFadeIn(0);
            effect->SetSfxProperties(properties);
          }
        }
      }
      editor.onEditInstanceRequest("sfx.2");
      Set(editor, "name", "Car");
      EXPECT_EQ(window->findChild<QObject*>("panValue")->property("text").toString(), c.panShown);
      if (fadeChanged)
        Set(editor, "fadeIn", "0.25");
      Accept(editor);
      ASSERT_EQ(Prop(editor, "refusal").toString(), "");
      const CL::SfxProperties stored = StoredInstance("sfx.2")->sfx_properties();
      EXPECT_EQ(stored.volume(), c.volume);
      EXPECT_EQ(stored.pan(), c.pan);
      EXPECT_EQ(stored.reverb(), c.reverb);
      EXPECT_EQ(stored.fadeIn(), fadeChanged ? 250 : 0);
      // A value moved is taken: the slider's end is stored as such.
      editor.onEditInstanceRequest("sfx.2");
      Set(editor, "pan", 100);
      ASSERT_EQ(Prop(editor, "name").toString(), "Car");
      Accept(editor);
      EXPECT_EQ(StoredInstance("sfx.2")->sfx_properties().pan(), c.panShown == std::string("100") ? c.pan : 1.0f);
      EXPECT_EQ(StoredInstance("sfx.2")->sfx_properties().volume(), c.volume);
    }
  }
}

}  // namespace
}  // namespace qarn::qt

namespace qarn::qt {
namespace {

// [GIVEN] instances stored with what the window does not show as such (an effect's row
// of another list, an output path, a repeat count, a silent or loud gain) [WHEN] one is
// edited and OK pressed untouched [THEN] nothing changes: no undo step, no announcement
// (which marks the show unsaved), the window closes; a value changed is still an edit.
TEST_F(SfxScreensTest, AnUntouchedOkChangesNothingAndLeavesNoUndoStep) {
  {
    ActiveChangeLogExclusive access;
    for (auto& effect : access.Get().GetSoundEffects()) {
      CL::SfxProperties properties = effect->sfx_properties();
      if (effect->EventId() == "sfx.2") {
        properties.setName("Car");
        properties.setOutputPath("stage-left");
        properties.setEffectIdIndex(7);
        properties.setRepeats(3);
        properties.setVolume(1.5f);
        properties.setFadeIn(1500);
        properties.setFadeOut(65535);
      }
      effect->SetSfxProperties(properties);
    }
  }
  StandaloneSFXToolController& editor = Editor();
  CL::Editor& changes = *m_show.face->GetChangeLogEditor();
  ASSERT_FALSE(changes.CanUndo());
  QSignalSpy announced(&editor, &StandaloneSFXToolController::soundEffectsChanged);
  for (const char* id : {"sfx.1", "sfx.2"}) {
    SCOPED_TRACE(id);
    const CL::SfxProperties before = StoredInstance(id)->sfx_properties();
    editor.onEditInstanceRequest(id);
    ASSERT_TRUE(Prop(editor, "visible").toBool());
    Accept(editor);
    EXPECT_FALSE(Prop(editor, "visible").toBool());
    EXPECT_EQ(StoredInstance(id)->sfx_properties(), before);
    EXPECT_FALSE(changes.CanUndo());
    EXPECT_EQ(announced.count(), 0);
  }
  editor.onEditInstanceRequest("sfx.2");
  Set(editor, "loop", false);
  Accept(editor);
  EXPECT_EQ(StoredInstance("sfx.2")->sfx_properties().repeats(), 0);
  EXPECT_EQ(StoredInstance("sfx.2")->sfx_properties().outputPath(), "stage-left");
  EXPECT_TRUE(changes.CanUndo());
  EXPECT_EQ(announced.count(), 1);
}

}  // namespace
}  // namespace qarn::qt

namespace qarn::qt {
namespace {

// [GIVEN] the instance window [WHEN] the volume's or the pan's value popup opens [THEN]
// it lies over its own row: no other row's label or field is under it.
TEST_F(SfxScreensTest, AValuePopupCoversOnlyItsOwnRow) {
  StandaloneSFXToolController& editor = Editor();
  editor.onEditInstanceRequest("sfx.2");
  auto* window = qobject_cast<QQuickWindow*>(editor.qmlObject());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const auto rect = [](const QQuickItem* item) {
    return QRectF(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
  };
  const char* rows[] = {"nameInput", "sourceFileBox", "volumeSlider", "panSlider", "fadeInInput", "fadeOutInput",
                        "loopBox"};
  for (const char* slider : {"volumeSlider", "panSlider"}) {
    SCOPED_TRACE(slider);
    auto* item = window->findChild<QQuickItem*>(slider);
    ASSERT_NE(item, nullptr);
    auto* popup = item->property("valuePopup").value<QObject*>();
    popup->setProperty("visible", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 10000));
    auto* background = popup->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    const QRectF shown = rect(background);
    EXPECT_TRUE(shown.intersects(rect(item)));
    for (const char* row : rows) {
      if (std::string(row) == slider)
        continue;
      auto* other = window->findChild<QQuickItem*>(row);
      ASSERT_NE(other, nullptr) << row;
      EXPECT_FALSE(shown.intersects(rect(other)))
          << row << " under the popup: popup y " << shown.y() << " to " << shown.bottom() << ", " << row << " y "
          << rect(other).y() << " to " << rect(other).bottom();
    }
    popup->setProperty("visible", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 10000));
  }
  QMetaObject::invokeMethod(window, "cancel");
}

}  // namespace
}  // namespace qarn::qt
