// The audio show interface over show folders written from the builders: which files
// are song audio, the first song loaded, and the refusals.

#include <gtest/gtest.h>

#include <filesystem>

#include "corvane/audio_interface.h"
#include "corvane/tests/audio_show_fixture.h"
#include "player_core/tests/interface_fixture.h"
#include "security/show_content_codec.h"

namespace corvane::test {
namespace {

using qarn::player_test::ShowFolder;

struct AudioFolder : ShowFolder {
  explicit AudioFolder(int songs = 10) {
    qarn::core::test::SongSpec shape;
    shape.bars = 1;
    data = qarn::core::test::BuildShow(songs, shape);
    WriteShow(data);
    WriteLog(qarn::core::test::BuildChangeLog(data, false), "show-1.2.logdata");
    std::filesystem::create_directories(File("data"));
  }
  void Audio(const std::string& name) {
    WriteBytes(kit::path::Join(File("data"), name), qarn_audio::test::EncodeSine(2, 44100, 88200));
  }
  std::unique_ptr<AudioInterface> Open() { return std::make_unique<AudioInterface>(show(), settings(), false); }
  qarn_midi::ShowData data;
};

TEST(AudioInterfaceFolder, SongFilesAreFoundByNumberAndTitle) {
  AudioFolder folder;
  folder.Audio("10 Finale.cvd");
  folder.Audio("9 The Reprise.cvd");
  folder.Audio("2 Opening.CVD");  // not taken: the extension's case must match
  WriteBytes(kit::path::Join(folder.File("data"), "notes.txt"), {});
  auto audio = folder.Open();
  const auto names = audio->GetSongNamesBySongNumber();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names.begin()->first, "9");  // numeric order
  EXPECT_EQ(names.at("9"), "The Reprise");
  EXPECT_EQ(names.at("10"), "Finale");
  EXPECT_EQ(audio->GetCurrentSongNumber(), "9");
  EXPECT_EQ(audio->GetCurrentStartTickIndex(), 0u);
  EXPECT_NO_THROW(audio->ThrowIfThreadExceptions());
}

TEST(AudioInterfaceFolder, Refusals) {
  {
    AudioFolder folder(2);
    folder.Audio("1 One.cvd");
    folder.Audio("7 Unknown.cvd");
    try {
      folder.Open();
      FAIL() << "opened";
    } catch (const MP3NoMatchError& error) {
      EXPECT_STREQ(error.what(), "No midi data found for song number 7");
    }
  }
  {
    AudioFolder folder(2);
    EXPECT_THROW(folder.Open(), InterfaceError);  // no song audio at all
  }
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// A copy of the demo show the build makes, so nothing is written into the build tree.
struct DemoShow {
  DemoShow() {
    // The demo show's files are enciphered.
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    std::filesystem::copy(QARN_DEMO_SHOW, dir.File("show"), std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.File("settings"));
  }
  qarn::test::TempDir dir;
};

TEST(AudioInterfaceDemo, TheDemoShowPlaysOnTheNullBackend) {
  ASSERT_STREQ(std::getenv("QARN_AUDIO_BACKEND"), "null");
  DemoShow demo;
  AudioInterface audio(demo.dir.File("show"), demo.dir.File("settings"), false);
  const auto names = audio.GetSongNamesBySongNumber();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names.at("10A"), "Tide Waltz (Playoff)");
  EXPECT_EQ(audio.GetCurrentSongNumber(), "1");
  audio.Play();
  // Real time on the null backend: the audible position leaves the start.
  EXPECT_TRUE(qarn::test::Eventually([&] {
    unsigned tick = 0;
    return audio.GetAudioPlayer().GetAudibleTickIndex(&tick) && tick > 0;
  }));
  audio.Stop();
  EXPECT_NO_THROW(audio.ThrowIfThreadExceptions());
}

TEST(AudioInterfaceDemo, TheDemoShowFollowsItsChangeLogOnTheWavBackend) {
  DemoShow demo;
  AudioInterface audio(demo.dir.File("show"), demo.dir.File("settings"), false);
  AudioPlayer& player = audio.GetAudioPlayer();
  // Move the player onto a WAV capture paced by a manual clock.
  qarn::dsound::ManualClock clock;
  qarn::dsound::SoundBuffer* device = nullptr;
  player.Shutdown();
  player.SetDeviceOpener([&](const qarn::dsound::WaveFormat& format, uint32_t bytes) {
    auto buffer = std::make_unique<qarn::dsound::SoundBuffer>(
        format, bytes, std::make_unique<qarn::dsound::PacedBackend>(format, clock, demo.dir.File("demo.wav")));
    device = buffer.get();
    return buffer;
  });
  // "10": 8 bars of 3/4 at 144 (10 s), bars 5 and 6 under a vamp played twice.
  player.LoadSong("10");
  ASSERT_NE(device, nullptr);
  const double songFrames = player.GetTotalSampleCount();
  EXPECT_NEAR(songFrames, 10.0 * 44100, 441);
  player.Play();
  int steps = 0;
  while (player.GetOutputShouldRun() && steps < 400) {
    const uint64_t writes = device->WriteCount();
    clock.Advance(std::chrono::milliseconds(100));
    ++steps;
    ASSERT_TRUE(qarn::test::Eventually([&] { return device->WriteCount() > writes || !player.GetOutputShouldRun(); }));
  }
  const long long read = player.GetCVShowControl().GetSampleCount();
  EXPECT_NEAR(static_cast<double>(read), songFrames + 2.5 * 44100, kSegment);
  std::atomic<bool> closed{false};
  std::thread ticker([&] {
    while (!closed) {
      clock.Advance(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  player.Shutdown();
  closed = true;
  ticker.join();
}

}  // namespace
}  // namespace corvane::test
