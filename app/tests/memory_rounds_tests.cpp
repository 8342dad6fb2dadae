// Resident memory over many rounds of what a user repeats through a show: switching
// between two change logs, and opening and closing every window the main window
// offers. Once the first rounds have filled the caches (the QML engine's types, the
// fonts' glyphs; resident memory rises steeply for about ten rounds, then levels off),
// it grows by no more a round than would take it 10 % above its value after the first
// round over all the rounds. A window that stays behind each round (a message's is
// about 1 MiB) grows it by more than that. The growth a round is the median of the
// growths between any two of those rounds, per round between them: what every round
// keeps shows in all of them, while a reading taken with work still in flight, or a
// one-time step (a busy machine runs more threads at once, whose stacks the C library
// then keeps), shows in few. The reading after the last round alone is no measure: on
// a busy machine the warm-up's rise alone came near the whole 10 %.
//
// Measured in the AddressSanitizer build, in a configuration where the figure follows
// what the program holds (set on these tests by their registration): the quarantine is
// off, so freed memory goes straight back to the allocator, whose free pages go back to
// the system before each reading; and no allocation stacks are kept, since the
// sanitizer's store of them grows with every new stack (QML's compiled code makes new
// ones each round) and would read as a leak. LeakSanitizer still checks for lost memory
// at exit. Offscreen, on the virtual MIDI backend.
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer allocator's interface (GCC ships no header for it).
extern "C" void __sanitizer_purge_allocator();
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/content/changelog_list_model.h"
#include "app/content/changelog_manager_controller.h"
#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/devices/midi_manager_controller.h"
#include "app/devices/output_paths_manager_controller.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/qml/qarn_ui/input_dialog_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/responsive_menu_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_controller.h"
#include "app/timeline/edit_tool_controller.h"
#include "player_core/interface.h"
#include "security/show_content_codec.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 50;
// The rounds that fill the caches, left out of the growth a round.
constexpr int kWarmUpRounds = 10;

// Resident memory of this process in bytes.
long ResidentBytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

class MemoryRoundsTest : public ::testing::Test {
 protected:
  MemoryRoundsTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    test::InstallDemoShow(m_home.dir(), QARN_DEMO_SHOW);
  }
  ~MemoryRoundsTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  MusicalMainController* Launch() {
    m_launcher = std::make_unique<Launcher>(&m_engine, std::make_unique<VeloraPlayerFactory>());
    MusicalMainController* c = m_launcher->mainController();
    EXPECT_NE(c, nullptr);
    EXPECT_NE(c->player(), nullptr) << (c != nullptr ? c->statusText().toStdString() : std::string());
    return c;
  }

  // Lets everything released in a round go: queued calls, deferred deletes, QML garbage;
  // then hands the allocator's free pages back to the system, so that resident memory
  // counts what is held rather than what the allocator keeps for later.
  void Settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      m_engine.collectGarbage();
    }
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#else
    ::malloc_trim(0);
#endif
  }

  // The median of the growths a round between any two readings (Theil and Sen's slope).
  static double GrowthPerRound(const std::vector<long>& resident) {
    std::vector<double> slopes;
    for (size_t i = 0; i < resident.size(); ++i) {
      for (size_t j = i + 1; j < resident.size(); ++j) {
        slopes.push_back(static_cast<double>(resident[j] - resident[i]) / static_cast<double>(j - i));
      }
    }
    std::sort(slopes.begin(), slopes.end());
    const size_t n = slopes.size();
    return n % 2 == 1 ? slopes[n / 2] : (slopes[n / 2 - 1] + slopes[n / 2]) / 2;
  }

  // Runs `round` kRounds times; after the warm-up, resident memory grows by no more a
  // round than 10 % of its value after the first, spread over the rounds.
  void ExpectFlat(const std::function<void()>& round) {
    std::vector<long> resident;
    for (int i = 0; i < kRounds; ++i) {
      round();
      if (HasFatalFailure()) {
        return;
      }
      Settle();
      resident.push_back(ResidentBytes());
    }
    const double first = static_cast<double>(resident.front());
    const double growth = GrowthPerRound(std::vector<long>(resident.begin() + kWarmUpRounds, resident.end()));
    const double allowed = first * 0.10 / (kRounds - 1);
    std::string readings;
    for (const long bytes : resident) {
      readings += std::to_string(bytes / 1024) + " ";
    }
    std::printf(
        "resident memory: after round 1 %.1f MiB, after round %d %.1f MiB; %.1f KiB a round after round %d (at most "
        "%.1f)\nafter each round, KiB: %s\n",
        first / 1048576.0, kRounds, static_cast<double>(resident.back()) / 1048576.0, growth / 1024.0, kWarmUpRounds,
        allowed / 1024.0, readings.c_str());
    EXPECT_LE(growth, allowed) << "resident memory grew " << growth / 1024.0 << " KiB a round";
  }

  static void CloseWindow(QObject* window) {
    ASSERT_NE(window, nullptr);
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
      quick->close();
    } else {
      QMetaObject::invokeMethod(window, "close");
    }
  }

  test::ScopedDataHome m_home;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

TEST_F(MemoryRoundsTest, SwitchingChangeLogsFiftyTimes) {
  MusicalMainController* c = Launch();
  ASSERT_TRUE(c && c->player());
  // A second log to switch to: the first one saved with an edit.
  c->editController()->markChangeLogModified();
  c->onSaveButton();
  ASSERT_FALSE(c->hasUnsavedChanges());
  ASSERT_EQ(c->player()->GetLogVersion(), "1.1");

  ExpectFlat([&] {
    const std::string from = c->player()->GetLogVersion();
    c->showChangelogManager();
    ASSERT_NE(c->changelogManager(), nullptr);
    const ChangelogListModel* local = c->changelogManager()->localModel();
    ASSERT_EQ(local->rowCount(), 2);
    const int row = local->Version(0).toStdString() == from ? 1 : 0;
    const std::string to = local->Version(row).toStdString();
    emit c->changelogManager()->ChangelogLocalSelected(row);
    ASSERT_EQ(c->player()->GetLogVersion(), to) << c->statusText().toStdString();
  });
  EXPECT_TRUE(test::StartTestEnvironment::s_lastException.empty()) << test::StartTestEnvironment::s_lastException;
}

TEST_F(MemoryRoundsTest, OpeningAndClosingEachWindowFiftyTimes) {
  MusicalMainController* c = Launch();
  ASSERT_TRUE(c && c->player());
  QObject* window = m_launcher->mainWindow();
  auto* menu = window->property("menu").value<QObject*>();
  ASSERT_NE(menu, nullptr);
  const auto trigger = [&](const char* name) {
    QObject* action = menu->findChild<QObject*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    QMetaObject::invokeMethod(action, "trigger");
  };
  const int start = static_cast<int>(c->player()->GetCurrentStartTickIndex());

  ExpectFlat([&] {
    // About, from the menu.
    trigger("about");
    QObject* about = menu->property("aboutWindow").value<QObject*>();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(about->property("visible").toBool());
    CloseWindow(about);

    // The jump-to-bar popup.
    QMetaObject::invokeMethod(window, "startJumpToBar");
    QMetaObject::invokeMethod(window, "jumpToBar", Q_ARG(QString, "3"));

    // The past-logs window.
    c->showChangelogManager();
    ASSERT_NE(c->changelogManager(), nullptr);
    CloseWindow(c->changelogManager()->qmlObject());

    // The effect manager, from the menu.
    trigger("sfxManager");
    ASSERT_NE(c->effectManager(), nullptr);
    CloseWindow(c->effectManager()->qmlObject());

    // The MIDI manager, from the menu.
    trigger("midiManager");
    ASSERT_NE(c->midiManager(), nullptr);
    CloseWindow(c->midiManager()->qmlObject());

    // The output paths window.
    QMetaObject::invokeMethod(window, "outputPathsOpened");
    ASSERT_NE(c->outputPaths(), nullptr);
    CloseWindow(c->outputPaths()->qmlObject());

    // Every edit tool from the edit bar, new.
    for (const char* ranged : {"cutButtonPressed", "skipButtonPressed", "vampButtonPressed", "transposeButtonPressed",
                               "tempoButtonPressed", "repeatButtonPressed", "clickButtonPressed"}) {
      QMetaObject::invokeMethod(window, ranged, Q_ARG(int, start), Q_ARG(int, start + 3840));
    }
    QMetaObject::invokeMethod(window, "caesuraButtonPressed", Q_ARG(int, start + 960));
    QMetaObject::invokeMethod(window, "markerButtonPressed", Q_ARG(int, start + 960));
    for (unsigned char code : {'B', 'M', '@', 'C', 'D', 'A', 'L', 'N', 'E'}) {
      ASSERT_NE(c->editTool(code), nullptr) << code;
      CloseWindow(c->editTool(code)->qmlObject());
    }

    // A message, and the unsaved-changes prompt answered "Cancel".
    c->showDialog("A message.", "Round", 0);
    ASSERT_NE(c->messageDialog(), nullptr);
    CloseWindow(c->messageDialog()->qmlObject());
    c->editController()->markChangeLogModified();
    emit c->Closing();
    ASSERT_NE(m_launcher->savePrompt(), nullptr);
    QMetaObject::invokeMethod(m_launcher->savePrompt()->window(), "negated");
    ASSERT_FALSE(m_launcher->closingPending());
  });
  EXPECT_TRUE(test::StartTestEnvironment::s_lastException.empty()) << test::StartTestEnvironment::s_lastException;
}

}  // namespace
}  // namespace qarn::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new qarn::test::StartTestEnvironment);
  return RUN_ALL_TESTS();
}
