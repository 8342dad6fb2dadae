#pragma once
// The program's own GUI application (the one that catches exceptions from event
// handlers) for the start-up tests, with the two QML modules linked in, a data folder
// of its own for every test through XDG_DATA_HOME, a system data folder of its own
// through XDG_DATA_DIRS, and the demo show installed as the current show.

#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QQuickStyle>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/current_show_record.h"
#include "app/shell/musical_app.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace qarn::test {

class StartTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "qarn-start-tests";
    static char* argv[] = {name, nullptr};
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    s_app = new qt::GuardedGuiApplication(argc, argv, [](const std::exception& e) { s_lastException = e.what(); });
  }
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete s_app;
    s_app = nullptr;
  }

  static inline qt::GuardedGuiApplication* s_app = nullptr;
  static inline std::string s_lastException;
};

// Turns the event loop until `done` holds, within the whole program's deadline.
inline bool Spin(const std::function<bool()>& done) {
  return Eventually(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
      },
      kProgramDeadline);
}

// Runs the event loop with `action` as its first event until the program is asked to
// end: the exit code, or -1 when nothing ended it within `limitMs` (a program that must
// run on is given less time).
inline int RunUntilExit(const std::function<void()>& action, int limitMs = 5000) {
  QTimer start;
  start.setSingleShot(true);
  QObject::connect(&start, &QTimer::timeout, action);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  start.start(0);
  deadline.start(limitMs);
  return QCoreApplication::exec();
}

// Points an environment variable naming a folder at a fresh one for the object's lifetime.
class ScopedFolderVariable {
 public:
  explicit ScopedFolderVariable(const char* name) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (m_had) {
      m_old = old;
    }
    ::setenv(name, m_dir.str().c_str(), 1);
  }
  ~ScopedFolderVariable() {
    if (m_had) {
      ::setenv(m_name, m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }
  ScopedFolderVariable(const ScopedFolderVariable&) = delete;
  ScopedFolderVariable& operator=(const ScopedFolderVariable&) = delete;
  const TempDir& dir() const { return m_dir; }

 private:
  const char* m_name;
  TempDir m_dir;
  bool m_had = false;
  std::string m_old;
};

// The platform's data location (XDG_DATA_HOME).
class ScopedDataHome : public ScopedFolderVariable {
 public:
  ScopedDataHome() : ScopedFolderVariable("XDG_DATA_HOME") {}
};

// The system data folders (XDG_DATA_DIRS), where the effect manifest is looked up.
class ScopedSystemData : public ScopedFolderVariable {
 public:
  ScopedSystemData() : ScopedFolderVariable("XDG_DATA_DIRS") { std::filesystem::create_directories(Effects()); }
  std::filesystem::path Effects() const { return dir().path() / "qarn_data" / "sfx"; }
};

// Installs the demo show built at `demoShow` as the current show of the data folder
// `home`; returns the product's folder there (the show is its "harbour_lights").
inline std::filesystem::path InstallDemoShow(const TempDir& home, const std::string& demoShow,
                                             const std::string& serverBaseUrl = "") {
  const std::filesystem::path data = home.path() / "velora";
  std::filesystem::create_directories(data);
  std::filesystem::copy(demoShow, data / "harbour_lights", std::filesystem::copy_options::recursive);
  CurrentShowRecord{"harbour_lights", "Harbour Lights", "Qarn Demo Company", serverBaseUrl}.Save(data.string());
  return data;
}

}  // namespace qarn::test
