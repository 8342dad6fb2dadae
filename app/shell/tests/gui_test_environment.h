#pragma once
// One QGuiApplication for a GoogleTest program, created before the first test and
// destroyed after the last, so listing the tests needs no display.

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace qarn::test {

class GuiTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "qarn-gui-tests";
    static char* argv[] = {name, nullptr};
    m_app = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override {
    RunDeferredDeletes();
    m_app.reset();
  }

  // Runs pending deleteLater() calls, as the event loop would.
  static void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

 private:
  std::unique_ptr<QGuiApplication> m_app;
};

}  // namespace qarn::test
