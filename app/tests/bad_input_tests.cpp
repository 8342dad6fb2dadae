// Bad input through the whole program: the real launcher and main controller on a copy
// of the demo show, each case damaging one thing (the effect manifest, the score, the
// change log, the show folder's write access, the show server, a song's bars). After
// each the program still runs, says what is wrong in the words the user sees, plays
// and stops on the virtual MIDI backend, and the files on disk are as they were.
// Offscreen.
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/content/changelog_list_model.h"
#include "app/content/changelog_manager_controller.h"
#include "app/content/sfx/sfx_instance_list_model.h"
#include "app/content/sfx/sfx_manager_tool_controller.h"
#include "app/devices/output_paths_manager_controller.h"
#include "app/qml/qarn_ui/dialog_controller.h"
#include "app/shell/current_show_record.h"
#include "app/shell/launcher.h"
#include "app/shell/musical_main_controller.h"
#include "app/shell/tests/start_test_environment.h"
#include "app/shell/velora_player_factory.h"
#include "app/timeline/edit_controller.h"
#include "core/show_data.h"
#include "networking_http/network_settings.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/virtual/virtual_midi_backend.h"
#include "player_core/interface.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

Q_IMPORT_QML_PLUGIN(com_qarnstudio_qarn_uiPlugin)
Q_IMPORT_QML_PLUGIN(com_qarnstudio_musical_uiPlugin)

namespace qarn::qt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kLogPrefix = "Qarn_Demo_Company-Harbour_Lights-";

// Whether main() gave the process a mount namespace of its own (root only).
bool g_ownMounts = false;

using test::RunUntilExit;
using test::Spin;

// Every file under a folder with its bytes: what "nothing was lost" compares.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      files[fs::relative(entry.path(), folder).string()] = bytes.str();
    }
  }
  return files;
}

// Standard error into a file for the object's lifetime (the program's own lines).
class CapturedStderr {
 public:
  CapturedStderr() : m_path(m_dir.path() / "stderr") {
    std::fflush(stderr);
    m_saved = ::dup(2);
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CapturedStderr() { Restore(); }
  std::string Text() {
    std::fflush(stderr);
    std::ifstream in(m_path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Restore() {
    if (m_saved >= 0) {
      std::fflush(stderr);
      ::dup2(m_saved, 2);
      ::close(m_saved);
      m_saved = -1;
      // What the program wrote stays in the test's log.
      const std::string text = Text();
      std::fwrite(text.data(), 1, text.size(), stderr);
    }
  }

 private:
  test::TempDir m_dir;
  fs::path m_path;
  int m_saved = -1;
};

using test::ScopedSystemData;

// A folder made read-only for this process: by its mode for an ordinary user; for root,
// whom modes do not stop, by a read-only bind mount in the test's own mount namespace.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : m_folder(std::move(folder)) {
    if (::geteuid() != 0) {
      m_mode = fs::status(m_folder).permissions();
      fs::permissions(m_folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      m_changed = true;
    } else if (g_ownMounts && ::mount(m_folder.c_str(), m_folder.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      m_mounted = true;
      m_changed =
          ::mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
  }
  ~ReadOnlyFolder() {
    if (m_mounted) {
      ::umount2(m_folder.c_str(), MNT_DETACH);
    } else if (m_changed) {
      fs::permissions(m_folder, m_mode);
    }
  }
  // Whether a file can no longer be made there.
  bool Holds() const {
    const fs::path probe = m_folder / ".probe";
    std::ofstream out(probe);
    if (out) {
      out.close();
      fs::remove(probe);
      return false;
    }
    return true;
  }

 private:
  fs::path m_folder;
  fs::perms m_mode{};
  bool m_changed = false;
  bool m_mounted = false;
};

// A loopback listener that accepts and never answers. Records when each connection
// came and when the client gave it up.
class SilentServer {
 public:
  SilentServer() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_socket, 8) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run_(); });
  }
  ~SilentServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_socket);
  }
  int Port() const { return m_port; }
  struct Connection {
    Clock::time_point opened;
    std::optional<Clock::time_point> closed;
  };
  std::vector<Connection> Connections() {
    std::scoped_lock lock(m_mutex);
    return m_connections;
  }

 private:
  void Run_() {
    std::vector<pollfd> fds{{m_socket, POLLIN, 0}};
    while (!m_stop) {
      if (::poll(fds.data(), fds.size(), 20) <= 0) {
        continue;
      }
      if (fds[0].revents & POLLIN) {
        const int client = ::accept(m_socket, nullptr, nullptr);
        if (client >= 0) {
          std::scoped_lock lock(m_mutex);
          fds.push_back({client, POLLIN, 0});
          m_connections.push_back({Clock::now(), std::nullopt});
        }
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
          char buffer[4096];
          if (::recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0) {
            ::close(fds[i].fd);
            fds[i].fd = -1;
            std::scoped_lock lock(m_mutex);
            m_connections[i - 1].closed = Clock::now();
          }
        }
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].fd >= 0) {
        ::close(fds[i].fd);
      }
    }
  }

  int m_socket = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<Connection> m_connections;
  std::thread m_thread;
};

// Public: the table's cases act on it.
class BadInputTest : public ::testing::Test {
 public:
  BadInputTest() {
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    fs::create_directories(Data());
    fs::copy(QARN_DEMO_SHOW, Show(), fs::copy_options::recursive);
    CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", ""}.Save(Data().string());
  }
  ~BadInputTest() override {
    m_launcher.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    networking::SetNetworkSettings(networking::NetworkSettings{});
  }

  fs::path Data() const { return m_home.dir().path() / "velora"; }
  fs::path Show() const { return Data() / "harbour_lights"; }

  MusicalMainController* Launch(std::unique_ptr<PlayerFactory> factory = std::make_unique<VeloraPlayerFactory>()) {
    m_launcher = std::make_unique<Launcher>(&m_engine, std::move(factory));
    return m_launcher->mainController();
  }

  // The message dialog as the user reads it: "title: text", or empty.
  std::string Dialog() const {
    const MusicalMainController* c = m_launcher->mainController();
    const DialogController* dialog = c != nullptr ? c->messageDialog() : m_launcher->errorDialog();
    if (dialog == nullptr || dialog->qmlObject() == nullptr) {
      return {};
    }
    return dialog->qmlObject()->property("title").toString().toStdString() + ": " +
           dialog->qmlObject()->property("text").toString().toStdString();
  }

  std::string Status() const { return m_launcher->mainWindow()->property("statusText").toString().toStdString(); }

  // The window's play and stop reach the player, and the player reaches the MIDI device.
  void ExpectPlaybackWorks() {
    MusicalMainController* c = m_launcher->mainController();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->player(), nullptr) << c->statusText().toStdString();
    QObject* window = m_launcher->mainWindow();
    auto* backend = mme::GetVirtualMidiBackend();
    ASSERT_NE(backend, nullptr);
    backend->SetRecording(true);
    backend->ClearCaptured();
    QMetaObject::invokeMethod(window, "play");
    EXPECT_TRUE(Spin([&] { return c->player()->GetIsPlaying() && backend->CapturedCount() > 0; }))
        << "play did not reach the player";
    QMetaObject::invokeMethod(window, "stop");
    EXPECT_TRUE(Spin([&] { return c->player()->IsStopped(); })) << "stop did not reach the player";
    // No exception reached the application object (it would have ended the run).
    EXPECT_TRUE(test::StartTestEnvironment::s_lastException.empty()) << test::StartTestEnvironment::s_lastException;
  }

  test::ScopedDataHome m_home;
  ScopedSystemData m_system;
  QQmlApplicationEngine m_engine;
  std::unique_ptr<Launcher> m_launcher;
};

// Damage the show before start-up: the program starts, tells the user, plays, and the
// damaged files are left as they are.
TEST_F(BadInputTest, DamagedFilesAtStartUpAreToldAndTheShowStillPlays) {
  struct Case {
    const char* name;
    std::function<void(BadInputTest&)> damage;
    // What the user is told, as the program shows or prints it; holds every line of
    // `expected`.
    std::function<std::string(BadInputTest&, CapturedStderr&)> told;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"malformed effect manifest",
       [](BadInputTest& t) { std::ofstream(t.m_system.Effects() / "manifest.json") << R"({ "metadata": { "count": )"; },
       [](BadInputTest& t, CapturedStderr& err) {
         MusicalMainController* c = t.m_launcher->mainController();
         EXPECT_EQ(c->effectManager()->instanceModel()->rowCount(), 0);
         c->showEffectManager();
         EXPECT_TRUE(c->effectManager()->qmlObject()->property("visible").toBool());
         EXPECT_NE(err.Text().find("Error populating SFX Vector in SFX Manager Tool Controller: "), std::string::npos)
             << err.Text();
         return t.Status();
       },
       "Error populating SFX Vector in SFX Manager Tool Controller: Error parsing sound effects manifest."},
      {"damaged score",
       [](BadInputTest& t) {
         for (const auto& entry : fs::directory_iterator(t.Show())) {
           if (entry.path().extension() == ".score") {
             std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "0123456789";
           }
         }
       },
       [](BadInputTest& t, CapturedStderr&) {
         QObject* page = t.m_launcher->mainWindow()->findChild<QObject*>("scorePageText");
         EXPECT_NE(page, nullptr);
         return (page != nullptr ? page->property("text").toString().toStdString() : std::string()) + "\n" +
                t.Status();
       },
       "No Score\nThe score cannot be read: "},
      {"a song whose bars cannot be drawn",
       [](BadInputTest& t) {
         // Song "10" gets a second bar on the tick of its third bar.
         const std::string key = qarn_sec::KeyPathForShow(t.Show().string());
         std::string path;
         for (const auto& entry : fs::directory_iterator(t.Show())) {
           if (entry.path().extension() == ".showdata") {
             path = entry.path().string();
           }
         }
         qarn_midi::ShowData show(path, key);
         qarn_midi::ShowData changed;
         for (const auto& [number, song] : show.GetSongs()) {
           qarn_midi::SongData copy(*song);
           if (number == "10") {
             TL::TimelineSequence<TL::BarsBeats> bars;
             int downbeats = 0;
             for (const TL::BarsBeats& item : copy.GetTimeline().GetBarsBeats()) {
               bars.push_back(item);
               if (item.beat == 1 && ++downbeats == 3) {
                 bars.push_back(TL::BarsBeats(item.tick, "3a", 1));
               }
             }
             copy.GetTimeline().SetBarsBeats(std::move(bars));
           }
           changed.AddSong(std::move(copy));
         }
         changed.Save(path, key);
       },
       [](BadInputTest& t, CapturedStderr&) {
         MusicalMainController* c = t.m_launcher->mainController();
         QMetaObject::invokeMethod(t.m_launcher->mainWindow(), "nextSong");
         EXPECT_TRUE(Spin([&] { return c->player()->GetCurrentSongNumber() == "2"; }));
         QMetaObject::invokeMethod(t.m_launcher->mainWindow(), "nextSong");
         EXPECT_TRUE(Spin([&] { return c->player()->GetCurrentSongNumber() == "10"; }));
         Spin([&] { return t.Status().find("cannot be drawn") != std::string::npos; });
         return t.Status();
       },
       "The timeline of song 10 cannot be drawn: barBeat with duplicate tick index."},
      {"a damaged newest change log beside an older one",
       [](BadInputTest& t) {
         const fs::path older = t.Show() / (std::string(kLogPrefix) + "1.0.logdata");
         const fs::path newer = t.Show() / (std::string(kLogPrefix) + "1.1.logdata");
         fs::copy_file(older, newer);
         fs::resize_file(newer, fs::file_size(newer) / 2);
       },
       [](BadInputTest& t, CapturedStderr&) {
         Spin([&] { return t.Status().find("cannot be read") != std::string::npos; });
         EXPECT_EQ(t.m_launcher->mainController()->player()->GetLogVersion(), "1.0");
         return t.Status();
       },
       "The change log Qarn_Demo_Company-Harbour_Lights-1.1.logdata cannot be read, so the older "
       "Qarn_Demo_Company-Harbour_Lights-1.0.logdata is loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_launcher.reset();
    fs::remove_all(Show());
    fs::copy(QARN_DEMO_SHOW, Show(), fs::copy_options::recursive);
    fs::remove(m_system.Effects() / "manifest.json");
    c.damage(*this);
    const auto before = Snapshot(Show());
    CapturedStderr err;
    MusicalMainController* controller = Launch();
    ASSERT_NE(controller, nullptr);
    const std::string told = c.told(*this, err);
    err.Restore();
    std::istringstream lines(c.expected);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(told.find(line), std::string::npos) << line << "\n--- told:\n" << told;
    }
    ExpectPlaybackWorks();
    EXPECT_EQ(Snapshot(Show()), before) << "a file of the show changed";
  }
}

// A change log written by a newer program: at start-up the program stays up with the
// "Loading Edits Failed" message (there is no show to play); when an older log is the
// newest, start-up takes that one and the past-logs window leaves the unreadable one
// out, saying why, and the show plays.
TEST_F(BadInputTest, AChangeLogOfANewerProgramIsToldAndNothingIsLost) {
  const auto writeNewer = [&](const std::string& version) {
    std::ofstream out(Show() / (kLogPrefix + version + ".logdata"), std::ios::binary);
    const std::string bytes = std::string("QARNLOG1") + std::string("\x63\x00", 2) + std::string(32, '\0');
    out << bytes;
  };
  writeNewer("9.0");
  auto before = Snapshot(Show());
  EXPECT_EQ(Launch(), nullptr);
  EXPECT_EQ(Dialog().rfind("Loading Edits Failed: Loading show edits failed with the following error: ", 0), 0u)
      << Dialog();
  QCoreApplication::processEvents();
  EXPECT_TRUE(test::StartTestEnvironment::s_lastException.empty()) << test::StartTestEnvironment::s_lastException;
  EXPECT_EQ(Snapshot(Show()), before);
  // The message is the only window: its OK ends the program (exit code 0), rather than
  // leaving a process with no window at all.
  QObject* message = m_launcher->errorDialog()->qmlObject();
  EXPECT_EQ(RunUntilExit([&] { QMetaObject::invokeMethod(message, "accept"); }, static_cast<int>(std::chrono::milliseconds(test::kDeadline).count())), 0);

  // Older by its number, so start-up takes 1.0; then chosen by hand.
  m_launcher.reset();
  fs::remove(Show() / (std::string(kLogPrefix) + "9.0.logdata"));
  writeNewer("0.5");
  before = Snapshot(Show());
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->player()->GetLogVersion(), "1.0");
  {
    CapturedStderr err;
    controller->showChangelogManager();
    err.Restore();
    ASSERT_NE(controller->changelogManager(), nullptr);
    const ChangelogListModel* local = controller->changelogManager()->localModel();
    ASSERT_EQ(local->rowCount(), 1);
    EXPECT_EQ(local->Version(0), "1.0");
    EXPECT_NE(err.Text().find("The change log Qarn_Demo_Company-Harbour_Lights-0.5.logdata cannot be read and is not "
                              "listed: "),
              std::string::npos)
        << err.Text();
    EXPECT_NE(err.Text().find("is not supported by this program"), std::string::npos) << err.Text();
  }
  EXPECT_EQ(controller->player()->GetLogVersion(), "1.0");
  ExpectPlaybackWorks();
  EXPECT_EQ(Snapshot(Show()), before);
}

// A show folder that cannot be written: saving the edits and adding an output path are
// refused with a message, the edits stay in memory (and unsaved), and the show plays.
TEST_F(BadInputTest, AReadOnlyShowFolderRefusesSavesAndKeepsTheEdits) {
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  const auto before = Snapshot(Show());
  ReadOnlyFolder readOnly(Show());
  if (!readOnly.Holds()) {
    GTEST_SKIP() << "the show folder cannot be made read-only here (root without a mount namespace of its own)";
  }
  // Save.
  controller->editController()->markChangeLogModified();
  ASSERT_TRUE(controller->hasUnsavedChanges());
  int saved = 0;
  QObject::connect(controller, &MusicalMainController::SaveCompleted, [&] { ++saved; });
  controller->onSaveButton();
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(Dialog().rfind("Save Failed: ", 0), 0u) << Dialog();
  EXPECT_TRUE(controller->hasUnsavedChanges());

  // Output paths (the effect cue tools offer them in this product; the window is the
  // same one).
  ASSERT_NE(controller->outputPaths(), nullptr);
  QObject* paths = controller->outputPaths()->qmlObject();
  ASSERT_NE(paths, nullptr);
  const int rows = controller->outputPaths()->model()->rowCount();
  ASSERT_TRUE(QMetaObject::invokeMethod(paths, "createPathRequest", Q_ARG(QString, "Booth"),
                                        Q_ARG(QString, "(default)")));
  EXPECT_EQ(Dialog().rfind("Output Paths Not Saved: ", 0), 0u) << Dialog();
  EXPECT_EQ(controller->outputPaths()->model()->rowCount(), rows + 1) << "the new path is kept in memory";

  ExpectPlaybackWorks();
  EXPECT_EQ(Snapshot(Show()), before);
}

// A save after a damaged newest change log was skipped numbers past it and leaves it be.
TEST_F(BadInputTest, ASaveNumbersPastASkippedChangeLog) {
  const fs::path newer = Show() / (std::string(kLogPrefix) + "1.1.logdata");
  std::ofstream(newer, std::ios::binary) << "0123456789, and nothing a change log holds";
  const auto damaged = Snapshot(Show());
  MusicalMainController* controller = Launch();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->player(), nullptr) << controller->statusText().toStdString();
  EXPECT_EQ(controller->player()->GetLogVersion(), "1.0");
  controller->editController()->markChangeLogModified();
  controller->onSaveButton();
  EXPECT_EQ(controller->player()->GetLogVersion(), "1.2");
  EXPECT_TRUE(fs::exists(Show() / (std::string(kLogPrefix) + "1.2.logdata")));
  auto after = Snapshot(Show());
  for (const auto& entry : damaged) {
    EXPECT_EQ(after[entry.first], entry.second) << entry.first;
  }
  ExpectPlaybackWorks();
}

// A show server that accepts and never answers: start-up waits no longer than the
// client's time-out, says so, and opens the show from the files on disk.
TEST_F(BadInputTest, AServerThatNeverAnswersCostsAtMostTheTimeOut) {
  SilentServer server;
  CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company",
                    "http://127.0.0.1:" + std::to_string(server.Port())}
      .Save(Data().string());
  constexpr auto kTimeout = std::chrono::milliseconds(1500);
  networking::NetworkSettings settings;
  settings.apiTimeout = kTimeout;
  networking::SetNetworkSettings(settings);
  const auto before = Snapshot(Show());

  CapturedStderr err;
  MusicalMainController* controller = Launch();
  err.Restore();
  ASSERT_NE(controller, nullptr);
  const auto connections = server.Connections();
  ASSERT_EQ(connections.size(), 1u) << "one request, no retry";
  ASSERT_TRUE(connections[0].closed.has_value()) << "the client never gave up";
  const auto waited = *connections[0].closed - connections[0].opened;
  EXPECT_GE(waited, kTimeout - std::chrono::milliseconds(100));
  EXPECT_LT(waited, kTimeout + std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
  // Said in the window's status line, as on standard error.
  const std::string told =
      "Getting file list failed: No error message. Possible network failure. The show files on disk are used.";
  EXPECT_NE(err.Text().find(told), std::string::npos) << err.Text();
  EXPECT_NE(Status().find(told), std::string::npos) << Status();
  EXPECT_EQ(m_launcher->mainWindow()->property("title").toString(), "Vel|ora - Harbour Lights - Qarn Demo Company");
  ExpectPlaybackWorks();
  EXPECT_EQ(Snapshot(Show()), before);
}

}  // namespace
}  // namespace qarn::qt

int main(int argc, char** argv) {
  // Root passes every mode check: a read-only folder then needs a read-only mount, made
  // in a mount namespace of this process only (before any thread exists).
  if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
    qarn::qt::g_ownMounts = true;
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new qarn::test::StartTestEnvironment);
  return RUN_ALL_TESTS();
}
