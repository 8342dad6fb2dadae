#pragma once
// Shared fixtures of the sound-effect tests: effect files encoded at test time, an
// in-memory source, and waits that keep the test thread's event loop turning.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include "sfx/tests/memory_source.h"
#include "testing/eventually.h"

namespace qarn::sfx::test {

// One QCoreApplication for a whole test program (Qt Multimedia and the user-file
// decoder need it).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// Installs QtEnvironment (once per program); call from a test's static initialiser.
bool InstallQtEnvironment();

// Processes events until the predicate holds or the timeout passes.
template <typename Predicate>
bool SpinUntil(Predicate predicate, std::chrono::steady_clock::duration timeout = qarn::test::kDeadline) {
  return qarn::test::Eventually(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return predicate();
      },
      timeout);
}

// An Ogg Vorbis sine (440 Hz on the left, 550 Hz on the right, half scale).
std::vector<uint8_t> SineOgg(int channels, long rate, long frames);
// The same, scrambled as an installed effect file.
std::vector<uint8_t> SineEffectFile(int channels, long rate, long frames);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace qarn::sfx::test
