// The pitch and tempo filter in the whole chain (filter, output, sound buffer on a
// manual clock, WAV capture): at tempo 1 it is transparent, it fades in after a seek
// while stopped, it crossfades at jumps so no step between samples exceeds what the
// content itself has, and it stretches and shifts as the factors ask (length by
// frame count, pitch by zero crossings of a tone whose cycle is 100 frames).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <thread>

#include "audio/dsp_handler.h"
#include "audio/tests/chain_fixture.h"

namespace qarn_audio::test {
namespace {

// Upward zero crossings of the left channel, as a frequency.
double FrequencyOf(const std::vector<int16_t>& samples, size_t from, size_t frames) {
  int crossings = 0;
  for (size_t i = from + 1; i < from + frames; ++i) {
    if (samples[(i - 1) * 2] < 0 && samples[i * 2] >= 0) {
      ++crossings;
    }
  }
  return crossings * kRate / static_cast<double>(frames);
}

size_t LastSoundingFrame(const std::vector<int16_t>& samples) {
  for (size_t i = samples.size() / 2; i > 0; --i) {
    if (samples[(i - 1) * 2] != 0) {
      return i;
    }
  }
  return 0;
}

TEST(PitchTempoFilter, AtTempoOneTheContentPassesUnchanged) {
  const std::vector<int16_t> tone = Tone(22050);
  Chain chain(tone, true);
  chain.Begin();
  chain.PlayToStop();
  const std::vector<int16_t> captured = chain.Close();
  ASSERT_GE(captured.size(), tone.size());
  EXPECT_TRUE(std::equal(tone.begin(), tone.end(), captured.begin()));
}

TEST(PitchTempoFilter, SeekWhileStoppedFadesInLinearlyOver441Frames) {
  const std::vector<int16_t> tone = Tone(22050);
  Chain chain(tone, true);
  chain.player.Seek(0, true);
  chain.Begin();
  chain.PlayToStop();
  const std::vector<int16_t> captured = chain.Close();
  ASSERT_GE(captured.size(), tone.size());
  for (size_t k : {0u, 1u, 25u, 100u, 220u, 440u}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(captured[k * 2], static_cast<int16_t>(std::lround(tone[k * 2] * (k / 441.0))));
  }
  EXPECT_TRUE(std::equal(tone.begin() + 441 * 2, tone.end(), captured.begin() + 441 * 2));
}

struct JumpCase {
  const char* name;
  long long from;
  long long to;
  bool vampRepeatOrCut;
  long double tempoScale;
};

class FilterJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(FilterJump, NoStepAtTheJumpExceedsTheContentsOwn) {
  const JumpCase c = GetParam();
  const std::vector<int16_t> tone = Tone(44100 * 2);
  const int contentStep = LargestStep(tone);
  Chain chain(tone, true);
  chain.player.SetFactors(c.tempoScale, 0);
  chain.player.SetJump(c.from, c.to, c.vampRepeatOrCut);
  chain.Begin();
  chain.PlayToStop();
  const std::vector<int16_t> captured = chain.Close();
  const size_t end = LastSoundingFrame(captured);
  ASSERT_GT(end, 20000u);
  // A linear crossfade between two tones adds at most their difference / 441 per
  // frame, and mostly where their own steps are small: 3 % covers it; stretched,
  // 10 % more for the stretcher's amplitude ripple. Without the crossfade the jump
  // is a step of up to twice the amplitude (20000). The last 100 ms are left out:
  // the stretcher is flushed there and the song ends mid-cycle.
  const double tolerance = c.tempoScale == 1.0L ? 1.03 : 1.13;
  EXPECT_LE(LargestStep(captured, 0, end - 4410), contentStep * tolerance) << "content step " << contentStep;
}

INSTANTIATE_TEST_SUITE_P(Jumps, FilterJump,
                         ::testing::Values(JumpCase{"skipForwardInverted", 10000, 30050, false, 1.0L},
                                           JumpCase{"vampBackQuarter", 30000, 5025, true, 1.0L},
                                           JumpCase{"skipStretched", 20000, 50050, false, 1.1L},
                                           JumpCase{"vampStretched", 30000, 10025, true, 0.9L}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StretchCase {
  const char* name;
  long double tempoScale;
  int halfSteps;
};

class FilterStretch : public ::testing::TestWithParam<StretchCase> {};

TEST_P(FilterStretch, LengthFollowsTheTempoScaleAndPitchTheTransposition) {
  const StretchCase c = GetParam();
  const long long contentFrames = 44100 * 3;
  Chain chain(Tone(contentFrames), true);
  chain.player.SetFactors(c.tempoScale, c.halfSteps);
  chain.Begin();
  chain.PlayToStop();
  const std::vector<int16_t> captured = chain.Close();
  const double expected = static_cast<double>(contentFrames) / static_cast<double>(c.tempoScale);
  // The last sounding frame: within one 100 ms segment of the length the scale asks.
  EXPECT_NEAR(static_cast<double>(LastSoundingFrame(captured)), expected, 4410.0);
  // Pitch over one second in the middle; 1 % allows a crossing or two where the
  // stretcher's windows overlap.
  const double pitch = 441.0 * std::pow(2.0, c.halfSteps / 12.0);
  EXPECT_NEAR(FrequencyOf(captured, static_cast<size_t>(expected / 2 - 22050), 44100), pitch, pitch * 0.01);
  // No clicks: no step larger than the tone's own (raised with its pitch), 10 % for
  // the stretcher's amplitude ripple. The last 100 ms are left out: there the
  // stretcher is flushed with silence and the song simply ends mid-cycle.
  const size_t end = LastSoundingFrame(captured);
  ASSERT_GT(end, 4410u);
  EXPECT_LE(LargestStep(captured, 0, end - 4410),
            LargestStep(Tone(44100)) * std::pow(2.0, std::max(0, c.halfSteps) / 12.0) * 1.1);
}

INSTANTIATE_TEST_SUITE_P(Factors, FilterStretch,
                         ::testing::Values(StretchCase{"faster", 1.25L, 0}, StretchCase{"slower", 0.8L, 0},
                                           StretchCase{"up", 1.0L, 2}, StretchCase{"downSlower", 0.9L, -2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChangeCase {
  const char* name;
  long double before;
  int beforeSteps;
  long double after;
  int afterSteps;
};

class FilterFactorChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FilterFactorChange, ChangingTempoOrPitchWhilePlayingCrossfadesWithoutAClick) {
  const ChangeCase c = GetParam();
  const std::vector<int16_t> tone = Tone(44100 * 2);
  Chain chain(tone, true);
  chain.player.SetFactors(c.before, c.beforeSteps);
  chain.player.SetFactorsFrom(30000, c.after, c.afterSteps);
  chain.Begin();
  chain.PlayToStop();
  const std::vector<int16_t> captured = chain.Close();
  const size_t end = LastSoundingFrame(captured);
  ASSERT_GT(end, 30000u);
  // As for jumps: 13 % over the tone's own step (raised with the higher pitch), the
  // last 100 ms (the stretcher's flush) left out.
  const double pitch = std::pow(2.0, std::max({0, c.beforeSteps, c.afterSteps}) / 12.0);
  EXPECT_LE(LargestStep(captured, 0, end - 4410), LargestStep(tone) * pitch * 1.13);
}

INSTANTIATE_TEST_SUITE_P(Changes, FilterFactorChange,
                         ::testing::Values(ChangeCase{"intoStretch", 1.0L, 0, 1.2L, 0},
                                           ChangeCase{"outOfStretch", 0.9L, 0, 1.0L, 0},
                                           ChangeCase{"tempoToTempo", 1.1L, 0, 0.8L, 0},
                                           ChangeCase{"transpose", 1.0L, 0, 1.0L, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PitchTempoFilter, ElapsedCountIsContentFramesThroughTheTempoScaleMap) {
  Chain chain(Tone(44100 * 4), true);
  chain.player.SetFactors(1.25L, 0);
  chain.Begin();
  for (int i = 0; i < 10; ++i) {
    chain.Step();
  }
  // One second of output at 1.25 is 1.25 seconds of content.
  EXPECT_EQ(chain.filter->GetElapsedSampleCount(), 55125);
  chain.filter->Stop(true);
}

TEST(PitchTempoFilter, ResetsFromAPlayerThreadWaitForTheFillInProgress) {
  // The resets take the seek lock the fill holds, so they never change the fade,
  // counters or stretcher state in the middle of a fill (the ThreadSanitizer build
  // checks the ordering; here the play must simply go on).
  Chain chain(Tone(44100 * 4), true);
  chain.player.SetFactors(1.1L, 0);
  chain.Begin();
  std::atomic<bool> done{false};
  std::thread resetter([&] {
    while (!done) {
      chain.filter->ResetFilter();
      chain.filter->ResetDsp();
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 10; ++i) {
    chain.Step();
  }
  done = true;
  resetter.join();
  EXPECT_TRUE(chain.output->GetOutputIsRunning());
  chain.filter->Stop(true);
  chain.filter->ResetOutput();
  EXPECT_FALSE(chain.output->GetOutputIsRunning());
}

TEST(PitchTempoFilter, WithoutAnOutputItAnswersNeutrally) {
  PitchTempoAudioFilter filter;
  EXPECT_EQ(filter.GetBitsPerChannel(), 0);
  EXPECT_EQ(filter.GetBytesPerSample(), 0);
  EXPECT_EQ(filter.GetChannelCount(), 0);
  EXPECT_DOUBLE_EQ(filter.GetVolume(), 1.0);
  EXPECT_FALSE(filter.SetVolume(0.5));
}

// Without a stretcher (no output yet) no count is reached by stepping: the searches on
// the fill thread give their first estimate after a bounded number of steps.
TEST(PitchTempoFilter, WithoutAStretcherTheSampleCountSearchesEndWithTheirEstimate) {
  DspHandler dsp;
  struct Answers {
    long long required = 0;
    long long unscaled = 0;
    long double trialScale = 0;
  };
  auto answered = std::async(std::launch::async, [&] {
    Answers a;
    a.required = dsp.GetRequiredInputSampleCount(SampleCountBase(1000, 1.25L), 0);
    a.unscaled = dsp.GetUnscaledSampleCount(1.25L, 0, 1000, &a.trialScale);
    return a;
  });
  if (answered.wait_for(qarn::test::kDeadline) != std::future_status::ready) {
    ADD_FAILURE() << "a sample count search never ends";
    std::_Exit(1);  // the search cannot be stopped
  }
  const Answers a = answered.get();
  EXPECT_EQ(a.required, 1000);
  EXPECT_EQ(a.unscaled, 1250);
  EXPECT_DOUBLE_EQ(static_cast<double>(a.trialScale), 1.25);
}

}  // namespace
}  // namespace qarn_audio::test
