#pragma once
// An audio show in a temporary folder: songs of 2 bars of 4/4 at 120 quarters per
// minute (3840 ticks, 4 s, 176400 frames at 44100 Hz), each with a 440 Hz tone of
// exactly that length as its audio file, and an AudioPlayer whose output plays on a
// buffer paced by a manual clock and captured to a WAV file. The test moves time
// 100 ms at a time and waits for the output's threads to answer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/tests/vorbis_fixture.h"
#include "core/active_change_log.h"
#include "core/testing/builders.h"
#include "corvane/audio_player.h"
#include "kit/path.h"
#include "platform/dsound/clock.h"
#include "platform/dsound/paced_backend.h"
#include "platform/dsound/sound_buffer.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace corvane::test {

inline constexpr long kSongFrames = 176400;
inline constexpr long kFramesPerTick = 44100 / 960;  // 45.9375: 960 ticks a second
inline constexpr long kSegment = 4410;

inline long long TicksToFrames(long long ticks) { return ticks * 44100 / 960; }

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<int16_t> ReadWavSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44)
    return {};
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

// Frames of tone heard: 441-frame blocks of the left channel whose peak is loud.
inline long long HeardFrames(const std::vector<int16_t>& samples) {
  long long heard = 0;
  const size_t frames = samples.size() / 2;
  for (size_t block = 0; block + 441 <= frames; block += 441) {
    int peak = 0;
    for (size_t i = block; i < block + 441; ++i)
      peak = std::max(peak, std::abs(static_cast<int>(samples[i * 2])));
    if (peak > 2000)
      heard += 441;
  }
  return heard;
}

struct AudioShow {
  explicit AudioShow(int songs = 3) {
    qarn::core::test::SongSpec shape;
    shape.bars = 2;
    show = qarn::core::test::BuildShow(songs, shape);
    log = qarn::core::test::BuildChangeLog(show, false);
    std::filesystem::create_directories(dir.File("show/data"));
    wavPath = dir.File("capture.wav");
    for (const std::string& song : show.GetSongNumbers()) {
      const std::string name = song + " Song " + song + ".cvd";
      files[song] = name;
      WriteBytes(DataFile(name), qarn_audio::test::EncodeSine(2, 44100, kSongFrames));
    }
  }
  ~AudioShow() {
    Close();
    SetActiveChangeLog(nullptr);
  }

  std::string ShowDir() const { return dir.File("show"); }
  std::string DataFile(const std::string& name) const { return kit::path::Join(ShowDir(), "data", name); }
  CL::SongLog& Song(const std::string& number = "1") { return log.GetSongLog(number); }

  void Start(const std::string& first = "1") {
    SetActiveChangeLog(std::make_shared<CL::ChangeLog>(log));
    player = std::make_unique<AudioPlayer>(ShowDir(), show, files, false);
    player->SetDeviceOpener([this](const qarn::dsound::WaveFormat& format, uint32_t bytes) {
      auto buffer = std::make_unique<qarn::dsound::SoundBuffer>(
          format, bytes, std::make_unique<qarn::dsound::PacedBackend>(format, clock, wavPath));
      device = buffer.get();
      return buffer;
    });
    player->LoadSong(first);
  }

  // One 100 ms segment, waiting until the output has answered it.
  void Step() {
    const uint64_t rendered = device->FramesRendered();
    const uint64_t writes = device->WriteCount();
    const bool running = player->GetOutputShouldRun();
    clock.Advance(std::chrono::milliseconds(100));
    if (!running)
      return;
    ASSERT_TRUE(qarn::test::Eventually(
        [&] { return device->FramesRendered() >= rendered + 4410 || !player->GetOutputShouldRun(); }));
    // The fill thread has refilled the segment just played.
    ASSERT_TRUE(qarn::test::Eventually([&] { return device->WriteCount() > writes || !player->GetOutputShouldRun(); }));
  }
  // Steps until the output stops, at most `limit` steps; returns the steps taken.
  int PlayToStop(int limit = 400) {
    int steps = 0;
    while (steps < limit && player->GetOutputShouldRun()) {
      Step();
      ++steps;
    }
    return steps;
  }
  // As PlayToStop, but show time waits while the active song's audio is still being
  // decoded (an attacca target under load): the steps run far faster than a decode,
  // and a real output's time would not race ahead of it either.
  int PlayToStopWaitingForDecodes(int limit = 400) {
    int steps = 0;
    while (steps < limit && player->GetOutputShouldRun()) {
      EXPECT_TRUE(qarn::test::Eventually([&] { return ActiveSongDecoded(); }));
      Step();
      ++steps;
    }
    return steps;
  }
  bool ActiveSongDecoded() {
    try {
      player->GetTotalSampleCount();
      return true;
    } catch (const SongNotLoaded&) {
      return false;
    }
  }
  // Moves time on 10 ms at a time until the condition holds (at most 10 s of show time).
  template <typename Predicate>
  bool StepUntil(Predicate condition) {
    for (int i = 0; i < 1000; ++i) {
      if (qarn::test::Eventually(condition, std::chrono::milliseconds(5)))
        return true;
      clock.Advance(std::chrono::milliseconds(10));
    }
    return condition();
  }
  // Ends the player and returns the frames of tone the capture holds.
  long long Finish() {
    Close();
    return HeardFrames(ReadWavSamples(wavPath));
  }
  // Destroys the player while time moves on, so a stop under way can finish.
  void Close() {
    std::atomic<bool> closed{false};
    std::thread ticker([&] {
      while (!closed) {
        clock.Advance(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    player.reset();
    closed = true;
    ticker.join();
  }

  qarn::test::TempDir dir;
  qarn::dsound::ManualClock clock;
  std::string wavPath;
  qarn_midi::ShowData show;
  CL::ChangeLog log;
  AudioPlayer::SongFiles files;
  std::unique_ptr<AudioPlayer> player;
  qarn::dsound::SoundBuffer* device = nullptr;
};

}  // namespace corvane::test
