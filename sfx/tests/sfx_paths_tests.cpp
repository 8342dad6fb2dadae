/*
 * Checks how AudioPathManager numbers its paths, how an AudioPath changes its device, and how the
 * table of wide ids hands out pointers. The first two build on the third, since a device's
 * endpointId is a pointer from InternWideId.
 */
#include <cwchar>

#include <gtest/gtest.h>

#include "platform/audio_devices/output_devices.h"
#include "sfx/audio_path.h"

namespace qarn::audio {
namespace {

TEST(AudioPathManagerTest, IdsStartAt1000AndCopiesContinueIndependently) {
  const AudioDevice device{platform::InternWideId("dev-1"), "Device", "dev-1"};
  AudioPathManager paths;
  EXPECT_EQ(paths.AddPath(AudioPath("A", device)), 1000);
  EXPECT_EQ(paths.AddPath(AudioPath("B", device)), 1001);
  AudioPathManager copy(paths);
  EXPECT_EQ(copy.AddPath(AudioPath("C", device)), 1002);
  // Both managers give out 1002, because the copy took over the next number and not a shared
  // counter.
  EXPECT_EQ(paths.AddPath(AudioPath("D", device)), 1002);
  EXPECT_STREQ(paths.GetDeviceIdFromPathId(1001), L"dev-1");
  try {
    paths.GetDeviceIdFromPathId(999);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Path Id not found.");
  }
}

TEST(AudioPathTest, RebindingReplacesTheWholeDevice) {
  AudioPath path("Stage", AudioDevice{platform::InternWideId("a"), "A", "a"});
  path.SetOutputAudioDevice(AudioDevice{platform::InternWideId("b"), "B", "b"});
  EXPECT_EQ(path.OutputAudioDevice().name, "B");
  EXPECT_STREQ(path.OutputAudioDevice().endpointId, L"b");
}

TEST(WideIdTableTest, EqualIdsShareOnePointerForTheProcessLifetime) {
  const wchar_t* first = platform::InternWideId("sink.ünïcode");
  // Compares addresses, not texts: a second lookup must return the very same pointer.
  EXPECT_EQ(platform::InternWideId("sink.ünïcode"), first);
  EXPECT_NE(platform::InternWideId("other"), first);
  EXPECT_EQ(platform::FromWideId(first), "sink.ünïcode");
  EXPECT_EQ(platform::FromWideId(nullptr), "");
}

}  // namespace
}  // namespace qarn::audio
