// Unsaved edits and termination signals, over the demo show offscreen: a signal with an
// edit unsaved writes a recovery copy at once and asks; each answer of the prompt does
// what it says with the copy; a second signal while the prompt is open ends the run and
// keeps it; the next start names the copy and restores it as a new version on the
// user's word only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_model.h"
#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/log_file_name.h"
#include "player_core/interface.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;

using test::RunUntilExit;
using test::Spin;

class RecoveryCopyTest : public ::testing::Test {
 protected:
  RecoveryCopyTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_data = test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
  }
  ~RecoveryCopyTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  fs::path ShowFolder() const { return m_data / "harbour_lights"; }

  void Launch() {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
    ASSERT_NE(m_launcher->mainController(), nullptr);
    ASSERT_NE(Main().editController(), nullptr);
  }
  MusicalMainController& Main() { return *m_launcher->mainController(); }

  // A real edit: the first event of the list deleted from the menu.
  void DeleteFirstEvent() {
    QObject* panel = m_launcher->mainWindow()->property("editPanelControl").value<QObject*>();
    QObject* events = panel->property("eventListControl").value<QObject*>();
    ASSERT_TRUE(Spin([&] { return !Main().editModel()->panelEvents.empty(); }));
    const size_t rows = Main().editModel()->panelEvents.size();
    events->setProperty("currentIndex", 0);
    emit Main().menu()->DeleteRequested();
    ASSERT_EQ(Main().editModel()->panelEvents.size(), rows - 1);
    ASSERT_TRUE(Main().hasUnsavedChanges());
  }

  std::vector<std::string> Files(const fs::path& folder, std::string_view extension) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == extension)
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Copies() { return Files(m_data, CL::kRecoveryFileExtension); }
  std::vector<std::string> Logs() { return Files(ShowFolder(), CL::kLogFileExtension); }
  CL::ChangeLog Read(const fs::path& path) {
    return CL::ChangeLog(path.string(), qarn_sec::KeyPathForShow(ShowFolder().string()));
  }
  CL::ChangeLog ActiveLog() {
    ActiveChangeLogShared access;
    return access.Get();
  }
  QObject* Prompt() { return m_launcher->savePrompt() ? m_launcher->savePrompt()->window() : nullptr; }
  QObject* Notice() { return m_launcher->recoveryNotice() ? m_launcher->recoveryNotice()->window() : nullptr; }
  std::string DialogTitle() {
    DialogController* dialog = Main().messageDialog();
    return dialog != nullptr && dialog->qmlObject() != nullptr
               ? dialog->qmlObject()->property("title").toString().toStdString()
               : std::string();
  }

  test::ScopedDataHome m_home;
  fs::path m_data;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

TEST_F(RecoveryCopyTest, ASignalKeepsTheUnsavedEditsAndASecondEndsTheRunWithThem) {
  Launch();
  // Nothing unsaved: a signal ends the run at once and keeps nothing.
  EXPECT_EQ(RunUntilExit([&] { m_launcher->TerminationSignal(); }), 0);
  EXPECT_TRUE(Copies().empty());

  DeleteFirstEvent();
  const auto logs = Logs();
  m_launcher->TerminationSignal();
  // The copy is there as the prompt shows, and holds the edit.
  ASSERT_NE(Prompt(), nullptr);
  EXPECT_EQ(Prompt()->property("title").toString(), "Unsaved Changes");
  ASSERT_EQ(Copies().size(), 1u);
  const fs::path copy = m_launcher->recoveryCopy();
  EXPECT_EQ(copy, m_data / Copies().front());
  EXPECT_TRUE(CL::IsRecoveryFileName(Copies().front(), "harbour_lights"));
  EXPECT_TRUE(Read(copy) == ActiveLog());
  EXPECT_FALSE(Read(ShowFolder() / logs.back()) == ActiveLog());

  // A second signal while the prompt is open: no one answers. The run ends, keeping it.
  EXPECT_EQ(RunUntilExit([&] { m_launcher->TerminationSignal(); }), 0);
  EXPECT_TRUE(fs::is_regular_file(copy));
  EXPECT_TRUE(Read(copy) == ActiveLog());
  EXPECT_EQ(Logs(), logs);
}

TEST_F(RecoveryCopyTest, AnAnswerToThePromptDecidesWhatBecomesOfTheCopy) {
  Launch();
  DeleteFirstEvent();
  const auto logs = Logs();

  // "Cancel": the program runs on with the edits, and the copy stays while they are
  // unsaved. The next signal is a first one again: a new copy replaces it.
  m_launcher->TerminationSignal();
  const std::string first = m_launcher->recoveryCopy();
  ASSERT_NE(Prompt(), nullptr);
  QObject* prompt = Prompt();
  EXPECT_EQ(RunUntilExit([&] { QMetaObject::invokeMethod(prompt, "negated"); }, 500), -1);
  EXPECT_TRUE(fs::is_regular_file(first));
  EXPECT_EQ(RunUntilExit([&] { m_launcher->TerminationSignal(); }, 500), -1);
  ASSERT_NE(Prompt(), nullptr);
  EXPECT_EQ(Copies().size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(m_launcher->recoveryCopy()));

  // "Close Without Saving": the edits go, and their copy with them.
  prompt = Prompt();
  EXPECT_EQ(RunUntilExit([&] { QMetaObject::invokeMethod(prompt, "cancelled"); }), 0);
  EXPECT_TRUE(Copies().empty());
  EXPECT_EQ(Logs(), logs);

  // "Save and Close": the edits are saved, and the copy goes.
  Launch();
  DeleteFirstEvent();
  m_launcher->TerminationSignal();
  ASSERT_EQ(Copies().size(), 1u);
  prompt = Prompt();
  EXPECT_EQ(RunUntilExit([&] { QMetaObject::invokeMethod(prompt, "accepted"); }), 0);
  EXPECT_TRUE(Copies().empty());
  EXPECT_EQ(Logs().size(), logs.size() + 1);
}

TEST_F(RecoveryCopyTest, TheNextStartNamesTheCopyAndRestoresItOnlyWhenAsked) {
  Launch();
  // No copy: no notice.
  EXPECT_EQ(Notice(), nullptr);
  DeleteFirstEvent();
  const CL::ChangeLog edited = ActiveLog();
  m_launcher->TerminationSignal();
  const fs::path copy = m_launcher->recoveryCopy();
  ASSERT_EQ(RunUntilExit([&] { m_launcher->TerminationSignal(); }), 0);
  const auto logs = Logs();
  // Another show's copy is never offered for this one.
  const fs::path other = m_data / CL::RecoveryFileName("another_show", 0);
  fs::copy_file(copy, other);

  // "Not Now" keeps the file, and the notice comes again at the next start.
  Launch();
  ASSERT_NE(Notice(), nullptr);
  EXPECT_EQ(Notice()->property("title").toString(), "Unsaved Edits Kept");
  EXPECT_TRUE(Notice()->property("text").toString().contains(QString::fromStdString(copy.string())))
      << Notice()->property("text").toString().toStdString();
  EXPECT_EQ(Notice()->property("acceptButtonText").toString(), "Restore");
  EXPECT_EQ(Notice()->property("cancelButtonText").toString(), "Not Now");
  QMetaObject::invokeMethod(Notice(), "cancelled");
  EXPECT_EQ(Notice(), nullptr);
  EXPECT_TRUE(fs::is_regular_file(copy));
  EXPECT_EQ(Logs(), logs);
  EXPECT_FALSE(Main().hasUnsavedChanges());

  // "Restore": the edits become the next version, which the player now plays; the copy
  // has done its work.
  Launch();
  ASSERT_NE(Notice(), nullptr);
  QMetaObject::invokeMethod(Notice(), "accepted");
  EXPECT_EQ(DialogTitle(), "Edits Restored");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(other));
  ASSERT_EQ(Logs().size(), logs.size() + 1);
  const fs::path restored = ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.1.logdata";
  ASSERT_TRUE(fs::is_regular_file(restored));
  EXPECT_EQ(Main().player()->GetLogVersion(), "1.1");
  CL::ChangeLog expected = edited;
  expected.SetVersion(cmn::QARNVersion(1, 1));
  EXPECT_TRUE(Read(restored) == expected);
  EXPECT_FALSE(Main().hasUnsavedChanges());

  // Nothing of this show is left to offer.
  Launch();
  EXPECT_EQ(Notice(), nullptr);
}

}  // namespace
}  // namespace qarn::qt
