// The sound-buffer stand-in, played by the null and WAV backends on a manual clock:
// the cursor moves exactly as far as the clock was moved, notifications come in
// order, a region that played and was not written again plays as silence, the
// volume scales samples, and the WAV capture holds exactly what was rendered.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/dsound/clock.h"
#include "platform/dsound/open_sound_buffer.h"
#include "platform/dsound/paced_backend.h"
#include "platform/dsound/sound_buffer.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace qarn::dsound {
namespace {

using std::chrono::milliseconds;

// 4410 frames of 4 bytes make 17640 bytes. The figure follows WaveFormat's defaults, which the
// fixture uses, so the two have to change together.
constexpr uint32_t kSegment = 4410 * 4;  // 100 ms of 44.1 kHz stereo 16-bit

// A three-segment buffer (52920 bytes, 300 ms) played by a paced backend on a clock that moves
// when the test advances it.
struct Fixture {
  explicit Fixture(std::string wavPath = {}) {
    WaveFormat format;
    buffer = std::make_unique<SoundBuffer>(format, 3 * kSegment,
                                           std::make_unique<PacedBackend>(format, clock, std::move(wavPath)));
    // Each position is the last byte of its segment (17639, 35279 and 52919), so a notification's
    // index equals the number of the segment that has just ended.
    buffer->SetNotificationPositions({kSegment - 1, 2 * kSegment - 1, 3 * kSegment - 1});
  }
  // Writes one segment of a constant sample value.
  void Write(int segment, int16_t value) {
    // For segments 0 to 2 the region ends at or before the buffer's end, so nothing wraps and
    // data2 can be ignored.
    auto region = buffer->Lock(static_cast<uint32_t>(segment) * kSegment, kSegment);
    auto* samples = reinterpret_cast<int16_t*>(region.data);
    for (uint32_t i = 0; i < region.bytes / 2; ++i) {
      samples[i] = value;
    }
    buffer->Unlock(region, region.bytes);
  }
  // Rendering happens on the backend's thread, so moving the clock is followed by polling until
  // the frames are out. `expectedFrames` is the total since construction, not the frames of this
  // step.
  void AdvanceAndWait(milliseconds step, uint64_t expectedFrames) {
    clock.Advance(step);
    ASSERT_TRUE(test::Eventually([&] { return buffer->FramesRendered() >= expectedFrames; }));
  }
  // Declared before the buffer so that it is destroyed after it: the buffer's backend runs on this
  // clock.
  ManualClock clock;
  std::unique_ptr<SoundBuffer> buffer;
};

TEST(SoundBuffer, CursorMovesAsFarAsTheClockAndNotifiesEachSegmentEnd) {
  Fixture f;
  f.Write(0, 1);
  f.Write(1, 2);
  f.Write(2, 3);
  f.buffer->Play();
  f.AdvanceAndWait(milliseconds(100), 4410);
  EXPECT_EQ(f.buffer->GetCurrentPosition(), kSegment);
  EXPECT_EQ(f.buffer->WaitForNotification(), 0);
  // 250 ms are 11025 frames, 15435 in all. Less one round of 13230 that leaves 2205 frames, or
  // 8820 bytes, which is half a segment. The step passes the ends of segments 1 and 2 but not that
  // of segment 0 again.
  f.AdvanceAndWait(milliseconds(250), 4410 + 11025);
  // 350 ms: the ring went round once and stands half-way through segment 0.
  EXPECT_EQ(f.buffer->GetCurrentPosition(), kSegment / 2);
  EXPECT_EQ(f.buffer->WaitForNotification(), 1);
  EXPECT_EQ(f.buffer->WaitForNotification(), 2);
  // Stopped, the clock moves on and nothing plays.
  f.buffer->Stop();
  // Time that passes while stopped must not be made up on the next Play: the 500 ms would
  // otherwise add 22050 frames.
  const uint64_t rendered = f.buffer->FramesRendered();
  f.clock.Advance(milliseconds(500));
  f.buffer->Play();
  f.buffer->Stop();
  EXPECT_EQ(f.buffer->FramesRendered(), rendered);
}

TEST(SoundBuffer, InterruptWakesAWaiter) {
  Fixture f;
  // The buffer is not playing, so no notification is queued and -1 can come from Interrupt alone,
  // whether it runs before or after the waiter blocks.
  std::thread waiter([&] { EXPECT_EQ(f.buffer->WaitForNotification(), -1); });
  f.buffer->Interrupt();
  waiter.join();
}

TEST(SoundBuffer, VolumeRangeAndNotificationPositionsAreChecked) {
  Fixture f;
  // 1 and -10001 lie one step outside either end of the range.
  EXPECT_FALSE(f.buffer->SetVolume(1));
  EXPECT_FALSE(f.buffer->SetVolume(-10001));
  EXPECT_TRUE(f.buffer->SetVolume(-602));
  EXPECT_EQ(f.buffer->GetVolume(), -602);
  // The buffer's size is the first offset outside it.
  EXPECT_THROW(f.buffer->SetNotificationPositions({3 * kSegment}), std::out_of_range);
}

// Expects a 44-byte header with the sample rate at byte 24 and the data size at byte 40. The
// fields are copied as they stand, which relies on a little-endian host.
std::vector<int16_t> ReadWavSamples(const std::string& path, uint32_t* rate = nullptr) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  uint32_t dataBytes = 0;
  std::memcpy(&dataBytes, bytes.data() + 40, 4);
  if (rate != nullptr) {
    std::memcpy(rate, bytes.data() + 24, 4);
  }
  EXPECT_EQ(dataBytes, bytes.size() - 44);
  std::vector<int16_t> samples(dataBytes / 2);
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!samples.empty()) {
    std::memcpy(samples.data(), bytes.data() + 44, dataBytes);
  }
  return samples;
}

TEST(SoundBuffer, WavCaptureHoldsTheVolumeScaledFramesAndStaleRegionsAsSilence) {
  test::TempDir dir;
  const std::string path = dir.File("capture.wav");
  {
    // The inner scope destroys the buffer and its backend before the capture is read back.
    Fixture f(path);
    f.Write(0, 10000);
    f.Write(1, 10000);
    f.Write(2, 10000);
    ASSERT_TRUE(f.buffer->SetVolume(-602));  // half the amplitude, within 0.1 %
    f.buffer->Play();
    // Segment 0 plays, then segments 1 and 2, then segment 0 again without a
    // rewrite: its second pass is silence.
    f.AdvanceAndWait(milliseconds(400), 4 * 4410);
    f.buffer->Stop();
  }
  uint32_t rate = 0;
  const std::vector<int16_t> samples = ReadWavSamples(path, &rate);
  EXPECT_EQ(rate, 44100u);
  ASSERT_EQ(samples.size(), 4u * 4410 * 2);
  // 10000 x 10^(-602/2000) = 5000.3: the gain is a 16.16 fraction, so 5000 or 5001.
  EXPECT_NEAR(samples[0], 5000, 1);
  // Index 26459 is the last sample of segment 2, and the next one opens the second pass of segment
  // 0.
  EXPECT_NEAR(samples[3 * 4410 * 2 - 1], 5000, 1);
  EXPECT_EQ(samples[3 * 4410 * 2], 0);
  EXPECT_EQ(samples.back(), 0);
}

// An unknown name, or "wav:" without a path, falls back to the default ALSA device and leaves a
// warning; an unset variable gives the same choice silently.
TEST(BackendChoice, ParsesTheVariable) {
  struct Case {
    const char* value;
    BackendChoice::Kind kind;
    std::string argument;
    bool warns;
  };
  const Case cases[] = {
      {nullptr, BackendChoice::Kind::Alsa, "default", false},
      {"alsa", BackendChoice::Kind::Alsa, "default", false},
      {"alsa:pulse", BackendChoice::Kind::Alsa, "pulse", false},
      {"null", BackendChoice::Kind::Null, "", false},
      {"wav:/tmp/x.wav", BackendChoice::Kind::Wav, "/tmp/x.wav", false},
      {"wav:", BackendChoice::Kind::Alsa, "default", true},
      {"jack", BackendChoice::Kind::Alsa, "default", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    // Fresh for each case, so an earlier warning cannot count for a later one.
    std::string warning;
    const BackendChoice choice = ParseBackendChoice(c.value, warning);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.argument, c.argument);
    EXPECT_EQ(!warning.empty(), c.warns);
  }
}

TEST(Endpoints, TheChosenBackendsOwnDeviceComesFirstAndUnknownIdsChooseIt) {
  const BackendChoice alsa{BackendChoice::Kind::Alsa, "default"};
  const std::vector<Endpoint> listed = ListEndpoints(alsa);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front().id, "default");
  // Exactly one entry: the default must not turn up again among the devices found.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const Endpoint& e) { return e.id == "default"; }), 1);
  const std::vector<Endpoint> null{{"null", "null"}};
  EXPECT_EQ(ListEndpoints({BackendChoice::Kind::Null, ""}), null);

  const std::vector<Endpoint> endpoints{{"default", "Default"}, {"pulse", "Sound server"}};
  EXPECT_EQ(ChooseEndpoint(endpoints, "pulse").name, "Sound server");
  // Neither "hw:9" nor the empty id is in the list, so both get its first entry.
  EXPECT_EQ(ChooseEndpoint(endpoints, "hw:9").name, "Default");
  EXPECT_EQ(ChooseEndpoint(endpoints, "").name, "Default");
  EXPECT_EQ(OnEndpoint(alsa, "pulse").argument, "pulse");
  // A WAV backend's argument is a file path, which an endpoint id must not replace.
  EXPECT_EQ(OnEndpoint({BackendChoice::Kind::Wav, "/tmp/x.wav"}, "pulse").argument, "/tmp/x.wav");
}

}  // namespace
}  // namespace qarn::dsound
