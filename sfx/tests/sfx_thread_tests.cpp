// The effect players' own threads, with real threads and no Qt, so the ThreadSanitizer
// build runs them too: the managed player's fade worker against a stop from another
// thread, the worker's start and join from several threads, and the file-loading
// state that players wait on while a loader settles it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sfx/managed_sfx_player.h"
#include "sfx/sfx_file_state.h"
#include "sfx/sfx_player_interface.h"
#include "sfx/sfx_worker.h"
#include "testing/eventually.h"

namespace qarn::audio {
namespace {

using namespace std::chrono_literals;

// Records what reaches it. Deliberately without a lock of its own: the managed player
// promises that its calls never overlap, and ThreadSanitizer checks that promise.
class RecordingPlayer : public SfxPlayerInterface {
 public:
  struct Log {
    std::vector<std::string> calls;
    std::vector<float> volumes;
    std::atomic<int> plays{0};
  };
  explicit RecordingPlayer(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

  void Play(double) override {
    m_log->calls.push_back("Play");
    m_done = false;
    ++m_log->plays;
  }
  void Stop(bool) override { Stop(); }
  void Stop() override {
    m_log->calls.push_back("Stop");
    m_done = true;
  }
  void SetOutputDevice(const wchar_t*) override {}
  void SetVolume(float volume) override {
    m_volume = volume;
    m_log->volumes.push_back(volume);
  }
  float Volume() override { return m_volume; }
  void SetReverb(float) override {}
  void SetPan(float) override {}
  void SetSfxPath(const std::string&) override {}
  void ReplaceSfxData(const sfx::SfxDto&) override {}
  float GetDuration() override { return 1.0f; }
  void FadeTo(float, uint32_t) override {}
  bool Done() override { return m_done; }
  void WaitUntilDone() override {}
  bool PlaysSameSfx(const sfx::SfxDto&) override { return false; }
  const sfx::SfxDto& SfxData() const override { throw std::logic_error("not used here"); }

 private:
  std::shared_ptr<Log> m_log;
  float m_volume = 0.8f;
  bool m_done = true;
};

// A fade-in that a stop from another thread cuts short: the stop waits for the
// worker, so nothing of the fade reaches the player after it, and the cued level is
// restored. Repeated, with the stop landing at different points of the fade.
TEST(SfxThreads, AStopFromAnotherThreadEndsAFadeAndNothingFollowsIt) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto log = std::make_shared<RecordingPlayer::Log>();
    {
      ManagedSfxPlayer managed(std::make_unique<RecordingPlayer>(log));
      // Cued at 0.8 (the level the player was made with), faded in from silence.
      managed.Player().SetVolume(0.0f);
      managed.Play(200);
      // Let the fade begin before the stop, at least for most rounds.
      ASSERT_TRUE(test::Eventually([&] { return log->plays.load() > 0 || round % 4 == 0; }));
      std::thread stopper([&] { managed.Stop(); });
      stopper.join();
      // A stop before the worker's first step leaves the player untouched.
      if (log->plays.load() > 0) {
        EXPECT_EQ(log->calls.back(), "Stop") << "the fade went on after the stop";
        EXPECT_FLOAT_EQ(log->volumes.back(), 0.8f) << "the stop restores the cued level";
      }
      for (float v : log->volumes) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
      }
      // A second fade is destroyed with the player while it runs.
      managed.Play(200);
    }
  }
}

// Playing and stopping one managed player from two threads at once: every call is
// serialised, and the player ends stopped or playing, never inside a fade.
TEST(SfxThreads, PlayAndStopFromTwoThreadsAreSerialised) {
  auto log = std::make_shared<RecordingPlayer::Log>();
  ManagedSfxPlayer managed(std::make_unique<RecordingPlayer>(log));
  std::atomic<bool> go{false};
  std::thread player([&] {
    while (!go) {
      std::this_thread::yield();
    }
    for (int i = 0; i < 50; ++i) {
      managed.Play(i % 2 == 0 ? 40 : 0);
    }
  });
  std::thread stopper([&] {
    while (!go) {
      std::this_thread::yield();
    }
    for (int i = 0; i < 50; ++i) {
      managed.Stop();
    }
  });
  go = true;
  player.join();
  stopper.join();
  managed.Stop();
  EXPECT_EQ(log->calls.back(), "Stop");
}

class CountingWorker : public SfxWorker {
 public:
  ~CountingWorker() override { Finish(); }
  std::atomic<int> passes{0};

 protected:
  void Run() override {
    while (!StopRequested()) {
      ++passes;
      std::this_thread::yield();
    }
  }
};

// Start, IsJoinable and Join from several threads while another asks for the stop
// (without the worker's lock, so a join in progress cannot hold it up): one thread
// runs, and every caller returns.
TEST(SfxThreads, AWorkerStartedAndJoinedFromManyThreadsRunsOnce) {
  for (int round = 0; round < 20; ++round) {
    CountingWorker worker;
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
      callers.emplace_back([&] {
        worker.Start();
        (void)worker.IsJoinable();
        worker.Join();
      });
    }
    callers.emplace_back([&] {
      EXPECT_TRUE(test::Eventually([&] { return worker.passes.load() > 0; }));
      worker.RequestStop();
    });
    for (std::thread& t : callers) {
      t.join();
    }
    EXPECT_FALSE(worker.IsJoinable());
    EXPECT_GT(worker.passes.load(), 0);
  }
}

// Players wait for an effect file while its loader settles it; the first settle wins
// and every waiter sees it, whichever thread settled first.
TEST(SfxThreads, WaitersSeeTheFirstSettleOfAFile) {
  for (int round = 0; round < 50; ++round) {
    SfxFileState state;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back([&] {
        if (state.WaitUntilSettled(std::chrono::duration_cast<std::chrono::milliseconds>(test::kDeadline))) {
          ++woken;
        }
      });
    }
    std::atomic<int> wins{0};
    std::thread ready([&] { wins += state.SetReady() ? 1 : 0; });
    std::thread failed([&] { wins += state.SetFailed("the file is damaged") ? 1 : 0; });
    ready.join();
    failed.join();
    for (std::thread& t : waiters) {
      t.join();
    }
    EXPECT_EQ(wins.load(), 1);
    EXPECT_EQ(woken.load(), 4);
    EXPECT_NE(state.IsReady(), state.IsFailed());
    EXPECT_EQ(state.ErrorText().empty(), state.IsReady());
  }
}

}  // namespace
}  // namespace qarn::audio
