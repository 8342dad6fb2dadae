// The audio output over the sound-buffer stand-in, driven 100 ms at a time by a
// manual clock and checked in the WAV capture: what plays, where it stops and what
// the player is told, the faults that used to deadlock or overrun, recovery, the
// volume, the elapsed count and the threads' shut-down at any moment.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "audio/audio_errors.h"
#include "audio/create_audio_sample_output.h"
#include "audio/tests/chain_fixture.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/thread_names.h"
#include "testing/eventually.h"
#include "testing/log_capture.h"
#include "testing/recording_gui_observer.h"

namespace qarn_audio::test {
namespace {

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
      m_old = old;
      m_had = true;
    }
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (m_had) {
      setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

using qarn::test::Eventually;

TEST(AudioOutput, PlaysTheContentToItsEndThenStopsOnceWithNotices) {
  const std::vector<int16_t> tone = Tone(11025 + 100);  // 250 ms and a bit
  Chain chain(tone, false);
  chain.Begin();
  EXPECT_TRUE(chain.output->GetOutputIsRunning());
  chain.PlayToStop();
  EXPECT_FALSE(chain.output->GetOutputIsRunning());
  EXPECT_EQ(chain.player.approachingStops, 1);
  EXPECT_EQ(chain.player.outputStops, 1);
  EXPECT_EQ(chain.player.pausesCleared, 1);
  const std::vector<int16_t> captured = chain.Close();
  ASSERT_GE(captured.size(), tone.size());
  // Every content frame in order, then silence to the end of the last segment.
  EXPECT_TRUE(std::equal(tone.begin(), tone.end(), captured.begin()));
  EXPECT_TRUE(
      std::all_of(captured.begin() + static_cast<long>(tone.size()), captured.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(captured.size() % (4410 * 2), 0u);
}

TEST(AudioOutput, CaesuraInsideABufferEndsTheDataThereAndStopsWithoutNotice) {
  Chain chain(Tone(44100), false);
  chain.player.SetCaesuraAt(6000);
  chain.Begin();
  chain.PlayToStop();
  EXPECT_EQ(chain.player.caesuraStops, 1);
  EXPECT_EQ(chain.player.caesuraNotices, 1);
  EXPECT_EQ(chain.player.outputStops, 0);  // the caesura stop is not reported as a stop
  const std::vector<int16_t> captured = chain.Close();
  ASSERT_GT(captured.size(), 6000u * 2);
  EXPECT_NE(captured[5999 * 2 - 20], 0);
  EXPECT_TRUE(std::all_of(captured.begin() + 6000 * 2, captured.end(), [](int16_t s) { return s == 0; }));
}

TEST(AudioOutput, PendingCaesuraBeforeAFillMakesTheWholeBufferSilent) {
  Chain chain(Tone(44100), false);
  chain.player.SetCaesuraAt(0);
  chain.Begin();
  chain.PlayToStop();
  EXPECT_EQ(chain.player.approachingStops, 0);
  EXPECT_EQ(chain.player.caesuraStops, 1);
  const std::vector<int16_t> captured = chain.Close();
  EXPECT_TRUE(std::all_of(captured.begin(), captured.end(), [](int16_t s) { return s == 0; }));
}

TEST(AudioOutput, SeekDuringTheLastBufferDoesNotDeadlockTheFill) {
  // [GIVEN] a song whose last block is read while another thread seeks: it raises
  // the seek flag, then takes the seek lock that the fill holds.
  Chain chain(Tone(4410 * 3 + 2000), false);
  std::atomic<bool> inLastRead{false};
  std::atomic<bool> seekRaised{false};
  chain.player.SetReadHook([&](long long index) {
    if (index >= 4410 * 3) {
      inLastRead = true;
      ASSERT_TRUE(Eventually([&] { return seekRaised.load(); }));
    }
  });
  chain.Begin();
  std::thread seeker([&] {
    ASSERT_TRUE(Eventually([&] { return inLastRead.load(); }));
    kit::Flag& flag = chain.output->SetAndRetrieveSeekFlag();
    seekRaised = true;
    std::recursive_mutex& seekLock = chain.player.GetSeekLock();
    // [THEN] the fill lets go of the seek lock before it stops, so the seek gets it.
    ASSERT_TRUE(Eventually([&] { return seekLock.try_lock(); }));
    seekLock.unlock();
    flag.Lower();
  });
  chain.Step();
  seeker.join();
  chain.PlayToStop();
  EXPECT_EQ(chain.player.approachingStops, 1);
  EXPECT_FALSE(chain.output->GetOutputIsRunning());
}

TEST(AudioOutput, AGrantLargerThanTheBufferIsClampedAndLogged) {
  qarn::test::LogCapture log;
  Chain chain(Tone(44100), false);
  chain.player.SetExtraGrant(100);
  chain.Begin();
  for (int i = 0; i < 5; ++i) {
    chain.Step();
  }
  EXPECT_GE(log.Count("ASSERTION_LOG (line:977) remainingToReadSampleCount > toReadSampleCount"), 1u);
  chain.output->Stop(true);
  const std::vector<int16_t> captured = chain.Close();
  // Under AddressSanitizer an overrun of the segment buffer fails the run; the frames
  // that did play are the content in order.
  const std::vector<int16_t> tone = Tone(44100);
  EXPECT_TRUE(std::equal(captured.begin(), captured.begin() + 4410 * 2 * 3, tone.begin()));
}

TEST(AudioOutput, FailingReadsAlternateRecoveriesThenReportOnce) {
  qarn::test::LogCapture log;
  qarn::test::RecordingGuiObserver gui;
  Chain chain(Tone(44100), false);
  chain.player.SetFailingReads(1000);
  chain.Front().FillOutputBuffers();
  // Three segments, each read retried six times, alternating the two recoveries.
  EXPECT_EQ(chain.player.recoveries, 9);
  EXPECT_EQ(chain.player.recoveryAdvances, 9);
  EXPECT_EQ(log.Count("Unrecoverable std::exception: scripted read failure"), 3u);
  EXPECT_EQ(gui.Count(notify::GuiItem::UnrecoverablePlaybackError), 1u);
}

TEST(AudioOutput, VolumeFollowsTheProductAndRefusesBadValues) {
  Chain chain(Tone(4410), false);
  AudioSampleOutputInterface& out = chain.Front();
  EXPECT_TRUE(out.SetVolume(0.5, VolumeType::Main));
  EXPECT_EQ(chain.device->GetVolume(), -602);
  EXPECT_FALSE(out.SetVolume(std::nan(""), VolumeType::Main));
  EXPECT_FALSE(out.SetVolume(-1, VolumeType::Main));
  EXPECT_DOUBLE_EQ(out.GetVolume(VolumeType::Main), 0.5);
  EXPECT_TRUE(out.SetVolume(0.25, VolumeType::Fade));
  EXPECT_TRUE(out.SetVolume(0.5, VolumeType::Product));  // main becomes 2.0
  EXPECT_DOUBLE_EQ(out.GetVolume(VolumeType::Main), 2.0);
  EXPECT_DOUBLE_EQ(out.GetVolume(static_cast<VolumeType>(7)), 0.5);
  EXPECT_FALSE(out.SetVolume(8.0, VolumeType::Main));  // a product of 2 is above 0 dB: refused, kept
  EXPECT_DOUBLE_EQ(out.GetVolume(VolumeType::Main), 2.0);
  EXPECT_TRUE(out.SetVolume(0.0, VolumeType::Fade));
  EXPECT_EQ(chain.device->GetVolume(), -10000);
  EXPECT_EQ(AudioSampleOutputImpl::DeviceVolumeFor(1e-6), -10000);  // below -100 dB
}

TEST(AudioOutput, ElapsedCountFollowsThePlayCursor) {
  Chain chain(Tone(44100 * 2), false);
  chain.Begin();
  chain.Step();
  chain.Step();
  chain.clock.Advance(std::chrono::milliseconds(50));
  ASSERT_TRUE(Eventually([&] { return chain.device->FramesRendered() >= 4410 * 2 + 2205; }));
  EXPECT_EQ(chain.output->GetElapsedSampleCount(), 4410 * 2 + 2205);
  chain.output->Stop(true);
  EXPECT_EQ(chain.output->GetElapsedSampleCount(), 0);  // a stop with reset starts again
}

TEST(AudioOutput, PauseKeepsThePositionAndStartPlaysOn) {
  const std::vector<int16_t> tone = Tone(44100);
  Chain chain(tone, false);
  chain.Begin();
  chain.Step();
  chain.output->Pause();
  chain.clock.Advance(std::chrono::milliseconds(300));  // nothing plays while paused
  chain.output->Start();
  chain.Step();
  chain.Step();
  chain.output->Stop(true);
  const std::vector<int16_t> captured = chain.Close();
  ASSERT_EQ(captured.size(), 4410u * 2 * 3);
  EXPECT_TRUE(std::equal(captured.begin(), captured.end(), tone.begin()));
}

TEST(AudioOutput, StopOnAStoppedOutputReturnsAtOnceAndIncompatibleContentIsNamed) {
  Chain chain(Tone(4410), false);
  EXPECT_TRUE(chain.output->Stop(true));
  std::string reason;
  EXPECT_FALSE(chain.output->IsCompatibleWithContent(*StereoContent(10, 48000), reason));
  EXPECT_EQ(reason, "Output expected sample rate 44.1 kHz but content is 48.0 kHz.");
}

TEST(AudioOutput, DestroyedAtAnyMomentJoinsItsThreads) {
  // Destruction while idle, primed, playing, stopping at the end, and after a stop.
  for (int steps = 0; steps < 6; ++steps) {
    SCOPED_TRACE(steps);
    Chain chain(Tone(4410 * 2 + 500), false);
    if (steps > 0) {
      chain.Begin();
    }
    for (int i = 1; i < steps; ++i) {
      chain.Step();
    }
    chain.Close();
  }
}

// The kernel's names of this process's threads.
std::set<std::string> KernelThreadNames() {
  std::set<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) {
      names.insert(name);
    }
  }
  return names;
}

TEST(AudioOutput, FillAndNotifyThreadsCarryTheirNames) {
  std::mutex mutex;
  std::set<std::string> readers;
  Chain chain(Tone(44100), false);
  const std::thread::id test = std::this_thread::get_id();
  chain.player.SetReadHook([&](long long) {
    if (std::this_thread::get_id() != test) {
      std::scoped_lock lock(mutex);
      readers.insert(kit::threadNames.GetNameOfCurrentThread());
    }
  });
  chain.Begin();
  chain.Step();
  chain.Step();
  {
    std::scoped_lock lock(mutex);
    EXPECT_EQ(readers, std::set<std::string>{"audio_fill"}) << "what a fill's log lines are named";
  }
  const std::set<std::string> kernel = KernelThreadNames();
  EXPECT_TRUE(kernel.contains("audio_fill"));
  EXPECT_TRUE(kernel.contains("audio_notify"));
}

TEST(AudioOutput, AChosenDeviceIsLookedUpByIdAndPlaysFromTheNextStart) {
  using qarn::dsound::Endpoint;
  qarn::test::TempDir devices;
  std::vector<std::string> opened;  // only the test thread starts the output
  AudioSampleOutputQueue::Endpoints endpoints;
  endpoints.current = "hw:A";
  endpoints.list = [] { return std::vector<Endpoint>{{"hw:A", "Stage A"}, {"hw:B", "Monitor B"}}; };
  // The chain's clock outlives every backend: the chain is destroyed first.
  qarn::dsound::ManualClock* clock = nullptr;
  endpoints.open = [&](const qarn::dsound::WaveFormat& format, const std::string& id) {
    opened.push_back(id);
    return std::make_unique<qarn::dsound::PacedBackend>(format, *clock, devices.File(id + ".wav"));
  };
  const std::vector<int16_t> tone = Tone(44100 * 2);
  Chain chain(tone, false, endpoints);
  clock = &chain.clock;
  qarn::test::LogCapture log;

  // No id, or one that names no device: the default, said in one line each.
  chain.output->SetOutputDeviceByUid("no-such-device");
  chain.output->SetOutputDeviceByUid("");
  chain.output->SetOutputDeviceByUid(nullptr);
  EXPECT_EQ(log.Lines(), std::vector<std::string>(3, "Selected Device: Stage A"));

  chain.Begin();
  chain.Step();
  chain.output->SetOutputDeviceByUid("hw:B");
  EXPECT_TRUE(log.Contains("Selected Device: Monitor B"));
  // A running output keeps its device.
  chain.Step();
  EXPECT_EQ(chain.output->CurrentEndpoint(), "hw:A");
  EXPECT_TRUE(opened.empty());

  chain.output->Pause();
  chain.output->Start();
  EXPECT_EQ(opened, std::vector<std::string>{"hw:B"});
  EXPECT_EQ(chain.output->CurrentEndpoint(), "hw:B");
  chain.Step();
  chain.Step();
  chain.output->Stop(true);
  // Choosing the device it plays on again opens nothing.
  chain.output->SetOutputDeviceByUid("hw:B");
  chain.output->Start();
  EXPECT_EQ(opened.size(), 1u);
  chain.output->Stop(true);
  chain.Close();
  const std::vector<int16_t> heard = ReadWav(devices.File("hw:B.wav"));
  EXPECT_GT(LargestStep(heard), 100) << "the tone played on the chosen device";
}

TEST(AudioOutput, StopFromAnotherThreadDuringPlayReturnsStopped) {
  Chain chain(Tone(44100 * 4), false);
  chain.Begin();
  chain.Step();
  std::thread stopper([&] { EXPECT_TRUE(chain.output->Stop(true)); });
  stopper.join();
  EXPECT_FALSE(chain.output->GetOutputIsRunning());
  EXPECT_EQ(chain.player.outputStops, 1);
}

// Runs `call` on another thread; a call that does not return within the deadline is a
// deadlock, which cannot be unwound, so the test program ends there.
template <typename Call>
void ReturnsWithinTheDeadline(const char* what, Call call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(qarn::test::kDeadline) != std::future_status::ready) {
    ADD_FAILURE() << what << " waits for ever";
    std::_Exit(1);
  }
  done.get();
}

// The device chosen for the next start refuses to open, once: Start throws, and the
// seek, pause and stop that follow do not wait for that start. The next Start opens
// the device and plays.
TEST(AudioOutput, AStartTheDeviceRefusesLeavesSeekPauseAndStopFree) {
  qarn::test::TempDir devices;
  AudioSampleOutputQueue::Endpoints endpoints;
  endpoints.current = "hw:A";
  endpoints.list = [] { return std::vector<qarn::dsound::Endpoint>{{"hw:A", "Stage A"}, {"hw:B", "Monitor B"}}; };
  qarn::dsound::ManualClock* clock = nullptr;
  int opens = 0;  // only the test thread starts the output
  endpoints.open = [&](const qarn::dsound::WaveFormat& format,
                       const std::string& id) -> std::unique_ptr<qarn::dsound::Backend> {
    if (opens++ == 0)
      throw QARNAudioError("The device is busy.");
    return std::make_unique<qarn::dsound::PacedBackend>(format, *clock, devices.File(id + ".wav"));
  };
  Chain chain(Tone(44100 * 2), false, endpoints);
  clock = &chain.clock;
  qarn::test::LogCapture log;
  chain.output->SetOutputDeviceByUid("hw:B");
  chain.output->FillOutputBuffers();
  EXPECT_THROW(chain.output->Start(), QARNAudioError);
  EXPECT_FALSE(chain.output->GetOutputIsRunning());

  ReturnsWithinTheDeadline("A seek after the failed start", [&] { chain.output->SetAndRetrieveSeekFlag().Lower(); });
  ReturnsWithinTheDeadline("A pause after the failed start", [&] { chain.output->Pause(); });
  ReturnsWithinTheDeadline("A stop after the failed start", [&] { EXPECT_TRUE(chain.output->Stop(true)); });

  chain.output->FillOutputBuffers();
  chain.output->Start();
  EXPECT_EQ(chain.output->CurrentEndpoint(), "hw:B");
  EXPECT_TRUE(chain.output->GetOutputIsRunning());
  chain.Step();
  ReturnsWithinTheDeadline("A stop while playing", [&] { EXPECT_TRUE(chain.output->Stop(true)); });
  EXPECT_EQ(opens, 2);
}

// The fill writes stereo 16-bit frames only: content of any other frame is refused
// when the output is made, never played past the segments.
TEST(AudioOutput, ContentWhoseFramesAreNotStereo16BitIsRefusedAtConstruction) {
  ScriptedPlayer player(Tone(10));
  const AudioSampleContent empty;  // no format: 0 bits, 0 channels
  try {
    AudioSampleOutputImpl output(empty, player, [](const qarn::dsound::WaveFormat&, uint32_t) {
      ADD_FAILURE() << "a device was opened";
      return std::unique_ptr<qarn::dsound::SoundBuffer>();
    });
    ADD_FAILURE() << "the output was made";
  } catch (const QARNAudioError& error) {
    EXPECT_STREQ(error.what(), "Output expected 16 bits per channel but content has 0 bits per channel.");
  }
}

TEST(AudioOutput, TheChainPlaysOnTheBackendTheVariableNames) {
  // The real clock paces the WAV backend: 300 ms of content plays in about 0.6 s.
  qarn::test::TempDir dir;
  const std::string path = dir.File("chain.wav");
  const std::vector<int16_t> tone = Tone(13230);
  {
    ScopedEnvironment backend("QARN_AUDIO_BACKEND", ("wav:" + path).c_str());
    ScriptedPlayer player(tone);
    const auto content = StereoContent(1);
    // An endpoint id that names no device still plays.
    std::unique_ptr<AudioSampleOutputInterface> output = CreateAudioSampleOutput(*content, player, "no-such-device");
    output->FillOutputBuffers();
    output->Start();
    ASSERT_TRUE(Eventually([&] { return !output->GetOutputIsRunning(); }));
    output->Stop(true);
    EXPECT_EQ(player.approachingStops, 1);
  }
  const std::vector<int16_t> captured = ReadWav(path);
  ASSERT_GE(captured.size(), tone.size());
  EXPECT_TRUE(std::equal(tone.begin(), tone.end(), captured.begin()));
}

}  // namespace
}  // namespace qarn_audio::test
