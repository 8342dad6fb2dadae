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

#include "sfx/sfx_file_interface.h"
#include "testing/eventually.h"

namespace qarn::sfx::test {

// One QCoreApplication for a whole test program (Qt Multimedia and the user-file
// decoder need it).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// Installs QtEnvironment once; call from a test's static initialiser.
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

// A ready source over given 16-bit PCM.
class MemorySource : public audio::SfxFileInterface {
 public:
  MemorySource(std::vector<int16_t> samples, unsigned channels, double rate)
      : m_samples(std::move(samples)), m_channels(channels), m_rate(rate) {}
  std::pair<const char*, const char*> Read() const override {
    const char* begin = reinterpret_cast<const char*>(m_samples.data());
    return {begin, begin + m_samples.size() * 2};
  }
  float Duration() const override {
    return static_cast<float>(static_cast<double>(m_samples.size()) / m_channels / m_rate);
  }
  unsigned ChannelCount() const override { return m_channels; }
  double SampleRate() const override { return m_rate; }
  std::string Path() const override { return "memory"; }
  int BitsPerSample() const override { return 16; }
  bool IsReady() const override { return true; }
  bool IsFailed() const override { return false; }
  std::string ErrorText() const override { return {}; }
  bool WaitUntilSettled(std::chrono::milliseconds) const override { return true; }

 private:
  std::vector<int16_t> m_samples;
  unsigned m_channels;
  double m_rate;
};

}  // namespace qarn::sfx::test
