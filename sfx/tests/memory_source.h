#pragma once
// A ready effect source over 16-bit PCM held in memory, for tests and benchmarks that
// play effects without files.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sfx/sfx_file_interface.h"

namespace qarn::sfx::test {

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
