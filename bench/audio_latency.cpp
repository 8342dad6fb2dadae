// On the null backend (paced by the monotonic clock): the time from Play (prime the
// three segments, start) to the first non-zero frame the device renders, and, over
// a longer run, the frames the device had to play as silence because a segment was
// not refilled in time (underruns).
//
//   audio_latency [--runs N] [--seconds S]
//
// Beside it, the machine's own timer: how late a 10 ms absolute-deadline sleep
// wakes, in the same run.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/audio_sample_content.h"
#include "audio/audio_sample_output_impl.h"
#include "audio/tests/scripted_player.h"
#include "platform/dsound/open_sound_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<int16_t> Tone(long long frames) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (long long i = 0; i < frames; ++i) {
    // A cosine, so the very first frame is already non-zero.
    samples[static_cast<size_t>(i) * 2] = samples[static_cast<size_t>(i) * 2 + 1] =
        static_cast<int16_t>(std::lround(10000 * std::cos(2 * M_PI * 441 * i / 44100.0)));
  }
  return samples;
}

double TimerLatenessMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long deadline = now.tv_sec * 1000000000LL + now.tv_nsec + 10000000LL;
  timespec target{static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec * 1000000000LL + now.tv_nsec - deadline) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  double seconds = 10;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::max(1.0, std::atof(argv[i + 1]));
    }
  }
  const auto content = qarn_audio::CreateAudioSampleContentFromPcm(std::vector<uint8_t>(4), 2, 44100);
  qarn::dsound::BackendChoice nullChoice;
  nullChoice.kind = qarn::dsound::BackendChoice::Kind::Null;
  std::vector<double> firstSound;
  std::vector<double> lateness;
  for (int run = 0; run < runs; ++run) {
    qarn_audio::test::ScriptedPlayer player(Tone(44100 * 2));
    qarn::dsound::SoundBuffer* device = nullptr;
    qarn_audio::AudioSampleOutputImpl output(*content, player, [&](const auto& format, uint32_t bytes) {
      auto buffer = qarn::dsound::OpenSoundBuffer(format, bytes, nullChoice);
      device = buffer.get();
      return buffer;
    });
    const auto start = Clock::now();
    output.FillOutputBuffers();
    output.Start();
    while (device->FramesRendered() == 0) {
      std::this_thread::yield();
    }
    firstSound.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    output.Stop(true);
    lateness.push_back(TimerLatenessMicros());
  }
  std::sort(firstSound.begin(), firstSound.end());
  std::sort(lateness.begin(), lateness.end());
  std::printf("first_sound_ms p50 %.2f max %.2f (runs %d); timer_lateness_us p50 %.1f max %.1f\n",
              firstSound[firstSound.size() / 2], firstSound.back(), runs, lateness[lateness.size() / 2],
              lateness.back());

  // A long run: every segment must be refilled before it plays again.
  qarn_audio::test::ScriptedPlayer player(Tone(static_cast<long long>(44100 * (seconds + 1))));
  qarn::dsound::SoundBuffer* device = nullptr;
  qarn_audio::AudioSampleOutputImpl output(*content, player, [&](const auto& format, uint32_t bytes) {
    auto buffer = qarn::dsound::OpenSoundBuffer(format, bytes, nullChoice);
    device = buffer.get();
    return buffer;
  });
  output.FillOutputBuffers();
  output.Start();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  output.Stop(true);
  std::printf("run_s %.0f frames %llu underrun_frames %llu\n", seconds,
              static_cast<unsigned long long>(device->FramesRendered()),
              static_cast<unsigned long long>(device->StaleFramesRendered()));
  return 0;
}
