// The time-stretcher stand-in: exact output counts per call, the announced latency,
// and what a listener hears: the length follows the time factor and the pitch the
// pitch factor (counted by zero crossings of a tone whose cycle is a whole number
// of samples).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/ztx/stretcher.h"

namespace qarn::ztx {
namespace {

constexpr double kRate = 44100;
constexpr double kTone = 441;  // a cycle is exactly 100 samples

std::vector<int16_t> Tone(long long frames, long long first = 0, double amplitude = 10000) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (long long i = 0; i < frames; ++i) {
    const auto value = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * kTone * (first + i) / kRate)));
    samples[static_cast<size_t>(i) * 2] = samples[static_cast<size_t>(i) * 2 + 1] = value;
  }
  return samples;
}

// Upward zero crossings of the left channel per second.
double FrequencyOf(const std::vector<int16_t>& samples, size_t firstFrame, size_t frames) {
  int crossings = 0;
  for (size_t i = firstFrame + 1; i < firstFrame + frames; ++i) {
    if (samples[(i - 1) * 2] < 0 && samples[i * 2] >= 0) {
      ++crossings;
    }
  }
  return crossings * kRate / static_cast<double>(frames);
}

struct Played {
  std::vector<int16_t> output;
  long long calls = 0;
};

// Plays `seconds` of the tone through the stretcher in 100 ms output blocks.
Played Play(Stretcher& stretcher, double timeFactor, double pitchFactor, double seconds) {
  Played run;
  const long long inputPerCall = std::llround(4410 / timeFactor);
  long long position = 0;
  while (position < static_cast<long long>(seconds * kRate)) {
    const std::vector<int16_t> input = Tone(inputPerCall, position);
    std::vector<int16_t> output(static_cast<size_t>(Stretcher::MaxOutputFrames(timeFactor, inputPerCall)) * 2);
    const long long made = stretcher.Process(timeFactor, pitchFactor, input.data(), output.data(), inputPerCall);
    EXPECT_EQ(made, Stretcher::OutputFrameCount(timeFactor, inputPerCall));
    run.output.insert(run.output.end(), output.begin(), output.begin() + made * 2);
    position += inputPerCall;
    ++run.calls;
  }
  return run;
}

TEST(Stretcher, OutputStartsWithTheLatencyAsSilenceThenTheTone) {
  Stretcher stretcher(kRate, 2);
  const Played run = Play(stretcher, 1.0, 1.0, 1.0);
  const long long latency = stretcher.LatencyFrames();
  ASSERT_GT(latency, 0);
  for (long long i = 0; i < latency - 64; ++i) {
    ASSERT_EQ(run.output[static_cast<size_t>(i) * 2], 0) << "frame " << i;
  }
  // After the latency the tone is there at its level: peak within 10 % (the
  // stretcher's windows shape the first cycles, so the peak is taken later).
  int peak = 0;
  for (size_t i = static_cast<size_t>(latency) + 4410; i < static_cast<size_t>(latency) + 8820; ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(run.output[i * 2])));
  }
  EXPECT_NEAR(peak, 10000, 1000);
}

struct Case {
  const char* name;
  double timeFactor;
  int halfSteps;
};

class StretcherCase : public ::testing::TestWithParam<Case> {};

TEST_P(StretcherCase, PitchFollowsThePitchFactorAndCountsStayExact) {
  const Case c = GetParam();
  Stretcher stretcher(kRate, 2);
  const double pitchFactor = std::pow(2.0, c.halfSteps / 12.0);
  const Played run = Play(stretcher, c.timeFactor, pitchFactor, 4.0);
  // Measured over 2 s after the latency and the start: 1 % allows a crossing or two
  // at phase jumps of the stretcher's overlap.
  const size_t from = static_cast<size_t>(stretcher.LatencyFrames()) + 22050;
  EXPECT_NEAR(FrequencyOf(run.output, from, 88200), kTone * pitchFactor, kTone * pitchFactor * 0.01);
  EXPECT_EQ(stretcher.UnderrunFrames(), 0);
}

INSTANTIATE_TEST_SUITE_P(Factors, StretcherCase,
                         ::testing::Values(Case{"slower", 1.25, 0}, Case{"faster", 0.8, 0}, Case{"up", 1.0, 2},
                                           Case{"down", 1.0, -2}, Case{"slowerUp", 1.1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stretcher, QueueStaysNearItsLevelOverLongRuns) {
  // Ten minutes at a factor whose announced counts round every call: the audible
  // position must not drift from the counts by more than a 100 ms block.
  // One channel: the queue's arithmetic is the same, at half the cost.
  Stretcher stretcher(kRate, 1);
  const double timeFactor = 1.0 / 1.1;
  const long long inputPerCall = 4851;                    // 4410.0 x 1.1; rounds every call
  const std::vector<int16_t> input = Tone(inputPerCall);  // read as mono: the tone at half the rate
  std::vector<int16_t> output(static_cast<size_t>(inputPerCall) + 16);
  long long level = -1;
  long long worst = 0;
  for (int call = 0; call < 6000; ++call) {
    stretcher.Process(timeFactor, 1.0, input.data(), output.data(), inputPerCall);
    if (call == 20) {
      level = stretcher.QueuedFrames();
    } else if (call > 20) {
      worst = std::max(worst, std::llabs(stretcher.QueuedFrames() - level));
    }
  }
  EXPECT_LT(worst, 4410);
  EXPECT_EQ(stretcher.UnderrunFrames(), 0);
}

TEST(Stretcher, ResetStartsANewStreamWithTheLatencyAgain) {
  Stretcher stretcher(kRate, 2);
  Play(stretcher, 1.25, 1.0, 0.5);
  stretcher.Reset();
  EXPECT_EQ(stretcher.QueuedFrames(), 0);
  const Played run = Play(stretcher, 1.25, 1.0, 0.2);
  EXPECT_EQ(run.output[0], 0);
  EXPECT_THROW(Stretcher(kRate, 0), std::invalid_argument);
}

}  // namespace
}  // namespace qarn::ztx
