/*
 * Pulls 16-bit stereo samples from a MemorySource through SfxAudioStream, which applies repeats,
 * position changes and filters, and compares them with computed values. The pan and reverb filters
 * are also run alone, in place on a buffer. A stream is given a pointer to its source, so the
 * source is declared first and outlives it, and the stream must be opened before it is read. The
 * last test moves the position from a second thread during reads.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sfx/sfx_audio_stream.h"
#include "sfx/sfx_pan_filter.h"
#include "sfx/sfx_reverb_filter.h"
#include "sfx/tests/sfx_fixtures.h"

namespace qarn::audio {
namespace {

using qarn::sfx::test::MemorySource;
using sfx::SfxDto;

// The defaults play the source once with no reverb and centred pan, so samples come back
// unaltered.
std::shared_ptr<SfxDto> Record(int repeats = 0, float reverb = 0.0f, float pan = 0.5f) {
  return std::make_shared<SfxDto>(SfxDto::builder().repeats(repeats).reverb(reverb).pan(pan).build());
}

// Stereo frames whose samples count up, so every byte read can be traced to its place.
std::vector<int16_t> Ramp(int frames) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    // The left sample names its frame and the right one mirrors it, so a frame pieced together
    // from two places is noticed. Frame numbers must fit in 16 bits for this to work.
    samples[2 * i] = static_cast<int16_t>(i);
    samples[2 * i + 1] = static_cast<int16_t>(-i);
  }
  return samples;
}

// The limit is what ends the loop for an endless stream. It is tested before each read, so the
// last chunk can overshoot it.
std::vector<int16_t> ReadAll(SfxAudioStream& stream, qint64 chunk, size_t limit = 1 << 22) {
  std::vector<int16_t> out;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  while (out.size() < limit) {
    const qint64 got = stream.read(buffer.data(), chunk);
    if (got <= 0) {
      break;
    }
    const size_t old = out.size();
    // Reads count bytes and the vector counts two-byte samples, so this relies on reads that end
    // on a whole sample.
    out.resize(old + static_cast<size_t>(got) / 2);
    std::memcpy(out.data() + old, buffer.data(), static_cast<size_t>(got));
  }
  return out;
}

TEST(SfxAudioStreamTest, RepeatsPlayTheSourceThatManyMoreTimes) {
  MemorySource source(Ramp(100), 2, 44100);
  for (int repeats : {0, 2}) {
    SCOPED_TRACE(repeats);
    SfxAudioStream stream(Record(repeats), &source);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    // 76 bytes are 19 frames. Five reads reach frame 95, so the sixth takes the last 5 frames and,
    // with repeats, goes on at frame 0.
    const auto out = ReadAll(stream, 76);  // odd block sizes cross the wrap inside a read
    ASSERT_EQ(out.size(), 200u * (repeats + 1));
    for (size_t i = 0; i < out.size(); i += 2) {
      EXPECT_EQ(out[i], static_cast<int16_t>((i / 2) % 100));
    }
    EXPECT_DOUBLE_EQ(stream.progress(), 1.0);
    EXPECT_NEAR(stream.duration(), (repeats + 1) * 100 / 44100.0, 1e-6);
  }
  SfxAudioStream endless(Record(-1), &source);
  ASSERT_TRUE(endless.open(QIODevice::ReadOnly));
  // 1000 bytes are 500 samples, so ten full reads land exactly on the limit of 5000.
  EXPECT_EQ(ReadAll(endless, 1000, 5000).size(), 5000u);
  EXPECT_EQ(endless.progress(), 0.0);
  EXPECT_TRUE(std::isinf(endless.duration()));
}

TEST(SfxAudioStreamTest, PositionsClampToWholeFramesAndKeepRepeats) {
  // The odd frame count puts the halfway byte, 202, inside a frame; it has to round down to 200.
  MemorySource source(Ramp(101), 2, 44100);
  // Reads of 16 KiB bypass the device's own read-ahead buffer, so each shows the position.
  std::vector<char> buffer(16384);
  // Returns the byte count and the first left sample. The sample stays -1, which Ramp never puts
  // on the left, if not even one frame arrived.
  auto firstFrame = [&](SfxAudioStream& stream) {
    const qint64 got = stream.read(buffer.data(), static_cast<qint64>(buffer.size()));
    int16_t left = -1;
    if (got >= 4) {
      std::memcpy(&left, buffer.data(), 2);
    }
    return std::make_pair(got, left);
  };
  SfxAudioStream stream(Record(-1), &source);
  // Unbuffered mode is refused, and the refusal must not spoil the normal open that follows.
  EXPECT_FALSE(stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
  stream.setPosition(0.5);  // 202 of 404 bytes: frame 50
  EXPECT_EQ(firstFrame(stream).second, 50);
  stream.setPosition(-3);
  EXPECT_EQ(firstFrame(stream).second, 0);

  SfxAudioStream once(Record(0), &source);
  ASSERT_TRUE(once.open(QIODevice::ReadOnly));
  once.setPosition(1.7);  // the end, whole frames: nothing left to play
  EXPECT_EQ(firstFrame(once).first, -1);
  once.close();  // rewinds
  ASSERT_TRUE(once.open(QIODevice::ReadOnly));
  EXPECT_EQ(firstFrame(once).first, 404);
}

TEST(SfxAudioStreamTest, FilterChainFollowsTheRecord) {
  MemorySource source(std::vector<int16_t>(2000, 10000), 2, 44100);
  // Pan this close to the centre must count as centred: the gains used below would turn the right
  // sample into 5005.
  SfxAudioStream plain(Record(0, 0.001f, 0.5005f), &source);
  ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
  EXPECT_EQ(ReadAll(plain, 4000)[1], 10000);
  // Pan 0.2: left x 0.8, right x 0.2.
  SfxAudioStream panned(Record(0, 0.0f, 0.2f), &source);
  ASSERT_TRUE(panned.open(QIODevice::ReadOnly));
  const auto out = ReadAll(panned, 4000);
  EXPECT_EQ(out[0], 8000);
  EXPECT_EQ(out[1], 2000);
}

TEST(SfxPanFilterTest, HardPansSilenceTheOtherSide) {
  for (float pan : {0.0f, 1.0f}) {
    SfxPanFilter filter(Record(0, 0, pan));
    // The extreme values must pass the open side at full gain without rounding or overflow.
    int16_t samples[] = {-32768, 32767};
    filter.apply(samples, 1, 2);
    EXPECT_EQ(samples[0], pan == 0.0f ? -32768 : 0);
    EXPECT_EQ(samples[1], pan == 0.0f ? 0 : 32767);
  }
}

// [GIVEN] an impulse [WHEN] it is pulled through the reverb in blocks of any size
// [THEN] its echo comes back exactly one ring (5512 frames) later, and nothing in between.
TEST(SfxReverbFilterTest, EchoDelayDoesNotDependOnThePullSize) {
  // Two sizes are shorter than the ring and 8192 is longer, so the echo falls in a later block or
  // in the same one. The filter carries its ring between calls, so each size needs a new one.
  for (int64_t block : {100, 1000, 8192}) {
    SCOPED_TRACE(block);
    SfxReverbFilter filter(Record(0, 1.0f));
    std::vector<int16_t> signal(2 * 12000, 0);
    signal[0] = 16000;  // half scale: the soft clip passes it linearly
    for (int64_t start = 0; start < 12000; start += block) {
      const int64_t frames = std::min<int64_t>(block, 12000 - start);
      filter.apply(signal.data() + 2 * start, frames, 2);
    }
    int64_t firstEcho = -1;
    // Starts after frame 0, which holds the impulse itself.
    for (int64_t i = 1; i < 12000; ++i) {
      if (signal[2 * i] != 0) {
        firstEcho = i;
        break;
      }
    }
    EXPECT_EQ(firstEcho, 5512);
  }
}

TEST(SfxReverbFilterTest, LoudSignalClipsInsteadOfWrapping) {
  SfxReverbFilter filter(Record(0, 1.0f));
  const double pi = std::acos(-1.0);
  std::vector<int16_t> signal(2 * 44100);
  for (size_t i = 0; i < signal.size() / 2; ++i) {
    // The tone repeats every 100 frames and peaks near full scale, so adding its echo can exceed
    // 16 bits; wrapping would flip the sign.
    signal[2 * i] = signal[2 * i + 1] = static_cast<int16_t>(32000 * std::sin(2 * pi * 441 * i / 44100.0));
  }
  const auto input = signal;
  for (size_t start = 0; start < 44100; start += 1000) {
    filter.apply(signal.data() + 2 * start, std::min<int64_t>(1000, 44100 - start), 2);
  }
  for (size_t i = 0; i < signal.size(); ++i) {
    // Quiet samples are left out because the delayed echo may rightly change their sign near a
    // zero crossing.
    if (std::abs(input[i]) > 20000) {
      ASSERT_EQ(input[i] > 0, signal[i] > 0) << "sample " << i << " flipped: " << input[i] << " -> " << signal[i];
    }
  }
}

TEST(SfxReverbFilterTest, FullScaleEchoIsSoftClippedToNothing) {
  SfxReverbFilter filter(Record(0, 1.0f));
  std::vector<int16_t> signal(2 * 6000, 0);
  signal[0] = 32767;
  filter.apply(signal.data(), 6000, 2);
  // The half-scale impulse above returns an audible echo at this frame; the full-scale one must
  // give exactly 0.
  EXPECT_EQ(signal[2 * 5512], 0);
}

// [GIVEN] one thread moving the position at random [WHEN] another pulls reads
// [THEN] every frame read is a frame of the source (no read past the data).
TEST(SfxAudioStreamTest, PositionMovesDuringReadsNeverLeaveTheData) {
  MemorySource source(Ramp(5000), 2, 44100);
  SfxAudioStream stream(Record(-1), &source);
  ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    std::mt19937 random(7);
    // The range runs past both ends, so clamping is exercised as well. The seed fixes the
    // positions, not how they interleave with the reads.
    std::uniform_real_distribution<double> fraction(-0.2, 1.2);
    while (!stop) {
      stream.setPosition(fraction(random));
    }
  });
  std::vector<char> buffer(4096);
  // Failures are gathered in a flag, since an ASSERT here would return with the thread still
  // joinable and end the program.
  bool allValid = true;
  for (int n = 0; n < 3000 && allValid; ++n) {
    const qint64 got = stream.read(buffer.data(), 4096);
    allValid = got > 0 && got % 4 == 0;
    for (qint64 i = 0; i < got; i += 4) {
      int16_t frame[2];
      std::memcpy(frame, buffer.data() + i, 4);
      allValid = allValid && frame[0] >= 0 && frame[0] < 5000 && frame[1] == -frame[0];
    }
  }
  stop = true;
  mover.join();
  EXPECT_TRUE(allValid);
}

}  // namespace
}  // namespace qarn::audio
