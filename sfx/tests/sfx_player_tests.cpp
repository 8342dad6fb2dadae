// Plays effects into the private PulseAudio daemon's null sinks and checks what
// their monitors recorded: level, pan, length and fade shape. Tolerances:
// - length ±80 ms: the sink starts and drains in whole server periods; a length is
//   the sound heard (SecondsHeardAt), not the span from its first to its last sample,
//   which a busy machine stretches with the silence of an underrun;
// - level ±12 %: the Vorbis codec (about 1 %) plus the partial first and last
//   periods inside the measured window;
// - "silent" means no sample above 300 (about -40 dB below the half-scale tone).
#include <QMediaDevices>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio_devices/output_devices.h"
#include "sfx/device_control_win32.h"
#include "sfx/encrypted_vorbis_file.h"
#include "sfx/sfx_exceptions.h"
#include "sfx/sfx_player_impl.h"
#include "sfx/tests/sfx_fixtures.h"
#include "sfx/user_audio_file.h"
#include "testing/temp_dir.h"

namespace qarn::audio {
namespace {

using namespace std::chrono_literals;
using qarn::sfx::test::SpinUntil;
using sfx::SfxDto;

[[maybe_unused]] const bool kQt = qarn::sfx::test::InstallQtEnvironment();

constexpr int kRate = 44100;
constexpr double kToneRms = 0.5 / 1.4142135623730951 * 32767;  // the fixture's half-scale sine
constexpr int kSilent = 300;

// Records one sink's monitor into a file with parec.
class Recorder {
 public:
  Recorder(const std::string& sink, const std::string& file) : m_file(file) {
    m_process.setStandardOutputFile(QString::fromStdString(file));
    m_process.start("parec", {"-d", QString::fromStdString(sink + ".monitor"), "--format=s16le", "--rate=44100",
                              "--channels=2", "--latency-msec=10"});
  }
  ~Recorder() { Stop(); }
  // The monitor streams silence all the time, so bytes arriving mean it records.
  bool WaitUntilRecording() {
    return SpinUntil([&] { return Bytes() > 0; }, 10s);
  }
  size_t Bytes() const {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(m_file, ignored);
    return ignored ? 0 : static_cast<size_t>(size);
  }
  // Keeps recording until `seconds` more audio has arrived.
  bool RecordFor(double seconds) {
    const size_t target = Bytes() + static_cast<size_t>(seconds * kRate) * 4;
    return SpinUntil([&] { return Bytes() >= target; }, 10s);
  }
  std::vector<int16_t> Stop() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.terminate();
      m_process.waitForFinished(5000);
    }
    std::ifstream in(m_file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    // An empty recording has no storage to copy from or to.
    if (!samples.empty()) {
      std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    }
    return samples;
  }

 private:
  std::string m_file;
  QProcess m_process;
};

struct Heard {
  long first = -1;  // first loud frame
  long last = -1;   // last loud frame
};

Heard FindSound(const std::vector<int16_t>& samples, int threshold = kSilent) {
  Heard heard;
  const long frames = static_cast<long>(samples.size() / 2);
  for (long i = 0; i < frames; ++i) {
    if (std::abs(samples[2 * i]) > threshold || std::abs(samples[2 * i + 1]) > threshold) {
      if (heard.first < 0) {
        heard.first = i;
      }
      heard.last = i;
    }
  }
  return heard;
}

double Rms(const std::vector<int16_t>& samples, long fromFrame, long toFrame, int channel) {
  double sum = 0;
  long count = 0;
  for (long i = std::max(0L, fromFrame); i < toFrame && 2 * i + 1 < static_cast<long>(samples.size()); ++i) {
    const double s = samples[2 * i + channel];
    sum += s * s;
    ++count;
  }
  return count ? std::sqrt(sum / count) : 0.0;
}

// Seconds of sound heard at `level` (within the level's tolerance) on a channel, in
// 10 ms blocks wherever they lie: a player descheduled on a busy machine leaves the
// server without data, and it plays silence between the parts of the sound.
double SecondsHeardAt(const std::vector<int16_t>& samples, double level, int channel = 0) {
  constexpr long kBlock = kRate / 100;
  int blocks = 0;
  for (long block = 0; 2 * (block + kBlock) <= static_cast<long>(samples.size()); block += kBlock) {
    if (std::abs(Rms(samples, block, block + kBlock, channel) - level) < 0.12 * level) {
      ++blocks;
    }
  }
  return blocks / 100.0;
}

// The recording with its silent 10 ms blocks left out: the sound as heard, without the
// silence a server plays where a busy machine gave it no data in time, which would
// otherwise lower a level measured across it and move what lies before it.
std::vector<int16_t> WithoutSilence(const std::vector<int16_t>& samples) {
  constexpr size_t kBlock = 2 * (kRate / 100);
  std::vector<int16_t> kept;
  for (size_t block = 0; block < samples.size(); block += kBlock) {
    const auto begin = samples.begin() + static_cast<long>(block);
    const auto end = samples.begin() + static_cast<long>(std::min(block + kBlock, samples.size()));
    if (std::any_of(begin, end, [](int16_t s) { return std::abs(s) > kSilent; })) {
      kept.insert(kept.end(), begin, end);
    }
  }
  return kept;
}

// The ends a player tells (sfxFinished), recorded in the emitting thread under a lock:
// a signal spy's list is not safe against signals from other threads. Each call is held
// a moment, so that two calls at once are seen. The playback threads (those that report
// progress) are recorded too. It must outlive the players it watches.
class PlayerLog {
 public:
  void Watch(SfxPlayerImpl& player) {
    QObject::connect(
        &player, &SfxPlayerImpl::sfxFinished, &player, [this](const QString& eventId) { Finished(eventId); },
        Qt::DirectConnection);
    QObject::connect(
        &player, &SfxPlayerImpl::progress, &player,
        [this](double) {
          std::scoped_lock lock(m_mutex);
          m_playbackThreads.insert(std::this_thread::get_id());
        },
        Qt::DirectConnection);
  }
  std::vector<std::string> Ends() const {
    std::scoped_lock lock(m_mutex);
    return m_ends;
  }
  size_t PlaybackThreadCount() const {
    std::scoped_lock lock(m_mutex);
    return m_playbackThreads.size();
  }
  // Every end was told from a thread that played, and no two at once.
  ::testing::AssertionResult ToldByPlaybacksOneAtATime() const {
    std::scoped_lock lock(m_mutex);
    if (m_overlapped) {
      return ::testing::AssertionFailure() << "two ends were told at once";
    }
    for (const auto& thread : m_endThreads) {
      if (!m_playbackThreads.contains(thread)) {
        return ::testing::AssertionFailure() << "an end was told from a thread that did not play";
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  void Finished(const QString& eventId) {
    if (m_inside.fetch_add(1) > 0) {
      std::scoped_lock lock(m_mutex);
      m_overlapped = true;
    }
    std::this_thread::sleep_for(10ms);
    {
      std::scoped_lock lock(m_mutex);
      m_ends.push_back(eventId.toStdString());
      m_endThreads.push_back(std::this_thread::get_id());
    }
    --m_inside;
  }

  mutable std::mutex m_mutex;
  std::atomic<int> m_inside{0};
  bool m_overlapped = false;
  std::vector<std::string> m_ends;
  std::vector<std::thread::id> m_endThreads;
  std::set<std::thread::id> m_playbackThreads;
};

class SfxPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QMediaDevices::audioOutputs().isEmpty()) {
      GTEST_SKIP() << "no audio server: run through ctest, whose fixture starts the private daemon";
    }
    m_playbackPool->setMaxThreadCount(16);
  }

  std::unique_ptr<EncryptedVorbisFile> Effect(const std::string& name, double seconds) {
    const std::string path = m_dir.File(name);
    qarn::sfx::test::WriteBytes(path, qarn::sfx::test::SineEffectFile(2, kRate, static_cast<long>(seconds * kRate)));
    return std::make_unique<EncryptedVorbisFile>(path);
  }
  std::unique_ptr<SfxPlayerImpl> Player(SfxDto record) {
    return std::make_unique<SfxPlayerImpl>(std::move(record), m_playbackPool, std::make_shared<QThreadPool>());
  }
  static void UseSink(SfxPlayerImpl& player, const std::string& sink) {
    player.SetOutputDevice(platform::InternWideId(sink));
  }
  // Plays and waits for the sink's first read, so requests that follow meet a running
  // playback (a fade or stop before that has no playback to act on).
  static bool PlayAndWaitForSound(SfxPlayerImpl& player, double start = 0) {
    std::atomic<int> reads{0};
    const auto connection = QObject::connect(
        &player, &SfxPlayerImpl::progress, &player, [&reads](double) { ++reads; }, Qt::DirectConnection);
    player.Play(start);
    const bool started = SpinUntil([&] { return reads.load() > 0; });
    QObject::disconnect(connection);
    return started;
  }
  static bool WaitDone(SfxPlayerImpl& player, std::chrono::seconds timeout = 10s) {
    return SpinUntil([&] { return player.Done(); }, timeout);
  }

  // Outlives every player of a test: the players' destructors wait for their playbacks.
  PlayerLog m_log;
  qarn::test::TempDir m_dir;
  std::shared_ptr<QThreadPool> m_playbackPool = std::make_shared<QThreadPool>();
};

TEST_F(SfxPlayerTest, TheNullSinksAreListedUnderTheirIds) {
  std::vector<std::string> ids;
  for (const auto& device : DeviceControlWin32().GetOutputDevices()) {
    EXPECT_FALSE(device.name.empty());
    EXPECT_EQ(platform::FromWideId(device.endpointId), device.id);
    ids.push_back(device.id);
  }
  EXPECT_NE(std::find(ids.begin(), ids.end(), "nullsink"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "nullsink2"), ids.end());
  EXPECT_EQ(DeviceControlWin32().GetOutputDevices()[0].endpointId,
            DeviceControlWin32().GetOutputDevices()[0].endpointId);
}

// [GIVEN] an effect at volume 0.5, pan 0.2, bound to the second sink
// [WHEN] it plays [THEN] the second sink hears one second at those levels, the first nothing.
TEST_F(SfxPlayerTest, PlaysOnItsOutputWithVolumeAndPan) {
  auto file = Effect("tone.sfx", 1.0);
  auto player = Player(SfxDto::builder().volume(0.5f).pan(0.2f).eventId("sfx.1").build());
  player->SetFile(file.get());
  UseSink(*player, "nullsink2");
  Recorder first("nullsink", m_dir.File("first.raw"));
  Recorder second("nullsink2", m_dir.File("second.raw"));
  ASSERT_TRUE(first.WaitUntilRecording());
  ASSERT_TRUE(second.WaitUntilRecording());
  m_log.Watch(*player);

  player->Play(0);
  ASSERT_TRUE(WaitDone(*player));
  ASSERT_TRUE(second.RecordFor(0.3));
  const auto heardFirst = first.Stop();
  const auto heard = WithoutSilence(second.Stop());

  EXPECT_LT(FindSound(heardFirst).first, 0) << "the default sink heard the effect";
  const Heard sound = FindSound(heard);
  EXPECT_NEAR(SecondsHeardAt(heard, kToneRms * 0.5 * 0.8), 1.0, 0.08);
  const long from = sound.first + kRate / 10;
  const long to = sound.last - kRate / 10;
  EXPECT_NEAR(Rms(heard, from, to, 0), kToneRms * 0.5 * 0.8, 0.12 * kToneRms * 0.4);
  EXPECT_NEAR(Rms(heard, from, to, 1), kToneRms * 0.5 * 0.2, 0.12 * kToneRms * 0.1);
  // Told before Done(), once.
  EXPECT_EQ(m_log.Ends(), std::vector<std::string>{"sfx.1"});
  EXPECT_TRUE(m_log.ToldByPlaybacksOneAtATime());
}

TEST_F(SfxPlayerTest, RepeatsLengthenThePlaybackAndAnAbsentDeviceFallsBackToTheDefault) {
  auto file = Effect("short.sfx", 0.3);
  auto player = Player(SfxDto::builder().repeats(2).build());
  player->SetFile(file.get());
  UseSink(*player, "no-such-sink");
  Recorder recorder("nullsink", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  player->Play(0);
  ASSERT_TRUE(WaitDone(*player));
  ASSERT_TRUE(recorder.RecordFor(0.3));
  EXPECT_NEAR(SecondsHeardAt(recorder.Stop(), kToneRms), 0.9, 0.08);
}

// The effect file is still decoding when Play comes: the whole sound is heard.
TEST_F(SfxPlayerTest, PlayRightAfterSetFileWaitsForTheSound) {
  auto player = Player(SfxDto::builder().build());
  EXPECT_EQ(player->GetDuration(), -1.0f);
  UseSink(*player, "nullsink2");
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  auto file = Effect("fresh.sfx", 0.8);
  player->SetFile(file.get());
  player->Play(0);
  ASSERT_TRUE(WaitDone(*player));
  ASSERT_TRUE(recorder.RecordFor(0.3));
  EXPECT_NEAR(SecondsHeardAt(recorder.Stop(), kToneRms), 0.8, 0.08);
  EXPECT_FLOAT_EQ(player->GetDuration(), file->Duration());
  EXPECT_NEAR(player->GetDuration(), 0.8, 0.001);
}

TEST_F(SfxPlayerTest, UserFilePlaysOnceDecoded) {
  const std::string path = m_dir.File("user.ogg");
  qarn::sfx::test::WriteBytes(path, qarn::sfx::test::SineOgg(2, kRate, kRate / 2));
  UserAudioFile file(path);
  auto player = Player(SfxDto::builder().type(SfxType::USER_PROVIDED).build());
  player->SetFile(&file);
  UseSink(*player, "nullsink2");
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  player->Play(0);  // the decoder runs on this thread's event loop, which WaitDone turns
  ASSERT_TRUE(WaitDone(*player));
  ASSERT_TRUE(recorder.RecordFor(0.3));
  const auto heard = WithoutSilence(recorder.Stop());
  const Heard sound = FindSound(heard);
  EXPECT_NEAR(SecondsHeardAt(heard, kToneRms), 0.5, 0.08);
  EXPECT_NEAR(Rms(heard, sound.first + 2000, sound.last - 2000, 0), kToneRms, 0.12 * kToneRms);
}

// [GIVEN] a one-second fade-in on a two-second effect [THEN] the level rises from
// silence: the first tenth is far quieter than the middle, which is below the end.
TEST_F(SfxPlayerTest, FadeInRisesFromSilence) {
  auto file = Effect("fade.sfx", 2.0);
  auto player = Player(SfxDto::builder().fadeIn(1000).build());
  player->SetFile(file.get());
  UseSink(*player, "nullsink2");
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  player->Play(0);
  ASSERT_TRUE(WaitDone(*player));
  ASSERT_TRUE(recorder.RecordFor(0.3));
  const auto heard = recorder.Stop();
  // The fade starts at -80 dB, so find the end of the sound and measure back from it.
  const Heard sound = FindSound(heard);
  ASSERT_GT(sound.last, 2 * kRate);
  const long start = sound.last - 2 * kRate;
  const double early = Rms(heard, start, start + kRate / 10, 0);
  const double middle = Rms(heard, start + kRate / 2 - kRate / 20, start + kRate / 2 + kRate / 20, 0);
  const double late = Rms(heard, start + 3 * kRate / 2, start + 19 * kRate / 10, 0);
  EXPECT_LT(early, 0.1 * late);
  EXPECT_GT(middle, 2 * early);
  EXPECT_LT(middle, 0.8 * late);
  EXPECT_NEAR(late, kToneRms, 0.12 * kToneRms);
}

// A fade requested during the fade-in supersedes it; the effect goes on at the new level.
TEST_F(SfxPlayerTest, FadeToDuringFadeInKeepsPlaying) {
  auto file = Effect("loop.sfx", 0.5);
  auto player = Player(SfxDto::builder().repeats(-1).fadeIn(1000).build());
  player->SetFile(file.get());
  UseSink(*player, "nullsink2");
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  ASSERT_TRUE(PlayAndWaitForSound(*player));
  ASSERT_TRUE(recorder.RecordFor(0.2));
  player->FadeTo(0.5f, 300);
  ASSERT_TRUE(recorder.RecordFor(1.0));
  EXPECT_FALSE(player->Done());
  player->Stop(true);
  ASSERT_TRUE(WaitDone(*player));
  ASSERT_TRUE(recorder.RecordFor(0.2));
  const auto heard = WithoutSilence(recorder.Stop());
  const Heard sound = FindSound(heard);
  EXPECT_NEAR(Rms(heard, sound.last - kRate * 4 / 10, sound.last - kRate / 10, 0), 0.5 * kToneRms,
              0.12 * 0.5 * kToneRms);
}

// [GIVEN] an endless effect playing at full level [WHEN] its volume is set to a quarter,
// and later set again while it fades out for a stop [THEN] the running sound drops to a
// quarter, and the later volume does not hold up the stop.
TEST_F(SfxPlayerTest, AVolumeSetWhilePlayingReachesTheRunningSound) {
  auto file = Effect("loop.sfx", 0.5);
  auto player = Player(SfxDto::builder().repeats(-1).fadeOut(300).build());
  player->SetFile(file.get());
  UseSink(*player, "nullsink2");
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  ASSERT_TRUE(PlayAndWaitForSound(*player));
  ASSERT_TRUE(recorder.RecordFor(0.4));
  player->SetVolume(0.25f);
  ASSERT_TRUE(recorder.RecordFor(1.0));
  player->Stop();
  player->SetVolume(1.0f);
  ASSERT_TRUE(WaitDone(*player, 2s)) << "the volume undid the stop";
  ASSERT_TRUE(recorder.RecordFor(0.2));
  const auto heard = WithoutSilence(recorder.Stop());
  const Heard sound = FindSound(heard);
  ASSERT_GE(sound.first, 0);
  EXPECT_NEAR(Rms(heard, sound.first + kRate / 20, sound.first + kRate / 4, 0), kToneRms, 0.12 * kToneRms);
  // Before the fade-out (300 ms ending at the last loud frame, and less than that heard).
  EXPECT_NEAR(Rms(heard, sound.last - kRate * 7 / 10, sound.last - kRate * 35 / 100, 0), 0.25 * kToneRms,
              0.12 * 0.25 * kToneRms);
}

// An urgent stop ends two playbacks of an endless effect that has no fade running;
// their ends, which come at the same moment, are told once each and one at a time.
TEST_F(SfxPlayerTest, UrgentStopEndsAnEndlessEffect) {
  auto file = Effect("loop.sfx", 0.5);
  auto player = Player(SfxDto::builder().repeats(-1).eventId("sfx.loop").build());
  player->SetFile(file.get());
  UseSink(*player, "nullsink2");
  m_log.Watch(*player);
  player->Play(0);
  player->Play(0);
  ASSERT_TRUE(SpinUntil([&] { return m_log.PlaybackThreadCount() == 2; }));
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  ASSERT_TRUE(recorder.RecordFor(0.3));
  EXPECT_FALSE(player->Done());
  player->Stop(true);
  // Generous deadline: the point is that it ends at all.
  ASSERT_TRUE(WaitDone(*player, 2s));
  EXPECT_EQ(m_log.Ends(), (std::vector<std::string>{"sfx.loop", "sfx.loop"}));
  EXPECT_TRUE(m_log.ToldByPlaybacksOneAtATime());
}

// With the playback pool full of endless effects, a gentle stop still fades one out.
TEST_F(SfxPlayerTest, StopWorksWhileThePlaybackPoolIsFull) {
  m_playbackPool->setMaxThreadCount(2);
  auto file = Effect("loop.sfx", 0.5);
  auto first = Player(SfxDto::builder().repeats(-1).fadeOut(100).build());
  auto second = Player(SfxDto::builder().repeats(-1).fadeOut(100).build());
  for (auto* player : {first.get(), second.get()}) {
    player->SetFile(file.get());
    UseSink(*player, "nullsink2");
    ASSERT_TRUE(PlayAndWaitForSound(*player));
  }
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  ASSERT_TRUE(recorder.RecordFor(0.3));
  first->Stop();
  EXPECT_TRUE(WaitDone(*first, 5s));
  EXPECT_FALSE(second->Done());
  second->Stop(true);
  EXPECT_TRUE(WaitDone(*second, 5s));
}

TEST_F(SfxPlayerTest, NonUrgentStopFadesOutAndEnds) {
  auto file = Effect("loop.sfx", 0.5);
  auto player = Player(SfxDto::builder().repeats(-1).fadeOut(300).eventId("sfx.f").build());
  player->SetFile(file.get());
  UseSink(*player, "nullsink2");
  m_log.Watch(*player);
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  ASSERT_TRUE(PlayAndWaitForSound(*player));
  ASSERT_TRUE(recorder.RecordFor(0.5));
  player->Stop();
  ASSERT_TRUE(WaitDone(*player));
  ASSERT_TRUE(player->WaitForStopTasks(5000));
  ASSERT_TRUE(recorder.RecordFor(0.2));
  const auto heard = recorder.Stop();
  const Heard sound = FindSound(heard, 30);
  // The last 100 ms of the fade are at least 20 dB below the full level.
  EXPECT_LT(Rms(heard, sound.last - kRate / 10, sound.last, 0), 0.1 * kToneRms);
  // Once, by the playback that ended (not also by the fade that ended it).
  EXPECT_EQ(m_log.Ends(), std::vector<std::string>{"sfx.f"});
  EXPECT_TRUE(m_log.ToldByPlaybacksOneAtATime());
}

// --- Fades that meet the start of a playback -----------------------------------

// An in-memory sound that stays unready until the test opens it, so a request can
// be made while a playback waits for its sound (registered, no sink yet).
class GatedSource : public SfxFileInterface {
 public:
  explicit GatedSource(double seconds) : m_sound(Tone(seconds), 2, kRate) {}
  void Open() {
    {
      std::scoped_lock lock(m_mutex);
      m_open = true;
    }
    m_changed.notify_all();
  }
  bool WaitedOn() const {
    std::scoped_lock lock(m_mutex);
    return m_waiters > 0;
  }
  std::pair<const char*, const char*> Read() const override {
    return IsReady() ? m_sound.Read() : std::pair<const char*, const char*>{nullptr, nullptr};
  }
  float Duration() const override { return m_sound.Duration(); }
  unsigned ChannelCount() const override { return IsReady() ? m_sound.ChannelCount() : 0; }
  double SampleRate() const override { return IsReady() ? m_sound.SampleRate() : 0.0; }
  std::string Path() const override { return "gated"; }
  int BitsPerSample() const override { return IsReady() ? 16 : 0; }
  bool IsReady() const override {
    std::scoped_lock lock(m_mutex);
    return m_open;
  }
  bool IsFailed() const override { return false; }
  std::string ErrorText() const override { return {}; }
  bool WaitUntilSettled(std::chrono::milliseconds timeout) const override {
    std::unique_lock lock(m_mutex);
    ++m_waiters;
    return m_changed.wait_for(lock, timeout, [&] { return m_open; });
  }

 private:
  static std::vector<int16_t> Tone(double seconds) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds * kRate) * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i) {
      samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(16383 * std::sin(2 * M_PI * 440 * i / kRate));
    }
    return samples;
  }
  qarn::sfx::test::MemorySource m_sound;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  mutable int m_waiters = 0;
  bool m_open = false;
};

// [GIVEN] an endless effect with a fade-in whose playback waits for its sound
// [WHEN] a gentle stop comes before the sink starts [THEN] the playback's own
// fade-in does not cancel the stop: the effect fades out and ends.
TEST_F(SfxPlayerTest, AStopBeforeTheSinkStartsIsNotUndoneByTheFadeIn) {
  GatedSource sound(0.5);
  auto player = Player(SfxDto::builder().repeats(-1).fadeIn(200).fadeOut(300).eventId("sfx.g").build());
  player->SetFile(&sound);
  UseSink(*player, "nullsink2");
  m_log.Watch(*player);
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  player->Play(0);
  ASSERT_TRUE(SpinUntil([&] { return sound.WaitedOn(); }));
  player->Stop();
  sound.Open();
  EXPECT_TRUE(WaitDone(*player, 3s));
  if (!player->Done()) {
    player->Stop(true);
    ASSERT_TRUE(WaitDone(*player));
  }
  ASSERT_TRUE(player->WaitForStopTasks(5000));
  // Once, by the playback's end: the fade-out that ended it, on another thread, does not
  // tell it as well.
  EXPECT_EQ(m_log.Ends(), std::vector<std::string>{"sfx.g"});
  // Nothing sounds after the end (this also lets the server finish with the stream
  // before the program exits).
  const size_t endedAt = recorder.Bytes() / 2;
  ASSERT_TRUE(recorder.RecordFor(0.3));
  const auto heard = recorder.Stop();
  const std::vector<int16_t> after(heard.begin() + static_cast<long>(std::min(endedAt, heard.size())), heard.end());
  EXPECT_LT(FindSound(after).first, 0) << "the effect sounds after its end";
}

// A sound whose wait fails as nothing foresaw (a source gone with its disk): the
// playback's error ends it.
class FailingSource : public SfxFileInterface {
 public:
  std::pair<const char*, const char*> Read() const override { return {nullptr, nullptr}; }
  float Duration() const override { return 1.0f; }
  unsigned ChannelCount() const override { return 0; }
  double SampleRate() const override { return 0.0; }
  std::string Path() const override { return "failing"; }
  int BitsPerSample() const override { return 0; }
  bool IsReady() const override { return false; }
  bool IsFailed() const override { return false; }
  std::string ErrorText() const override { return {}; }
  bool WaitUntilSettled(std::chrono::milliseconds) const override {
    throw std::runtime_error("the sound's disk went away");
  }
};

// [GIVEN] a playback that fails with an error [THEN] its end is told as any other's, once.
TEST_F(SfxPlayerTest, APlaybackThatFailsTellsItsEnd) {
  FailingSource sound;
  auto player = Player(SfxDto::builder().eventId("sfx.f").build());
  player->SetFile(&sound);
  m_log.Watch(*player);
  player->Play(0);
  ASSERT_TRUE(WaitDone(*player));
  EXPECT_EQ(m_log.Ends(), std::vector<std::string>{"sfx.f"});
}

// [GIVEN] effects with fade-ins shorter than one 30 ms fade step [THEN] each is
// heard at its full level (the fade sets its target at once).
TEST_F(SfxPlayerTest, AFadeInShorterThanOneStepPlaysAtFullLevel) {
  auto file = Effect("short-fade.sfx", 0.5);
  for (const uint32_t fadeIn : {1u, 29u}) {
    SCOPED_TRACE(fadeIn);
    auto player = Player(SfxDto::builder().fadeIn(fadeIn).build());
    player->SetFile(file.get());
    UseSink(*player, "nullsink2");
    Recorder recorder("nullsink2", m_dir.File("rec" + std::to_string(fadeIn) + ".raw"));
    ASSERT_TRUE(recorder.WaitUntilRecording());
    player->Play(0);
    ASSERT_TRUE(WaitDone(*player));
    ASSERT_TRUE(recorder.RecordFor(0.3));
    const auto heard = recorder.Stop();
    // The whole sound at the full level.
    EXPECT_NEAR(SecondsHeardAt(heard, kToneRms), 0.5, 0.05);
  }
}

// One second of the fixture's tone, its first half at the full level and its second at a
// quarter: which half was heard shows in the level, however a busy machine delays the
// sound or the server skips what came late.
std::vector<int16_t> LoudThenQuietTone() {
  std::vector<int16_t> samples(static_cast<size_t>(kRate) * 2);
  for (size_t i = 0; i < samples.size() / 2; ++i) {
    const double level = i < static_cast<size_t>(kRate / 2) ? 16383 : 16383 / 4.0;
    samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(level * std::sin(2 * M_PI * 440 * i / kRate));
  }
  return samples;
}

// Restart ends the running playback at once, not with the fade-out of a stop (a
// minute here); a start fraction of one half plays the second half only.
TEST_F(SfxPlayerTest, RestartEndsThePlaybackAndStartFractionsSkipAhead) {
  auto file = Effect("loop.sfx", 1.0);
  auto endless = Player(SfxDto::builder().repeats(-1).fadeOut(60000).build());
  endless->SetFile(file.get());
  UseSink(*endless, "nullsink2");
  ASSERT_TRUE(PlayAndWaitForSound(*endless));
  Recorder recorder("nullsink2", m_dir.File("rec.raw"));
  ASSERT_TRUE(recorder.WaitUntilRecording());
  ASSERT_TRUE(recorder.RecordFor(0.2));
  endless->Restart();
  ASSERT_TRUE(WaitDone(*endless));
  recorder.Stop();

  qarn::sfx::test::MemorySource halves(LoudThenQuietTone(), 2, kRate);
  auto half = Player(SfxDto::builder().build());
  half->SetFile(&halves);
  UseSink(*half, "nullsink2");
  Recorder second("nullsink2", m_dir.File("second.raw"));
  ASSERT_TRUE(second.WaitUntilRecording());
  half->Play(0.5);
  ASSERT_TRUE(WaitDone(*half));
  ASSERT_TRUE(second.RecordFor(0.3));
  const auto heard = second.Stop();
  EXPECT_LT(SecondsHeardAt(heard, kToneRms), 0.02) << "the first half was heard";
  EXPECT_NEAR(SecondsHeardAt(heard, kToneRms / 4), 0.5, 0.08);
}

}  // namespace
}  // namespace qarn::audio
