#pragma once
// One Qt application object for a whole test program, and a deadline wait that keeps
// its event loop turning. Header-only, so only test programs that use Qt link Qt.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <string>

#include "testing/eventually.h"

namespace qarn::test {

template <typename App = QCoreApplication>
class QtAppEnvironment : public ::testing::Environment {
 public:
  // `name` becomes the application's name (it decides the standard folders).
  explicit QtAppEnvironment(std::string name) : m_name(std::move(name)) {}
  void SetUp() override {
    m_argv[0] = m_name.data();
    m_app = new App(m_argc, m_argv);
  }
  void TearDown() override {
    delete m_app;
    m_app = nullptr;
  }

 private:
  std::string m_name;
  int m_argc = 1;
  char* m_argv[2] = {nullptr, nullptr};
  App* m_app = nullptr;
};

// Spins the event loop until the predicate holds or the deadline passes.
template <typename Predicate>
bool SpinUntil(Predicate predicate) {
  return Eventually([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return predicate();
  });
}

}  // namespace qarn::test
