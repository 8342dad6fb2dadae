// The ALSA backend end to end: a private PulseAudio daemon with a null sink, the
// output playing a tone through ALSA's "pulse" device into it, and parec recording
// the sink's monitor. Skipped, with the reason, where no daemon can be started.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/audio_sample_output_impl.h"
#include "audio/tests/chain_fixture.h"
#include "platform/dsound/open_sound_buffer.h"
#include "testing/eventually.h"

extern char** environ;

namespace qarn_audio::test {
namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::string& stdoutPath = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdoutPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A PulseAudio daemon of this test's own, in a private runtime folder; stopped by
// its pid.
class PrivatePulse {
 public:
  PrivatePulse() {
    ::chmod(m_runtime.str().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", m_runtime.str().c_str(), 1);
    const pid_t pid = Spawn({"pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n",
                             "--load=module-null-sink sink_name=nullsink", "--load=module-native-protocol-unix"});
    if (pid < 0 || WaitFor(pid) != 0) {
      return;
    }
    std::ifstream pidFile(m_runtime.File("pulse/pid"));
    pidFile >> m_pid;
  }
  ~PrivatePulse() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
    }
  }
  bool Running() const { return m_pid > 0; }
  std::string Folder() const { return m_runtime.str(); }

 private:
  qarn::test::TempDir m_runtime;
  pid_t m_pid = -1;
};

TEST(AlsaBackend, PlaysThroughPulseIntoANullSinkAtTheContentsLevel) {
  PrivatePulse pulse;
  if (!pulse.Running()) {
    GTEST_SKIP() << "no PulseAudio daemon could be started here";
  }
  const std::string recording = pulse.Folder() + "/recording.raw";
  const pid_t recorder =
      Spawn({"parec", "-d", "nullsink.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw"}, recording);
  ASSERT_GT(recorder, 0);

  ScriptedPlayer player(Tone(44100, 10000));
  const auto content = StereoContent(1);
  qarn::dsound::BackendChoice choice;
  choice.argument = "pulse";
  std::string device;
  {
    AudioSampleOutputImpl output(*content, player, [&](const qarn::dsound::WaveFormat& format, uint32_t bytes) {
      auto buffer = qarn::dsound::OpenSoundBuffer(format, bytes, choice);
      device = buffer->DeviceName();
      return buffer;
    });
    ASSERT_EQ(device, "alsa:pulse");
    output.FillOutputBuffers();
    output.Start();
    // The device's own clock paces it: a 1 s tone ends in about 3 s here, but a
    // daemon starved on a loaded machine has taken over 10 s; the wait only guards
    // against a hang.
    EXPECT_TRUE(qarn::test::Eventually([&] { return !output.GetOutputIsRunning(); }, std::chrono::seconds(60)));
    output.Stop(true);
  }
  // The tone's peak and how many left-channel frames sound above half of it, so far.
  int peak = 0;
  size_t sounding = 0;
  const auto measure = [&] {
    std::ifstream file(recording, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) {
      std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    }
    peak = 0;
    sounding = 0;
    for (size_t i = 0; i < samples.size(); i += 2) {
      peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
      sounding += std::abs(static_cast<int>(samples[i])) > 5000 ? 1 : 0;
    }
  };
  // A tone is above half its peak two thirds of the time; 15 % for the device's start
  // and end. The monitor lags the sink, so wait until the recording holds that much.
  constexpr double kSounding = 44100.0 * 2 / 3;
  qarn::test::Eventually([&] {
    measure();
    return sounding >= kSounding * 0.85;
  });
  kill(recorder, SIGTERM);
  WaitFor(recorder);
  measure();
  // The server passes 16-bit samples through at unit volume: the tone's peak within 2 %,
  // and about a second of it.
  EXPECT_NEAR(peak, 10000, 200);
  EXPECT_NEAR(static_cast<double>(sounding), kSounding, kSounding * 0.15);
}

}  // namespace
}  // namespace qarn_audio::test
