// The audio player over real decoded song files and an output paced by a manual
// clock: what is heard for a table of change logs, caesuras, loader failures,
// preloading and the fade that stops the player.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/audio_errors.h"
#include "core/notify/gui_dispatcher.h"
#include "corvane/file_loader.h"
#include "corvane/tests/audio_show_fixture.h"
#include "player_core/gui_update.h"
#include "player_core/player_osc_callback.h"
#include "testing/log_capture.h"
#include "testing/recording_gui_observer.h"

namespace corvane::test {
namespace {

struct HeardCase {
  const char* name;
  std::function<void(CL::SongLog&)> edit;
  long long expected;  // frames of tone heard
};

class AudioPlayerHeard : public ::testing::TestWithParam<HeardCase> {};

TEST_P(AudioPlayerHeard, FramesHeardFollowTheChangeLog) {
  AudioShow show;
  GetParam().edit(show.Song());
  show.Start();
  show.player->Play();
  const int steps = show.PlayToStop();
  ASSERT_LT(steps, 400);
  const long long heard = show.Finish();
  EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(GetParam().expected), kSegment) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioPlayerHeard,
    ::testing::Values(
        HeardCase{"Plain", [](CL::SongLog&) {}, kSongFrames},
        // Bar 2 beat 1 to beat 3 (960 ticks) is cut.
        HeardCase{"Cut", [](CL::SongLog& s) { s.GetCuts().push_back(CL::Cut(1920, 2880, "c", 0)); },
                  kSongFrames - TicksToFrames(960)},
        // A repeat of the first bar, played twice.
        HeardCase{"Repeat", [](CL::SongLog& s) { s.GetRepeats().push_back(CL::Repeat(0, 1920, "r", 2)); },
                  kSongFrames + TicksToFrames(1920)},
        // Loops that run to the song's end turn there: the whole song twice,
        // the second bar twice, and a vamp of 3 over the second bar.
        HeardCase{"RepeatOfTheWholeSong", [](CL::SongLog& s) { s.GetRepeats().push_back(CL::Repeat(0, 3840, "r", 2)); },
                  2 * kSongFrames},
        HeardCase{"RepeatToTheEnd", [](CL::SongLog& s) { s.GetRepeats().push_back(CL::Repeat(1920, 3840, "r", 2)); },
                  kSongFrames + TicksToFrames(1920)},
        HeardCase{"VampToTheEnd", [](CL::SongLog& s) { s.GetVamps().push_back(CL::Vamp(1920, 3840, "v", 3)); },
                  kSongFrames + 2 * TicksToFrames(1920)},
        // The whole song at tempo scale 1.25 lasts 4 / 1.25 seconds.
        HeardCase{"TempoScale",
                  [](CL::SongLog& s) { s.GetTempoScales().push_back(CL::TempoScale(0, 3840, "t", 1.25)); },
                  static_cast<long long>(kSongFrames / 1.25)}),
    [](const ::testing::TestParamInfo<HeardCase>& info) { return std::string(info.param.name); });

// An endless vamp over ticks [start, end) of the song, played for `steps` steps and then
// released: the frames before it, at least `passes` whole passes of it (the pass under
// way when released is played to its end) and the rest of the song are heard.
void ExpectWholePassesOfAnEndlessVamp(uint32_t start, uint32_t end, int steps, long long passes) {
  AudioShow show;
  show.Song().GetVamps().push_back(CL::Vamp(start, end, "v", 0));
  show.Start();
  show.player->Play();
  for (int i = 0; i < steps; ++i)
    show.Step();
  ASSERT_TRUE(show.player->GetOutputShouldRun());
  show.player->FlowControlExit();
  ASSERT_LT(show.PlayToStop(), 100);
  const long long heard = show.Finish();
  const long long extra = heard - kSongFrames;
  const long long pass = TicksToFrames(end - start);
  EXPECT_GE(extra, passes * pass - kSegment);
  EXPECT_NEAR(static_cast<double>(extra % pass > pass / 2 ? extra % pass - pass : extra % pass), 0.0, kSegment);
}

TEST(AudioPlayerShow, AVampRepeatsItsFramesUntilReleased) {
  // 1 s of vamp, 5 s played (far past the song's 4 s without it), of which 2 s before
  // the first loop.
  ExpectWholePassesOfAnEndlessVamp(960, 1920, 50, 3);
}

TEST(AudioPlayerShow, AnEndlessVampOverTheLastBeatsLoopsUntilReleasedThenTheSongEnds) {
  // The song's last second, 6 s played: the song, then whole passes of that second.
  ExpectWholePassesOfAnEndlessVamp(2880, 3840, 60, 2);
}

TEST(AudioPlayerShow, ASeekBackDuringAnEndlessFinalVampMeetsTheVampAgain) {
  AudioShow show;
  show.Song().GetVamps().push_back(CL::Vamp(2880, 3840, "v", 0));
  show.Start();
  show.player->Play();
  for (int i = 0; i < 50; ++i)
    show.Step();
  // From another thread while the output plays: back to beat 3 of bar 1, 2 s before the vamp.
  show.player->Seek(960);
  for (int i = 0; i < 10; ++i)
    show.Step();
  unsigned heardAt = 0;
  show.player->GetAudibleTickIndex(&heardAt);
  EXPECT_GT(heardAt, 960u);
  EXPECT_LT(heardAt, 2880u);
  for (int i = 0; i < 35; ++i)
    show.Step();  // 4.5 s in all: past the song's end without the vamp
  ASSERT_TRUE(show.player->GetOutputShouldRun());
  show.player->GetAudibleTickIndex(&heardAt);
  EXPECT_GE(heardAt, 2880u);
  EXPECT_LE(heardAt, 3840u);
  show.player->FlowControlExit();
  EXPECT_LT(show.PlayToStop(), 20);  // the pass under way, then the end
}

TEST(AudioPlayerShow, ACaesuraHoldsUntilPlayIsCalled) {
  AudioShow show;
  show.Song().GetCaesuras().push_back(CL::Caesura(1920, "z", 0));
  show.Start();
  show.player->Play();
  ASSERT_LT(show.PlayToStop(), 60);
  ASSERT_TRUE(show.StepUntil([&] { return show.player->GetPlayerState() == PlayerState::Paused; }));
  const uint64_t rendered = show.device->FramesRendered();
  for (int i = 0; i < 10; ++i)
    show.Step();
  EXPECT_EQ(show.device->FramesRendered(), rendered);  // held
  unsigned heardAt = 0;
  show.player->GetAudibleTickIndex(&heardAt);
  EXPECT_EQ(heardAt, 1920u);
  show.player->Play();
  ASSERT_LT(show.PlayToStop(), 60);
  EXPECT_NEAR(static_cast<double>(show.Finish()), static_cast<double>(kSongFrames), kSegment);
}

TEST(AudioPlayerShow, ADamagedSongGivesItsErrorAndTheNextSongStillPlays) {
  AudioShow show;
  // An Ogg page magic and then nothing that decodes.
  std::vector<uint8_t> damaged(4000, 0x5a);
  std::memcpy(damaged.data(), "OggS", 4);
  WriteBytes(show.DataFile(show.files.at("2")), damaged);
  qarn::test::RecordingGuiObserver observer;
  show.Start();
  // Song 2 was only preloaded: song 1 plays as if nothing were wrong.
  show.player->Play();
  ASSERT_LT(show.PlayToStop(), 60);
  // The end of song 1 moves on to song 2, whose load fails.
  ASSERT_TRUE(show.StepUntil([&] { return show.player->GetActiveSongNumberRef().Get() == "2"; }));
  ASSERT_TRUE(qarn::test::Eventually([&] { return observer.Count(notify::GuiItem::PlayerExceptionNotification) > 0; }));
  EXPECT_THROW(show.player->ThrowIfThreadExceptions(), qarn_audio::OggVorbisDecodeError);
  EXPECT_NO_THROW(show.player->ThrowIfThreadExceptions());  // once
  show.player->Play();                                      // refuses: song 2 has no audio
  EXPECT_FALSE(show.player->GetOutputShouldRun());
  EXPECT_FALSE(show.player->NextSong());
  EXPECT_EQ(show.player->GetActiveSongNumberRef().Get(), "3");
  show.player->Play();
  EXPECT_TRUE(show.player->GetOutputShouldRun());
  ASSERT_LT(show.PlayToStop(), 60);
  EXPECT_NEAR(static_cast<double>(show.Finish()), 2.0 * kSongFrames, 2 * kSegment);
}

TEST(AudioPlayerShow, PreloadingKeepsAtMostThreeSongsResident) {
  AudioShow show(5);
  show.Start();
  EXPECT_EQ(show.player->GetResidentOrLoadingSongs(), (std::set<std::string>{"1", "2"}));
  show.player->LoadSong("3");
  EXPECT_EQ(show.player->GetResidentOrLoadingSongs(), (std::set<std::string>{"2", "3", "4"}));
  show.player->LoadSong("5");
  EXPECT_EQ(show.player->GetResidentOrLoadingSongs(), (std::set<std::string>{"4", "5"}));
  // The evicted contents go within about a second.
  EXPECT_TRUE(qarn::test::Eventually([&] { return show.player->GetContentToDeleteCount() == 0; }));
  EXPECT_THROW(show.player->LoadSong("9"), AudioPlayer::NoAudioForSong);
  EXPECT_EQ(show.player->GetActiveSongNumberRef().Get(), "5");
  // Turning attacca on or off for another song keeps the playing song's audio.
  show.player->LoadSong("1");
  show.player->SetAttaccaState("4", CL::SongLog::state_attacca);
  EXPECT_TRUE(show.player->GetResidentOrLoadingSongs().contains("1"));
  // A song that runs on into the next has that song decoded (before the previous one).
  show.player->LoadSong("3");
  show.player->SetAttaccaState("3", CL::SongLog::state_attacca);
  EXPECT_EQ(show.player->GetResidentOrLoadingSongs(), (std::set<std::string>{"2", "3", "4"}));
}

TEST(AudioPlayerShow, AFadeWhoseCompletionStopsThePlayer) {
  AudioShow show;
  show.Start();
  show.player->Play();
  show.Step();
  std::atomic<bool> done{false};
  qarn::test::LogCapture log;
  AudioPlayer* player = show.player.get();
  // The completion runs on the fade thread: the stop must not join that thread.
  std::thread stepper([&] {
    while (!done)
      show.clock.Advance(std::chrono::milliseconds(10)), std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  player->Fade(
      [&] {
        player->Stop();
        done = true;
      },
      0.05f);
  EXPECT_TRUE(qarn::test::Eventually([&] { return done.load(); }));
  done = true;
  stepper.join();
  EXPECT_EQ(player->GetPlayerState(), PlayerState::Stopped);
  EXPECT_FALSE(player->GetOutputShouldRun());
  EXPECT_FALSE(log.Contains("xception"));
}

// Holds the thread that hands it a cue until released: a fill held between the show
// control's read window and its read of the song's frames.
class HoldingOscCallback : public qarn::PlayerOscCallback {
 public:
  void ExecuteEvent(const CL::Osc&, unsigned) override {}
  void EnqueueEvent(const CL::Osc&, unsigned) override {
    std::unique_lock lock(m_mutex);
    m_held = true;
    m_wake.wait(lock, [this] { return m_released; });
  }
  bool Held() {
    std::scoped_lock lock(m_mutex);
    return m_held;
  }
  void Release() {
    {
      std::scoped_lock lock(m_mutex);
      m_released = true;
    }
    m_wake.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_held = false;
  bool m_released = false;
};

// Shutdown begins while the output's fill is held just before its read, which takes
// the player mutex: Shutdown stops the output and ends its threads holding no player
// lock, so the fill finishes and Shutdown returns.
TEST(AudioPlayerShow, ShutdownWhileAFillWaitsForThePlayerReturns) {
  AudioShow show(1);  // nothing to preload
  show.Song().GetOscs().push_back(CL::Osc(1920, "held", CL::OscProperties("/go", "net.1")));
  show.Start();
  auto cue = std::make_shared<HoldingOscCallback>();
  show.player->GetShowControl().SetOscCallback(cue);
  show.player->Play();
  // The hold lies inside the read window, under the show control's locks, which the
  // playhead publisher takes under the player mutex: with the publisher paused, only
  // Shutdown and the fill meet.
  gui::GetGuiUpdate().Pause();
  ASSERT_TRUE(show.StepUntil([&] { return cue->Held(); }));

  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      show.clock.Advance(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto shutdown = std::async(std::launch::async, [&] { show.player->Shutdown(); });
  // Shutdown has stopped the device: it is past taking the output's state.
  EXPECT_TRUE(qarn::test::Eventually([&] { return !show.device->IsPlaying(); }));
  cue->Release();
  if (shutdown.wait_for(qarn::test::kDeadline) != std::future_status::ready) {
    ADD_FAILURE() << "Shutdown hangs while a fill waits for the player's lock";
    std::_Exit(1);  // a deadlock cannot be unwound
  }
  done = true;
  ticker.join();
  EXPECT_FALSE(show.player->GetOutputShouldRun());
}

// The content deleter rounds once a second; Stop ends it at once, so closing a show
// never waits out a round. A round that waited (half a second or more) would fail.
TEST(AudioContentDeleter, StopEndsTheThreadWithoutWaitingOutARound) {
  for (int run = 0; run < 3; ++run) {
    std::atomic<int> rounds{0};
    std::thread thread;
    auto data = StartAudioContentDeleterThread([&](AudioPlayer*) { ++rounds; }, nullptr, thread);
    if (run > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * run));  // the thread waits by now
    const auto began = std::chrono::steady_clock::now();
    data->Stop();
    thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500)) << run;
    EXPECT_EQ(rounds.load(), 0);
  }
}

TEST(AudioPlayerShow, TwoWaitersForALoaderOutcomeBothReturn) {
  AudioShow show;
  show.Start();
  show.player->LoadSong("2");
  std::atomic<int> returned{0};
  std::thread a([&] {
    show.player->GetFileLoaderErrorOccurred();
    ++returned;
  });
  std::thread b([&] {
    show.player->GetFileLoaderErrorOccurred();
    ++returned;
  });
  EXPECT_TRUE(qarn::test::Eventually([&] { return returned.load() == 2; }));
  a.join();
  b.join();
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST(AudioPlayerShow, AnAttaccaSongRunsOnIntoTheNextWithoutAStop) {
  AudioShow show;
  show.Song("1").SetState(CL::SongLog::state_attacca);
  show.Start();
  show.player->Play();
  ASSERT_LT(show.PlayToStopWaitingForDecodes(), 120);
  EXPECT_EQ(show.player->GetActiveSongNumberRef().Get(), "2");
  EXPECT_NEAR(static_cast<double>(show.Finish()), 2.0 * kSongFrames, 2 * kSegment);
}

// The attacca target's audio is still being decoded when the song before it ends:
// silence plays meanwhile, and the song then starts from its beginning, nothing of
// its opening lost, also when it plays stretched. (Its preload failed, the file
// being absent, so the attacca load decodes it anew.)
TEST(AudioPlayerShow, AnAttaccaSongStillDecodingStartsFromItsBeginning) {
  for (const double scale : {1.0, 1.25}) {
    SCOPED_TRACE(scale);
    AudioShow show;
    show.Song("1").SetState(CL::SongLog::state_attacca);
    if (scale != 1.0)
      show.Song("2").GetTempoScales().push_back(CL::TempoScale(0, 3840, "t", scale));
    const std::string second = show.DataFile(show.files.at("2"));
    std::filesystem::rename(second, second + ".away");
    show.Start();
    ASSERT_TRUE(qarn::test::Eventually([&] { return !show.player->GetResidentOrLoadingSongs().contains("2"); }));
    std::filesystem::rename(second + ".away", second);
    show.player->Play();
    ASSERT_LT(show.PlayToStopWaitingForDecodes(), 120);
    EXPECT_EQ(show.player->GetActiveSongNumberRef().Get(), "2");
    // Both songs whole, to the 10 ms blocks the count is made of.
    EXPECT_NEAR(static_cast<double>(show.Finish()), kSongFrames + kSongFrames / scale, 2 * 441);
  }
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// LoadSong returns as soon as the loader reports the song's content, and a Play that
// follows at once must start the song: the loader's own preparation of the output
// (a reset, which stops it) may not come after that Play and silently undo it.
TEST(AudioPlayerShow, PlayRightAfterALoadThatWaitedForItsDecodeStartsTheSong) {
  AudioShow show(5);
  show.Start();
  // Songs far apart, so each load decodes anew.
  const std::vector<std::string> songs{"4", "1", "5", "2"};
  for (int round = 0; round < 16; ++round) {
    const std::string& song = songs[round % songs.size()];
    SCOPED_TRACE(song);
    show.player->LoadSong(song);
    show.player->Play();
    for (int i = 0; i < 3; ++i)
      show.Step();
    ASSERT_EQ(show.player->GetPlayerState(), PlayerState::Playing);
    ASSERT_TRUE(show.player->GetOutputShouldRun());
  }
}

}  // namespace
}  // namespace corvane::test
