// Unsaved edits and termination signals, over the demo show offscreen: an edit is kept
// in a recovery copy a moment later; a signal with an edit unsaved writes it at once and asks; each answer of the prompt does
// what it says with the copy; a second signal while the prompt is open ends the run and
// keeps it; the next start names the copy and restores it as a new version on the
// user's word only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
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
#include "app/shell/tests/walk_fixture.h"
#include "app/shell/unsaved_edits_recovery.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_model.h"
#include "core/active_change_log.h"
#include "core/content_codec.h"
#include "core/change_log.h"
#include "core/log_file_name.h"
#include "data_folder/data_folder_lock.h"
#include "kit/files.h"
#include "player_core/interface.h"
#include "security/content_key_record.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/file_system_faults.h"
#include "testing/killed_copy.h"

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;

using test::RunUntilExit;
using test::Spin;

class RecoveryCopyTest : public test::WalkFixture {
 protected:
  RecoveryCopyTest() { m_data = test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW); }

  fs::path ShowFolder() const { return m_data / "harbour_lights"; }

  // A start of the program, as the walks start it.
  void Launch() {
    ASSERT_TRUE(WalkFixture::Launch(std::make_unique<VeloraPlayerFactory>(),
                                    [&] { return Main()->editController() != nullptr; }));
  }

  // A real edit: the first event of the list deleted from the menu.
  void DeleteFirstEvent() {
    QObject* events = Panel()->property("eventListControl").value<QObject*>();
    ASSERT_TRUE(Spin([&] { return !Main()->editModel()->panelEvents.empty(); }));
    const size_t rows = Main()->editModel()->panelEvents.size();
    events->setProperty("currentIndex", 0);
    emit Main()->menu()->DeleteRequested();
    ASSERT_EQ(Main()->editModel()->panelEvents.size(), rows - 1);
    ASSERT_TRUE(Main()->hasUnsavedChanges());
  }
  // An edit saved as the next version, as Ctrl+S saves it.
  void SaveAnEdit() {
    DeleteFirstEvent();
    Main()->onSaveButton();
    ASSERT_FALSE(Main()->hasUnsavedChanges());
  }
  // An edit, then two signals that no one answers: the run ends, the edit kept in a copy.
  fs::path EndWithAnEditKept() {
    DeleteFirstEvent();
    m_launcher->TerminationSignal();
    const fs::path copy = m_launcher->recoveryCopy();
    EXPECT_EQ(ExitCode([&] { m_launcher->TerminationSignal(); }), 0);
    EXPECT_TRUE(fs::is_regular_file(copy));
    return copy;
  }

  // Runs the event loop with `action` as its first event until the program is asked to
  // end: the exit code, or -1 when nothing did within the whole program's deadline.
  static int ExitCode(const std::function<void()>& action) { return RunUntilExit(action, kWaitMs); }
  // Whether the program runs on after `action` and all it set off: the loop is ended by
  // a call queued behind everything the action queued, unless something ended it first.
  static bool RunsOn(const std::function<void()>& action) {
    constexpr int kRanOn = 77;
    return RunUntilExit(
               [&] {
                 action();
                 QMetaObject::invokeMethod(
                     QCoreApplication::instance(), [] { QCoreApplication::exit(kRanOn); }, Qt::QueuedConnection);
               },
               kWaitMs) == kRanOn;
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
  std::string NoticeText() { return Notice() ? Notice()->property("text").toString().toStdString() : std::string(); }
  std::string DialogTitle() { return DialogProperty("title"); }
  std::string DialogProperty(const char* name) {
    DialogController* dialog = Main()->messageDialog();
    return dialog != nullptr && dialog->qmlObject() != nullptr
               ? dialog->qmlObject()->property(name).toString().toStdString()
               : std::string();
  }

  fs::path m_data;
};

TEST_F(RecoveryCopyTest, ASignalKeepsTheUnsavedEditsAndASecondEndsTheRunWithThem) {
  Launch();
  // Nothing unsaved: a signal ends the run at once and keeps nothing.
  EXPECT_EQ(ExitCode([&] { m_launcher->TerminationSignal(); }), 0);
  EXPECT_TRUE(Copies().empty());

  DeleteFirstEvent();
  const auto logs = Logs();
  m_launcher->TerminationSignal();
  // The copy is there as the prompt shows, and holds the edit; the prompt says where
  // they are kept, and no longer that quitting loses them.
  ASSERT_NE(Prompt(), nullptr);
  EXPECT_EQ(Prompt()->property("title").toString(), "Unsaved Changes");
  ASSERT_EQ(Copies().size(), 1u);
  const fs::path copy = m_launcher->recoveryCopy();
  EXPECT_EQ(copy, m_data / Copies().front());
  const std::string text = Prompt()->property("text").toString().toStdString();
  EXPECT_EQ(text.find("lost forever"), std::string::npos) << text;
  EXPECT_NE(text.find("They are kept in the recovery copy " + copy.string() + "."), std::string::npos) << text;
  EXPECT_NE(text.find("the next start offers to restore it"), std::string::npos) << text;
  EXPECT_TRUE(CL::IsRecoveryFileName(Copies().front(), "harbour_lights"));
  EXPECT_TRUE(Read(copy) == ActiveLog());
  EXPECT_FALSE(Read(ShowFolder() / logs.back()) == ActiveLog());

  // A second signal while the prompt is open: no one answers. The run ends, keeping it.
  EXPECT_EQ(ExitCode([&] { m_launcher->TerminationSignal(); }), 0);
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
  EXPECT_TRUE(RunsOn([&] { QMetaObject::invokeMethod(prompt, "negated"); }));
  EXPECT_TRUE(fs::is_regular_file(first));
  EXPECT_TRUE(RunsOn([&] { m_launcher->TerminationSignal(); }));
  ASSERT_NE(Prompt(), nullptr);
  EXPECT_EQ(Copies().size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(m_launcher->recoveryCopy()));

  // "Close Without Saving": the edits go, and their copy with them.
  prompt = Prompt();
  EXPECT_NE(prompt->property("text").toString().toStdString().find("Close Without Saving deletes them and the copy"),
            std::string::npos);
  EXPECT_EQ(ExitCode([&] { QMetaObject::invokeMethod(prompt, "cancelled"); }), 0);
  EXPECT_TRUE(Copies().empty());
  EXPECT_EQ(Logs(), logs);

  // "Save and Close": the edits are saved, and the copy goes.
  Launch();
  DeleteFirstEvent();
  m_launcher->TerminationSignal();
  ASSERT_EQ(Copies().size(), 1u);
  prompt = Prompt();
  EXPECT_EQ(ExitCode([&] { QMetaObject::invokeMethod(prompt, "accepted"); }), 0);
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
  ASSERT_EQ(ExitCode([&] { m_launcher->TerminationSignal(); }), 0);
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
  // Escape is Not Now, never Discard.
  EXPECT_TRUE(Notice()->property("escapeCancels").toBool());
  QMetaObject::invokeMethod(Notice(), "cancelled");
  EXPECT_EQ(Notice(), nullptr);
  EXPECT_TRUE(fs::is_regular_file(copy));
  EXPECT_EQ(Logs(), logs);
  EXPECT_FALSE(Main()->hasUnsavedChanges());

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
  EXPECT_EQ(Main()->player()->GetLogVersion(), "1.1");
  CL::ChangeLog expected = edited;
  expected.SetVersion(cmn::QARNVersion(1, 1));
  EXPECT_TRUE(Read(restored) == expected);
  EXPECT_FALSE(Main()->hasUnsavedChanges());

  // Nothing of this show is left to offer.
  Launch();
  EXPECT_EQ(Notice(), nullptr);
}

// Two copies and saves between them: each start offers the newest copy with the version
// its edits were made on, and says when a newer version has been saved since; the user
// chooses. A save while the notice is open asks again before Restore does anything.
TEST_F(RecoveryCopyTest, EachCopyIsOfferedWithItsVersionAndWhatWasSavedSince) {
  Launch();
  const fs::path older = EndWithAnEditKept();  // made on 1.0

  // Not Now, then a save of other edits, and a newer copy made on what was saved.
  Launch();
  ASSERT_NE(Notice(), nullptr);
  EXPECT_NE(NoticeText().find(older.string()), std::string::npos) << NoticeText();
  EXPECT_NE(NoticeText().find("made on version 1.0 of the log"), std::string::npos) << NoticeText();
  EXPECT_EQ(NoticeText().find("saved since"), std::string::npos) << NoticeText();
  QMetaObject::invokeMethod(Notice(), "cancelled");
  SaveAnEdit();
  ASSERT_EQ(Main()->player()->GetLogVersion(), "1.1");
  const fs::path newer = EndWithAnEditKept();  // made on 1.1
  const CL::ChangeLog newerEdits = Read(newer);

  // The newer copy is offered first, saying that there is another, and nothing was saved
  // after what it was made on.
  Launch();
  ASSERT_NE(Notice(), nullptr);
  EXPECT_NE(NoticeText().find(newer.string()), std::string::npos) << NoticeText();
  EXPECT_NE(NoticeText().find("It is the newest of 2 recovery copies of this show; once it is restored or discarded, "
                              "the next one is offered at the next start."),
            std::string::npos)
      << NoticeText();
  EXPECT_NE(NoticeText().find("made on version 1.1 of the log"), std::string::npos) << NoticeText();
  EXPECT_EQ(NoticeText().find("saved since"), std::string::npos) << NoticeText();
  QMetaObject::invokeMethod(Notice(), "accepted");
  EXPECT_EQ(DialogTitle(), "Edits Restored");
  EXPECT_EQ(Main()->player()->GetLogVersion(), "1.2");
  CL::ChangeLog expected = newerEdits;
  expected.SetVersion(cmn::QARNVersion(1, 2));
  EXPECT_TRUE(Read(ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.2.logdata") == expected);

  // The older copy comes next, saying that 1.2 has been saved since its 1.0.
  Launch();
  ASSERT_NE(Notice(), nullptr);
  EXPECT_NE(NoticeText().find(older.string()), std::string::npos) << NoticeText();
  EXPECT_NE(NoticeText().find("made on version 1.0 of the log"), std::string::npos) << NoticeText();
  EXPECT_NE(NoticeText().find("Version 1.2 has been saved since"), std::string::npos) << NoticeText();
  EXPECT_EQ(NoticeText().find("recovery copies"), std::string::npos) << NoticeText();
  EXPECT_EQ(Notice()->property("negateButtonText").toString(), "Discard");
  // A save while it is open: Restore asks again, telling of that one.
  SaveAnEdit();
  const auto logs = Logs();
  QMetaObject::invokeMethod(Notice(), "accepted");
  ASSERT_NE(Notice(), nullptr);
  EXPECT_NE(NoticeText().find("Version 1.3 has been saved since"), std::string::npos) << NoticeText();
  EXPECT_EQ(Logs(), logs);
  EXPECT_EQ(Main()->player()->GetLogVersion(), "1.3");
  // Discard: the copy goes, and no start offers anything again.
  QMetaObject::invokeMethod(Notice(), "negated");
  EXPECT_EQ(Notice(), nullptr);
  EXPECT_TRUE(Copies().empty());
  EXPECT_EQ(Logs(), logs);
  Launch();
  EXPECT_EQ(Notice(), nullptr);
}

// A copy kept current while its program ran is named as it was first written: the copy
// written last is offered, though another was first written after it. Both are written
// as they come, on the machine's own clock.
TEST_F(RecoveryCopyTest, TheCopyWrittenLastIsOffered) {
  Launch();
  DeleteFirstEvent();
  ASSERT_TRUE(Spin([&] { return !m_launcher->recoveryCopy().empty(); }));
  const fs::path kept = m_launcher->recoveryCopy();
  // Another copy, first written after this run's (with the edit of then only).
  const std::string other = WriteRecoveryCopy(m_data.string(), "harbour_lights", std::time(nullptr));
  DeleteFirstEvent();
  // This run's copy is written again a moment later: last.
  ASSERT_TRUE(Spin([&] { return Read(kept) == ActiveLog(); }));
  const CL::ChangeLog lastEdits = ActiveLog();
  ASSERT_FALSE(Read(other) == lastEdits);

  Launch();
  ASSERT_NE(Notice(), nullptr);
  EXPECT_NE(NoticeText().find(kept.string()), std::string::npos) << NoticeText();
  EXPECT_NE(NoticeText().find("newest of 2 recovery copies"), std::string::npos) << NoticeText();
  QMetaObject::invokeMethod(Notice(), "accepted");
  CL::ChangeLog expected = lastEdits;
  expected.SetVersion(cmn::QARNVersion(1, 1));
  EXPECT_TRUE(Read(ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.1.logdata") == expected);
  EXPECT_TRUE(fs::exists(other));
}

// A crashed run's copy whose writer's process id another process has taken since (the
// ids are handed out again): this start holds the data folder's lock, so no other copy
// of the program runs, and the copy is offered.
TEST_F(RecoveryCopyTest, ACopyWhoseWritersIdAnotherProcessHoldsIsOffered) {
  Launch();
  const fs::path written = EndWithAnEditKept();
  QProcess unrelated;
  unrelated.start(QStringLiteral("sleep"), {QStringLiteral("600")});
  ASSERT_TRUE(unrelated.waitForStarted(kWaitMs));
  std::string mark = kit::OwnWriterMark();
  mark = mark.substr(0, mark.rfind('.') + 1) + std::to_string(unrelated.processId());
  const auto made = CL::RecoveryFileTime(written.filename().string(), "harbour_lights");
  ASSERT_TRUE(made.has_value());
  const fs::path copy = m_data / CL::RecoveryFileName("harbour_lights", *made, 1, mark);
  fs::rename(written, copy);
  ASSERT_TRUE(kit::OtherWriterMayRun(mark)) << "the id " << mark << " must be taken";

  testing::internal::CaptureStdout();
  Launch();
  const std::string told = testing::internal::GetCapturedStdout();
  ASSERT_NE(Notice(), nullptr) << told;
  EXPECT_NE(NoticeText().find(copy.string()), std::string::npos) << NoticeText();
  EXPECT_EQ(told.find("still runs"), std::string::npos) << told;
  QMetaObject::invokeMethod(Notice(), "cancelled");

  // Where the data folder cannot be locked at all, nothing tells another copy of the
  // program from that process: the copy waits, and the reason says as much.
  {
    const test::FlockFailure noLocks(test::FlockFault::Unsupported);
    testing::internal::CaptureStdout();
    Launch();
    const std::string passedOver = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Notice(), nullptr);
    EXPECT_NE(passedOver.find("The recovery copy " + copy.string() +
                              " may hold the unsaved edits of another copy of the program that still runs (the data "
                              "folder cannot be locked"),
              std::string::npos)
        << passedOver;
  }
  unrelated.kill();
  unrelated.waitForFinished(kWaitMs);
}

// A copy that can never be read (another show's key, or damaged) is set aside once with
// a line naming it, on standard output and in the main window, and is never offered; a
// readable one beside it still is.
TEST_F(RecoveryCopyTest, ACopyThatCannotBeReadIsSetAsideOnce) {
  Launch();
  const fs::path good = EndWithAnEditKept();
  // Enciphered with another show's key, and made later than the good one.
  const fs::path otherKey = m_home.dir().path() / "other_showkey.json";
  qarn_sec::WriteKeyFile(otherKey.string(), qarn_sec::ContentKeyRecord::CreateRandom());
  const std::string plain = Read(good).SaveToVector();
  const fs::path foreign = m_data / CL::RecoveryFileName("harbour_lights", std::time(nullptr) + 60);
  ASSERT_TRUE(core::WriteNewFileAtomically(
      foreign.string(), core::GetContentCodec()->Encode(core::ContentKind::ChangeLog, plain, otherKey.string())));
  const fs::path damaged = m_data / CL::RecoveryFileName("harbour_lights", std::time(nullptr) + 120);
  ASSERT_TRUE(core::WriteNewFileAtomically(damaged.string(), "QARNLOG1 not a change log"));

  testing::internal::CaptureStdout();
  Launch();
  const std::string told = testing::internal::GetCapturedStdout();
  for (const fs::path& bad : {foreign, damaged}) {
    SCOPED_TRACE(bad.string());
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_TRUE(fs::is_regular_file(bad.string() + ".unreadable"));
    EXPECT_NE(told.find("The recovery copy " + bad.string() + " cannot be restored ("), std::string::npos) << told;
    EXPECT_NE(told.find("set aside as " + bad.string() + ".unreadable"), std::string::npos) << told;
  }
  EXPECT_NE(told.find("belongs to another show"), std::string::npos) << told;
  // Where the user looks: the main window's message, naming each copy and where it went.
  EXPECT_EQ(DialogTitle(), "Recovery Copy Unreadable");
  EXPECT_EQ(DialogProperty("type"), "warning");
  const std::string shown = DialogProperty("text");
  for (const fs::path& bad : {foreign, damaged}) {
    EXPECT_NE(shown.find("The recovery copy " + bad.string() + " cannot be restored ("), std::string::npos) << shown;
    EXPECT_NE(shown.find("set aside as " + bad.string() + ".unreadable."), std::string::npos) << shown;
  }
  ASSERT_NE(Notice(), nullptr);
  EXPECT_NE(NoticeText().find(good.string()), std::string::npos) << NoticeText();
  QMetaObject::invokeMethod(Notice(), "cancelled");

  // Told once: the next start says nothing of them.
  testing::internal::CaptureStdout();
  Launch();
  const std::string again = testing::internal::GetCapturedStdout();
  EXPECT_EQ(again.find("cannot be restored"), std::string::npos) << again;
  EXPECT_EQ(DialogTitle(), "");
  EXPECT_EQ(Copies(), std::vector<std::string>{good.filename().string()});
}

// Where the file system can only make a name and fill it (no hard links, no rename that
// refuses to replace), a program killed while it filled a recovery copy's name left the
// name short beside the whole copy. The next start puts the whole copy back before it
// looks for copies, says so, and offers it; nothing is set aside as unreadable.
TEST_F(RecoveryCopyTest, ACopyCutOffAsItsNameWasFilledIsOfferedWhole) {
  Launch();
  const fs::path copy = EndWithAnEditKept();
  const auto read = [](const fs::path& path) { return kit::ReadWholeFile(path.string(), kit::kMaxChangeLogSize); };
  const std::string whole = read(copy);
  const fs::path written = m_data / ".the copy as written";
  fs::rename(copy, written);
  ASSERT_GT(qarn::test::KillCopyMidway(written.string(), copy.string(), whole.size() / 2), 0);
  ASSERT_EQ(fs::file_size(copy), whole.size() / 2);

  testing::internal::CaptureStdout();
  Launch();
  const std::string told = testing::internal::GetCapturedStdout();
  EXPECT_NE(told.find(copy.filename().string() +
                      " was left short by a save that was cut off; its whole copy is put back."),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find("cannot be restored"), std::string::npos) << told;
  EXPECT_EQ(DialogTitle(), "");
  EXPECT_FALSE(fs::exists(copy.string() + ".unreadable"));
  ASSERT_TRUE(fs::is_regular_file(copy));
  EXPECT_EQ(read(copy), whole);
  ASSERT_NE(Notice(), nullptr);
  EXPECT_NE(NoticeText().find(copy.string()), std::string::npos) << NoticeText();
  EXPECT_EQ(Copies(), std::vector<std::string>{copy.filename().string()});
  EXPECT_EQ(Files(m_data, ".copying"), std::vector<std::string>{});
}

// A copy that waits beside another copy of the program on the data folder (editing off)
// takes over when that one ends. That one was killed as it wrote its recovery copy where
// the file system can only make a name and fill it: the copy taking over puts the whole
// copy back, names it on the status line and offers it there and then, not only at its
// next start; Restore works from that notice.
TEST_F(RecoveryCopyTest, ACopyThatTakesOverOffersTheRecoveryCopyTheOtherLeft) {
  Launch();
  const fs::path copy = EndWithAnEditKept();
  const CL::ChangeLog edits = Read(copy);
  const std::string whole = kit::ReadWholeFile(copy.string(), kit::kMaxChangeLogSize);
  const fs::path written = m_data / ".the copy as written";
  fs::rename(copy, written);

  // The other copy holds the data folder: this one starts with editing off and offers nothing.
  auto other = std::make_unique<DataFolderLock>(m_data.string());
  Launch();
  EXPECT_EQ(Notice(), nullptr);
  ASSERT_GT(qarn::test::KillCopyMidway(written.string(), copy.string(), whole.size() / 2), 0);
  ASSERT_EQ(fs::file_size(copy), whole.size() / 2);
  other.reset();

  ASSERT_TRUE(Spin([&] { return Notice() != nullptr; })) << Main()->statusText().toStdString();
  EXPECT_NE(NoticeText().find(copy.string()), std::string::npos) << NoticeText();
  const QString status = Main()->statusText();
  EXPECT_TRUE(status.contains("The other copy of the program has ended: editing is switched on."))
      << status.toStdString();
  EXPECT_TRUE(status.contains(QString::fromStdString(
      copy.filename().string() + " was left short by a save that was cut off; its whole copy is put back.")))
      << status.toStdString();
  QMetaObject::invokeMethod(Notice(), "accepted");
  EXPECT_EQ(DialogTitle(), "Edits Restored");
  EXPECT_FALSE(fs::exists(copy));
  CL::ChangeLog expected = edits;
  expected.SetVersion(cmn::QARNVersion(1, 1));
  EXPECT_TRUE(Read(ShowFolder() / "Qarn_Demo_Company-Harbour_Lights-1.1.logdata") == expected);
}

// Without any signal, an edit is in this run's recovery copy a moment later, named with
// this process's mark; undoing it back to the saved log removes the copy, and the next
// edit makes one again.
TEST_F(RecoveryCopyTest, EachEditIsKeptAMomentLaterAndAnUndoBackToTheSavedLogRemovesTheCopy) {
  Launch();
  DeleteFirstEvent();
  // Named once the keeper's thread has written it.
  ASSERT_TRUE(Spin([&] { return !m_launcher->recoveryCopy().empty(); }));
  const fs::path copy = m_launcher->recoveryCopy();
  ASSERT_EQ(Copies().size(), 1u);
  EXPECT_EQ(copy, m_data / Copies().front());
  EXPECT_EQ(CL::RecoveryFileWriter(Copies().front(), "harbour_lights"), kit::OwnWriterMark());
  EXPECT_TRUE(Read(copy) == ActiveLog());

  emit Main()->menu()->UndoRequested();
  ASSERT_FALSE(Main()->hasUnsavedChanges());
  ASSERT_TRUE(Spin([&] { return Copies().empty(); }));
  EXPECT_TRUE(m_launcher->recoveryCopy().empty());

  DeleteFirstEvent();
  ASSERT_TRUE(Spin([&] { return Copies().size() == 1; }));
  EXPECT_TRUE(Read(m_data / Copies().front()) == ActiveLog());
}

// No recovery copy can be made (the data folder is gone): the prompt says so and why,
// and a second signal does not end the program while the edits are kept nowhere; once
// the folder is back, the next signal keeps them and ends it.
TEST_F(RecoveryCopyTest, APromptWithoutACopySaysSoAndASecondSignalLosesNothing) {
  Launch();
  DeleteFirstEvent();
  const fs::path moved = m_home.dir().path() / "velora.moved";
  fs::rename(m_data, moved);
  m_launcher->TerminationSignal();
  ASSERT_NE(Prompt(), nullptr);
  const std::string text = Prompt()->property("text").toString().toStdString();
  EXPECT_NE(text.find("You have unsaved changes."), std::string::npos) << text;
  EXPECT_NE(text.find("No recovery copy of them could be made: "), std::string::npos) << text;
  EXPECT_TRUE(m_launcher->recoveryCopy().empty());

  EXPECT_TRUE(RunsOn([&] { m_launcher->TerminationSignal(); }));
  ASSERT_NE(Prompt(), nullptr);
  EXPECT_NE(Prompt()->property("text").toString().toStdString().find("No recovery copy of them could be made: "),
            std::string::npos);

  fs::rename(moved, m_data);
  EXPECT_EQ(ExitCode([&] { m_launcher->TerminationSignal(); }), 0);
  ASSERT_EQ(Copies().size(), 1u);
  EXPECT_TRUE(Read(m_data / Copies().front()) == ActiveLog());
}

// A recovery copy that cannot be written puts the edits at risk: the status line says so
// at once, where, why and what to do, and keeps saying it; once the disk has room again
// (or the copy can be replaced again), the copy is made with no further edit, and the
// status line says so instead. Saving the edits takes that line away too.
TEST_F(RecoveryCopyTest, ACopyThatCannotBeWrittenIsToldInTheWindowAndMadeAgainByItself) {
  struct Case {
    const char* name;
    // The copy already exists as the fault comes (an edit written before it).
    bool copyFirst;
    const char* reason;
    const char* remedy;
  };
  const Case cases[] = {
      {"a full disk", false, "No space left on device", "free some space on its disk"},
      {"an immutable copy", true, "Operation not permitted", "let that folder be written again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch();
    fs::path kept;
    if (c.copyFirst) {
      DeleteFirstEvent();
      ASSERT_TRUE(Spin([&] { return !m_launcher->recoveryCopy().empty(); }));
      kept = m_launcher->recoveryCopy();
    }
    const QString failure =
        QString::fromStdString("The unsaved edits cannot be kept in a recovery copy in " + m_data.string() + " (");
    const auto statusLine = [&](const QString& start) {
      for (const QString& line : Main()->statusText().split('\n')) {
        if (line.startsWith(start))
          return line.toStdString();
      }
      return std::string();
    };
    {
      std::unique_ptr<test::FullDisk> full;
      std::unique_ptr<test::UnchangeableFile> immutable;
      if (c.copyFirst)
        immutable = std::make_unique<test::UnchangeableFile>(kept.string());
      else
        full = std::make_unique<test::FullDisk>(m_data.string(), 0);
      DeleteFirstEvent();
      ASSERT_TRUE(Spin([&] { return !statusLine(failure).empty(); })) << Main()->statusText().toStdString();
      const std::string line = statusLine(failure);
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      EXPECT_NE(line.find("a crash or a power cut loses them"), std::string::npos) << line;
      EXPECT_NE(line.find(c.remedy), std::string::npos) << line;
      EXPECT_NE(line.find("the copy is tried again every 2 s."), std::string::npos) << line;
      const std::string copyNow = m_launcher->recoveryCopy();
      EXPECT_TRUE(copyNow.empty() || !(Read(copyNow) == ActiveLog()));
    }
    // Room again, and no edit since: the keeper makes the copy by itself.
    ASSERT_TRUE(Spin([&] {
      const std::string copy = m_launcher->recoveryCopy();
      return !copy.empty() && fs::is_regular_file(copy) && Read(copy) == ActiveLog();
    }));
    if (c.copyFirst)
      EXPECT_EQ(fs::path(m_launcher->recoveryCopy()), kept);
    const QString again = QString::fromStdString("The unsaved edits are kept in a recovery copy again: " +
                                                 m_launcher->recoveryCopy() + ".");
    ASSERT_TRUE(Spin([&] { return Main()->statusText().contains(again); })) << Main()->statusText().toStdString();
    EXPECT_EQ(statusLine(failure), "") << Main()->statusText().toStdString();

    Main()->onSaveButton();
    ASSERT_FALSE(Main()->hasUnsavedChanges());
    ASSERT_TRUE(Spin([&] { return Copies().empty(); }));
    EXPECT_FALSE(Main()->statusText().contains(again)) << Main()->statusText().toStdString();
  }
}

}  // namespace
}  // namespace qarn::qt
