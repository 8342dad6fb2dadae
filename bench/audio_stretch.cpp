// The pitch and tempo filter's cost per 100 ms segment of 44.1 kHz stereo, at tempo
// scales 0.8, 1.0 and 1.25 and transpositions 0 and +-2, beside a bare Rubber Band
// loop doing the same work (the same real-time options, the same input per
// segment, interleaving and conversion included) measured in the same run.
//
//   audio_stretch [--segments N]
//
// One line per case: filter p50 and p99 in microseconds, the bare loop's, and the
// ratio of the p99s. At tempo 1 and transposition 0 the filter bypasses the
// stretcher, so the bare figure there is the stretcher's cost the filter avoids.

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio_sample_output_interface.h"
#include "audio/pitch_tempo_audio_filter.h"
#include "audio/tests/scripted_player.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 44100;
// A tenth of a second at kRate: 44100 * 0.1 = 4410 frames. This is the output length, so the input
// a segment needs varies with tempo.
constexpr long long kSegmentFrames = 4410;

// The format the filter sets itself up for; nothing is played.
class FormatOnlyOutput : public qarn_audio::AudioSampleOutputInterface {
 public:
  void FillOutputBuffers() override {}
  long long GetElapsedSampleCount() const override { return 0; }
  unsigned int GetSampleRateHz() const override { return 44100; }
  bool GetOutputShouldRun() const override { return true; }
  void Pause() override {}
  void ResetOutput() override {}
  void Start() override {}
  bool Stop(bool) override { return true; }
  kit::Flag& SetAndRetrieveSeekFlag() override { return m_flag; }
  void PrepareForExit() override {}
  bool GetOutputIsRunning() const override { return true; }
  bool IsCompatibleWithContent(const qarn_audio::AudioSampleContent&, std::string&) const override { return true; }
  unsigned char GetChannelCount() const override { return 2; }
  unsigned char GetBitsPerChannel() const override { return 16; }
  unsigned char GetBytesPerSample() const override { return 4; }

 private:
  kit::Flag m_flag{"bench"};
};

// Interleaved stereo with the same 441 Hz sine in both channels. One period is exactly 100 frames
// at 44.1 kHz, so a tone whose length is a multiple of 100 can be read round and round without a
// jump at the join.
std::vector<int16_t> Tone(long long frames) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (long long i = 0; i < frames; ++i) {
    samples[static_cast<size_t>(i) * 2] = samples[static_cast<size_t>(i) * 2 + 1] =
        static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * 441 * i / kRate)));
  }
  return samples;
}

struct Figures {
  double p50 = 0;
  double p99 = 0;
};

// Sorts its own copy and picks by index, without interpolation: 300 values give p50 at index 150
// and p99 at 297, while 10 give p99 at 9, the largest. The list must not be empty, since size() -
// 1 would wrap; main's floor of 10 segments sees to that.
Figures Summarise(std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  Figures f;
  f.p50 = micros[micros.size() / 2];
  f.p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  return f;
}

// Times the count request and the read together as one segment's cost. The player and output are
// declared before the filter that is given their addresses, so they are destroyed after it.
Figures RunFilter(long double tempoScale, int halfSteps, int segments, const std::vector<int16_t>& tone) {
  qarn_audio::test::ScriptedPlayer player(tone);
  player.SetFactors(tempoScale, halfSteps);
  FormatOnlyOutput output;
  qarn_audio::PitchTempoAudioFilter filter;
  filter.SetPlayer(&player);
  filter.SetOutput(&output);
  std::vector<int16_t> destination(kSegmentFrames * 2);
  std::vector<double> micros;
  for (int i = 0; i < segments + 5; ++i) {
    const auto start = Clock::now();
    qarn_audio::SampleCountBase count =
        filter.GetNextReadSampleCount(qarn_audio::SampleCountBase(kSegmentFrames, 1.0L));
    filter.ReadSamples(&count, destination.data());
    const auto end = Clock::now();
    if (i >= 5) {  // the first blocks grow the buffers
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
  }
  return Summarise(micros);
}

Figures RunBare(long double tempoScale, int halfSteps, int segments, const std::vector<int16_t>& tone) {
  using RB = RubberBand::RubberBandStretcher;
  RB stretcher(
      44100, 2,
      RB::OptionProcessRealTime | RB::OptionEngineFaster | RB::OptionTransientsMixed | RB::OptionPitchHighConsistency);
  // Rubber Band's time ratio is output length over input length, the inverse of tempo: 1.25 gives
  // 0.8, and 0.8 gives 1.25.
  stretcher.setTimeRatio(static_cast<double>(1.0L / tempoScale));
  // Twelve half steps double the frequency: +2 gives about 1.122 and -2 about 0.891.
  stretcher.setPitchScale(std::pow(2.0, halfSteps / 12.0));
  // Has to come before the first process call, and no block passed below may be longer.
  stretcher.setMaxProcessSize(2048);
  // Input for about 4410 frames out: 3528 at tempo 0.8, 4410 at 1.0, and 5512.5 rounded up to 5513
  // at 1.25.
  const size_t input = static_cast<size_t>(std::llround(static_cast<double>(kSegmentFrames * tempoScale)));
  std::vector<float> left(8192), right(8192), outLeft(16384), outRight(16384);
  std::vector<int16_t> interleaved(16384 * 2);
  std::vector<double> micros;
  size_t position = 0;
  for (int i = 0; i < segments + 5; ++i) {
    const auto start = Clock::now();
    for (size_t done = 0; done < input;) {
      const size_t frames = std::min<size_t>(2048, input - done);
      for (size_t f = 0; f < frames; ++f) {
        // Counted in frames and wrapped at the tone's end, then doubled to reach the left sample;
        // the right one follows it.
        const size_t at = ((position + done + f) % (tone.size() / 2)) * 2;
        left[f] = tone[at] / 32768.0f;
        right[f] = tone[at + 1] / 32768.0f;
      }
      const float* planes[] = {left.data(), right.data()};
      stretcher.process(planes, frames, false);
      int available = 0;
      // No block is marked final, so what the stretcher still holds back comes out in later
      // rounds. Each batch overwrites interleaved from the start, as only the cost of the
      // conversion matters.
      while ((available = stretcher.available()) > 0) {
        float* outPlanes[] = {outLeft.data(), outRight.data()};
        const size_t got = stretcher.retrieve(outPlanes, std::min<size_t>(static_cast<size_t>(available), 16384));
        for (size_t f = 0; f < got; ++f) {
          // Stretched peaks can pass full scale, and the cast cannot hold a value beyond 16 bits,
          // so the clamp comes first.
          interleaved[f * 2] =
              static_cast<int16_t>(std::lround(std::clamp(outLeft[f] * 32768.0f, -32768.0f, 32767.0f)));
          interleaved[f * 2 + 1] =
              static_cast<int16_t>(std::lround(std::clamp(outRight[f] * 32768.0f, -32768.0f, 32767.0f)));
        }
      }
      done += frames;
    }
    position += input;
    const auto end = Clock::now();
    if (i >= 5) {
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
  }
  return Summarise(micros);
}

}  // namespace

int main(int argc, char** argv) {
  int segments = 300;
  // A flag with no value after it is ignored; text that atoi reads as 0 is raised to 10.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--segments") == 0) {
      segments = std::max(10, std::atoi(argv[i + 1]));
    }
  }
  // Three minutes, or 7,938,000 frames. The default 305 rounds take at most 305 * 5513 = 1,681,465
  // of them, so the bare loop wraps only in much longer runs.
  const std::vector<int16_t> tone = Tone(static_cast<long long>(kRate) * 60 * 3);
  std::printf("%-6s %-5s %12s %12s %12s %12s %9s\n", "tempo", "semi", "filter_p50", "filter_p99", "bare_p50",
              "bare_p99", "p99_ratio");
  for (long double tempo : {0.8L, 1.0L, 1.25L}) {
    for (int semitones : {0, -2, 2}) {
      const Figures filter = RunFilter(tempo, semitones, segments, tone);
      const Figures bare = RunBare(tempo, semitones, segments, tone);
      std::printf("%-6.2Lf %-5d %10.1fus %10.1fus %10.1fus %10.1fus %9.2f\n", tempo, semitones, filter.p50, filter.p99,
                  bare.p50, bare.p99, bare.p99 > 0 ? filter.p99 / bare.p99 : 0.0);
    }
  }
  return 0;
}
