// The settings lock: one read-merge-write at a time across processes and threads; a
// holder that dies lets go; what cannot be a lock file is refused with the reason. The
// saver that waits for it, and what an end without the window saves in its time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/abrupt_end.h"
#include "core/file_lock.h"
#include "core/settings_saver.h"
#include "testing/recording_gui_observer.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qarn::core::FileLockError;
using qarn::core::WithFileLock;

// Long enough for a busy machine; a test that waits it out has failed anyway.
constexpr auto kPatient = 30'000ms;

// A child process that takes the lock and says so on a pipe, then waits for a byte (or
// its death) to let go.
class Holder {
 public:
  explicit Holder(const std::string& lockPath) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
      throw std::runtime_error("no pipe");
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      try {
        WithFileLock(lockPath, kPatient, [&] {
          const char byte = 'y';
          if (::write(ready[1], &byte, 1) != 1)
            ::_exit(3);
          char go = 0;
          [[maybe_unused]] const ssize_t got = ::read(release[0], &go, 1);
        });
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char byte = 0;
    m_holds = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
  }
  ~Holder() {
    Release();
    Reap();
  }
  bool Holds() const { return m_holds; }
  void Release() {
    if (m_release >= 0) {
      const char byte = 'g';
      [[maybe_unused]] const ssize_t written = ::write(m_release, &byte, 1);
      ::close(m_release);
      m_release = -1;
    }
  }
  // Killed as a user or the system kills a program: nothing of its own runs after.
  void Kill() {
    ::kill(m_pid, SIGKILL);
    Reap();
    ::close(m_release);  // unwritten: no one reads it now
    m_release = -1;
  }
  int Reap() {
    if (m_pid > 0) {
      ::waitpid(m_pid, &m_status, 0);
      m_pid = -1;
    }
    return m_status;
  }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
  int m_status = 0;
  bool m_holds = false;
};

// A read-modify-write of a counter, replaced as a settings file is (a new file renamed
// over it), so the lock file is not the data's.
void Increment(const fs::path& counter) {
  long value = 0;
  {
    std::ifstream in(counter);
    in >> value;
  }
  std::this_thread::yield();
  const fs::path temporary = counter.string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  {
    std::ofstream out(temporary);
    out << value + 1;
  }
  fs::rename(temporary, counter);
}

// Several processes, each with two threads, change one file many times at once: no
// change is lost.
TEST(FileLock, ProcessesAndThreadsNeverLoseAChange) {
  qarn::test::TempDir dir;
  const std::string lock = dir.File("counter.lock");
  const fs::path counter = dir.path() / "counter";
  constexpr int kProcesses = 4;
  constexpr int kThreads = 2;
  constexpr int kRounds = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          for (int r = 0; r < kRounds; ++r) {
            try {
              WithFileLock(lock, kPatient, [&] { Increment(counter); });
            } catch (...) {
              ++failures;  // seen through the exit status
            }
          }
          (void)t;
        });
      for (auto& thread : threads)
        thread.join();
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  long value = 0;
  std::ifstream(counter) >> value;
  EXPECT_EQ(value, kProcesses * kThreads * kRounds);
}

// While another process holds it, a call waits its time and says so, without running;
// once the holder lets go, or dies holding it, the next call runs at once.
TEST(FileLock, AHolderKeepsOthersOutUntilItLetsGoOrDies) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "holder killed" : "holder lets go");
    qarn::test::TempDir dir;
    const std::string lock = dir.File("settings.lock");
    Holder holder(lock);
    ASSERT_TRUE(holder.Holds());
    bool ran = false;
    try {
      WithFileLock(lock, 50ms, [&] { ran = true; });
      ADD_FAILURE() << "taken while another process held it";
    } catch (const FileLockError& error) {
      EXPECT_EQ(error.Error(), EWOULDBLOCK);
      EXPECT_EQ(std::string(error.what()),
                "The settings lock " + lock + " cannot be taken: another holder kept it for more than 50 ms.");
    }
    EXPECT_FALSE(ran);
    if (killed) {
      holder.Kill();
    } else {
      holder.Release();
      const int status = holder.Reap();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    // Nothing waits now: the lock went with the holder, though its file stays.
    WithFileLock(lock, 0ms, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(fs::is_regular_file(lock));
  }
}

// A stale lock file holds nothing up and is left as it is; a missing one is made; a
// failed read-merge-write lets go of the lock and its error passes on.
TEST(FileLock, StaleOrMissingFilesAndFailuresHoldNothingUp) {
  qarn::test::TempDir dir;
  const std::string stale = dir.File("stale.lock");
  std::ofstream(stale) << "12345 a writer long gone\n";
  int runs = 0;
  WithFileLock(stale, 0ms, [&] { ++runs; });
  std::ifstream in(stale);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "12345 a writer long gone\n");

  const std::string missing = dir.File("missing.lock");
  EXPECT_THROW(WithFileLock(missing, 0ms, [&] { throw std::runtime_error("disk full"); }), std::runtime_error);
  EXPECT_TRUE(fs::is_regular_file(missing));
  WithFileLock(missing, 0ms, [&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

// What cannot be a lock file is refused at once, named with the reason, and left in
// place; nothing runs.
TEST(FileLock, WhatIsNotAFileAtTheNameIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string&, const fs::path&)> make;
    std::string reason;
    bool inMissingFolder = false;
  };
  const std::vector<Case> cases = {
      {"folder", [](const std::string& at, const fs::path&) { fs::create_directory(at); }, "it is a folder"},
      {"pipe", [](const std::string& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       "it is not a regular file"},
      {"link to a file",
       [](const std::string& at, const fs::path& dir) {
         std::ofstream(dir / "target") << "";
         fs::create_symlink(dir / "target", at);
       },
       "it is a link, which is not followed"},
      {"link to nothing", [](const std::string& at, const fs::path& dir) { fs::create_symlink(dir / "nothing", at); },
       "it is a link, which is not followed"},
      {"in a missing folder", [](const std::string&, const fs::path&) {}, "No such file or directory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qarn::test::TempDir dir;
    const std::string lock = c.inMissingFolder ? dir.File("gone/settings.lock") : dir.File("settings.lock");
    c.make(lock, dir.path());
    const auto before = fs::symlink_status(lock).type();
    const auto started = std::chrono::steady_clock::now();
    bool ran = false;
    try {
      WithFileLock(lock, kPatient, [&] { ran = true; });
      ADD_FAILURE() << "taken";
    } catch (const FileLockError& error) {
      EXPECT_EQ(std::string(error.what()), "The settings lock " + lock + " cannot be taken: " + c.reason + ".");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, kPatient / 2) << "refused at once";
    EXPECT_FALSE(ran);
    EXPECT_EQ(fs::symlink_status(lock).type(), before);
  }
}

}  // namespace

// Every merging settings file takes its lock so: held by another copy past the wait, the
// save does not run and the error says so; with no lock to be had at all (a folder at its
// name), the save runs without it and says why.
TEST(FileLock, ASettingsLockThatCannotBeHadAtAllHoldsNoSaveUp) {
  qarn::test::TempDir dir;
  const std::string settings = dir.File("settings");
  {
    Holder holder(qarn::core::SettingsLockPath(settings));
    ASSERT_TRUE(holder.Holds());
    bool ran = false;
    try {
      qarn::core::WithSettingsFileLockIfAny(settings, 50ms, [&] { ran = true; });
      ADD_FAILURE() << "taken while held";
    } catch (const FileLockError& error) {
      EXPECT_EQ(error.Error(), EWOULDBLOCK);
    }
    EXPECT_FALSE(ran);
  }
  fs::remove(qarn::core::SettingsLockPath(settings));
  fs::create_directories(qarn::core::SettingsLockPath(settings) + "/inside");
  int runs = 0;
  EXPECT_EQ(qarn::core::WithSettingsFileLockIfAny(settings, kPatient, [&] { ++runs; }),
            "The settings lock " + settings + ".lock cannot be taken: it is a folder.");
  EXPECT_EQ(runs, 1);
  // The save's own failure passes on as it is.
  EXPECT_THROW(qarn::core::WithSettingsFileLockIfAny(settings, kPatient, [] { throw std::runtime_error("disk full"); }),
               std::runtime_error);
}

// The settings saver: changes requested from several threads while it saves are all
// saved, the last one last; then a change whose one attempt is refused (a full disk, or
// another copy's lock), with no request after it, is made again by the saver itself, and
// waiting for the saves ends once it is made.
TEST(SettingsSaver, EveryChangeIsSavedAndARefusedSaveIsMadeAgain) {
  using Attempt = qarn::core::SettingsSaver::Attempt;
  for (const Attempt refusal : {Attempt::Failed, Attempt::LockHeld}) {
    SCOPED_TRACE(refusal == Attempt::Failed ? "failed" : "lock held");
    std::atomic<int> changed{0};
    std::atomic<int> saved{0};
    // The change whose first attempt is refused, and the attempts made for it.
    std::atomic<int> refuse{-1};
    std::atomic<int> attemptsForIt{0};
    qarn::core::SettingsSaver saver(
        [&] {
          const int now = changed.load();
          if (now == refuse.load() && ++attemptsForIt == 1)
            return refusal;
          saved = now;
          return Attempt::Saved;
        },
        1ms);
    std::vector<std::thread> changers;
    for (int t = 0; t < 4; ++t) {
      changers.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          ++changed;
          saver.Request();
        }
      });
    }
    for (std::thread& changer : changers)
      changer.join();
    ASSERT_TRUE(saver.WaitUntilSaved(kPatient));
    EXPECT_FALSE(saver.Pending());
    EXPECT_EQ(saved.load(), 800);

    // [WHEN] the one attempt for the last change is refused, and nothing asks again
    refuse = 801;
    ++changed;
    saver.Request();
    // [THEN] the saver makes it again on its own
    EXPECT_TRUE(saver.WaitUntilSaved(kPatient));
    EXPECT_FALSE(saver.Pending());
    EXPECT_EQ(saved.load(), 801);
    EXPECT_EQ(attemptsForIt.load(), 2);
  }
}

// An end without the window: the duties run, the last registered first; a save made in
// time is said as saved, one held up past the time is said with its reason and kept for
// the next start, which tells it once.
TEST(AbruptEnd, WhatCannotBeSavedInTimeIsToldByTheNextStartOnce) {
  qarn::test::TempDir dir;
  const std::string held = dir.File("held_settings");
  std::vector<int> order;
  std::atomic<bool> saved{false};
  std::atomic<bool> meanwhile{false};
  qarn::core::AbruptEndDuty first([&] { order.push_back(1); });
  qarn::core::AbruptEndDuty second([&] { order.push_back(2); });
  qarn::core::AbruptEndSave quick(qarn::core::AbruptEndSettings{
      "the quick settings", dir.File("quick_settings"), [&] { saved = true; }, [&] { return !saved.load(); },
      [] { return std::string(); }});
  qarn::core::AbruptEndSave slow(qarn::core::AbruptEndSettings{
      "the held settings", held, [] {}, [] { return true; },
      [] { return std::string("Another copy of the program holds their lock."); }});
  const std::vector<std::string> lines = qarn::core::EndAbruptly(300ms, [&] { meanwhile = true; });
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_TRUE(meanwhile.load());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "The quick settings are saved.",
                       "The held settings changed in this run are not saved; the next start says so. Another copy of "
                       "the program holds their lock."}));
  EXPECT_FALSE(fs::exists(dir.File("quick_settings.notice")));

  const std::string told = "When the program last closed, its display was gone, and the held settings changed in "
                           "that run were not saved. Another copy of the program holds their lock.";
  qarn::test::RecordingGuiObserver gui;
  qarn::core::TellNoticesOfLastClose(held);
  qarn::core::TellNoticesOfLastClose(held);
  const auto notices = gui.Of(notify::GuiItem::StatusNotice);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, told);
  EXPECT_FALSE(fs::exists(held + ".notice"));
}
