#pragma once
// The program's own GUI application (the one that catches exceptions from event
// handlers) for the start-up tests, with the two QML modules linked in, and a data
// folder of its own for every test through XDG_DATA_HOME.

#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "app/shell/musical_app.h"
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

// Points the platform's data location at a fresh folder for the test's lifetime.
class ScopedDataHome {
 public:
  ScopedDataHome() {
    const char* old = std::getenv("XDG_DATA_HOME");
    m_had = old != nullptr;
    if (m_had) {
      m_old = old;
    }
    ::setenv("XDG_DATA_HOME", m_dir.str().c_str(), 1);
  }
  ~ScopedDataHome() {
    if (m_had) {
      ::setenv("XDG_DATA_HOME", m_old.c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
  bool m_had = false;
  std::string m_old;
};

}  // namespace qarn::test
