#pragma once
// An output chain on a sound buffer paced by a manual clock and captured to a WAV
// file: the test moves time 100 ms at a time and waits until the output's threads
// have answered (the next segment written, or the output stopped).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_sample_content.h"
#include "audio/audio_sample_output_impl.h"
#include "audio/pitch_tempo_audio_filter.h"
#include "audio/tests/scripted_player.h"
#include "platform/dsound/clock.h"
#include "platform/dsound/paced_backend.h"
#include "platform/dsound/sound_buffer.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace qarn_audio::test {

inline constexpr double kRate = 44100;

// A 441 Hz tone (a cycle is exactly 100 frames), both channels alike.
inline std::vector<int16_t> Tone(long long frames, double amplitude = 10000, double hz = 441) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (long long i = 0; i < frames; ++i) {
    const auto value = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / kRate)));
    samples[static_cast<size_t>(i) * 2] = samples[static_cast<size_t>(i) * 2 + 1] = value;
  }
  return samples;
}

inline std::unique_ptr<AudioSampleContent> StereoContent(long long frames, uint32_t rate = 44100) {
  return CreateAudioSampleContentFromPcm(std::vector<uint8_t>(static_cast<size_t>(frames) * 4), 2, rate);
}

inline std::vector<int16_t> ReadWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44) {
    ADD_FAILURE() << "no capture at " << path;
    return {};
  }
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  if (!samples.empty()) {
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  }
  return samples;
}

// The largest step between neighbouring samples of the left channel.
inline int LargestStep(const std::vector<int16_t>& samples, size_t from = 0, size_t to = SIZE_MAX) {
  int largest = 0;
  to = std::min(to, samples.size() / 2);
  for (size_t i = from + 1; i < to; ++i) {
    largest = std::max(largest, std::abs(samples[i * 2] - samples[(i - 1) * 2]));
  }
  return largest;
}

class Chain {
 public:
  // With `withFilter`, the output pulls through the pitch and tempo filter; the
  // output can move to the `endpoints`.
  Chain(std::vector<int16_t> frames, bool withFilter, AudioSampleOutputQueue::Endpoints endpoints = {})
      : player(std::move(frames)) {
    wavPath = dir.File("capture.wav");
    content = StereoContent(1);
    AudioPlayerOutputInterface* source = &player;
    if (withFilter) {
      filter = std::make_unique<PitchTempoAudioFilter>();
      filter->SetPlayer(&player);
      source = filter.get();
    }
    output = std::make_unique<AudioSampleOutputImpl>(
        *content, *source, [this](const qarn::dsound::WaveFormat& format, uint32_t bytes) {
          auto buffer = std::make_unique<qarn::dsound::SoundBuffer>(
              format, bytes, std::make_unique<qarn::dsound::PacedBackend>(format, clock, wavPath));
          device = buffer.get();
          return buffer;
        },
        std::move(endpoints));
    if (filter) {
      filter->SetOutput(output.get());
    }
  }
  ~Chain() { Close(); }

  AudioSampleOutputInterface& Front() { return filter ? static_cast<AudioSampleOutputInterface&>(*filter) : *output; }

  void Begin() {
    Front().FillOutputBuffers();
    Front().Start();
  }
  // Plays one 100 ms segment and waits for the threads to answer it.
  void Step() {
    const uint64_t writes = device->WriteCount();
    const uint64_t rendered = device->FramesRendered();
    const bool wasRunning = output->GetOutputIsRunning();
    clock.Advance(std::chrono::milliseconds(100));
    if (!wasRunning) {
      return;
    }
    ASSERT_TRUE(qarn::test::Eventually(
        [&] { return device->FramesRendered() >= rendered + 4410 || !output->GetOutputIsRunning(); }));
    ASSERT_TRUE(qarn::test::Eventually([&] { return device->WriteCount() > writes || !output->GetOutputIsRunning(); }));
  }
  // Steps until the output stops (at most `limit` steps).
  void PlayToStop(int limit = 600) {
    for (int i = 0; i < limit && output->GetOutputIsRunning(); ++i) {
      Step();
    }
    // Waits for a stop under way to finish its notices.
    output->Stop(true);
  }
  // Destroys the chain and returns the capture.
  std::vector<int16_t> Close() {
    if (!output) {
      return {};
    }
    output.reset();
    filter.reset();
    return ReadWav(wavPath);
  }

  qarn::test::TempDir dir;
  std::string wavPath;
  qarn::dsound::ManualClock clock;
  ScriptedPlayer player;
  std::unique_ptr<AudioSampleContent> content;
  std::unique_ptr<PitchTempoAudioFilter> filter;
  std::unique_ptr<AudioSampleOutputImpl> output;
  qarn::dsound::SoundBuffer* device = nullptr;
};

}  // namespace qarn_audio::test
