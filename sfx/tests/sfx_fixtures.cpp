#include "sfx/tests/sfx_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "audio/tests/vorbis_fixture.h"
#include "sfx/effect_file_key.h"

namespace qarn::sfx::test {
namespace {

std::unique_ptr<QCoreApplication>& App() {
  static std::unique_ptr<QCoreApplication> app;
  return app;
}

}  // namespace

void QtEnvironment::SetUp() {
  static int argc = 1;
  static char name[] = "qarn-sfx-tests";
  static char* argv[] = {name, nullptr};
  App() = std::make_unique<QCoreApplication>(argc, argv);
}

void QtEnvironment::TearDown() {
  App().reset();
  // Qt Multimedia's connection to the audio server is torn down by global destructors
  // while the audio client library's own thread may still be dispatching; now and then
  // that trips an assertion inside the library after every test has passed. Registered
  // last, this runs first at exit: look for leaks now, then leave with the tests' verdict
  // before those destructors run.
  std::atexit([] {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
  });
}

bool InstallQtEnvironment() {
  // Once per program, however many test files ask: a second application object would
  // replace the first under Qt's feet.
  static const bool installed = [] {
    ::testing::AddGlobalTestEnvironment(new QtEnvironment());
    return true;
  }();
  return installed;
}

std::vector<uint8_t> SineOgg(int channels, long rate, long frames) {
  return qarn_audio::test::EncodeSine(channels, rate, frames);
}

std::vector<uint8_t> SineEffectFile(int channels, long rate, long frames) {
  auto bytes = SineOgg(channels, rate, frames);
  for (auto& byte : bytes) {
    byte ^= audio::kEffectFileKey;
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace qarn::sfx::test
