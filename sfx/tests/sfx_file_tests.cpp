/*
 * Runs both kinds of audio file against real bytes written into a temporary directory, then
 * compares state, format and loudness with the sine that was encoded. Scrambled effect files are
 * waited for with WaitUntilSettled, which blocks the test thread. User files are waited for with
 * SpinUntil, because their decoder needs this thread's event loop to keep turning. In both cases
 * the wait must end before the samples, duration or error text mean anything, since reading
 * earlier yields an empty range. Unusable input has to end as failed with a text that tells why.
 */
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "sfx/encrypted_vorbis_file.h"
#include "sfx/tests/sfx_fixtures.h"
#include "sfx/user_audio_file.h"
#include "testing/bounded_call.h"
#include "testing/temp_dir.h"

namespace qarn::audio {
namespace {

using namespace std::chrono_literals;
using qarn::sfx::test::SpinUntil;

// Initialised before main runs, so the environment is registered by the time the tests start. Only
// the side effect of the call matters; the value itself is not read.
[[maybe_unused]] const bool kQt = qarn::sfx::test::InstallQtEnvironment();

// RMS of one channel of interleaved 16-bit stereo PCM.
double ChannelRms(const char* begin, const char* end, int channel) {
  // A frame is two 16-bit samples, 4 bytes, so 441000 bytes make 110250 frames. The division drops
  // an incomplete frame at the end, which keeps the loop inside the range.
  const size_t frames = static_cast<size_t>(end - begin) / 4;
  double sum = 0;
  for (size_t i = 0; i < frames; ++i) {
    int16_t sample = 0;
    // Copying the two bytes avoids reading an int16_t through a char pointer that may not be
    // aligned for it. Channel 0 starts at byte 0 of the frame, channel 1 at byte 2.
    std::memcpy(&sample, begin + i * 4 + channel * 2, 2);
    sum += static_cast<double>(sample) * sample;
  }
  // An empty range gives 0 instead of dividing zero by zero, which would yield NaN.
  return frames ? std::sqrt(sum / frames) : 0.0;
}

TEST(EncryptedVorbisFileTest, DecodesAScrambledEffectFile) {
  qarn::test::TempDir dir;
  // 2.5 seconds of stereo at 44100: 441000 bytes.
  qarn::sfx::test::WriteBytes(dir.File("bell.sfx"), qarn::sfx::test::SineEffectFile(2, 44100, 110250));
  EncryptedVorbisFile file(dir.File("bell.sfx"));
  ASSERT_TRUE(file.WaitUntilSettled(10s));
  ASSERT_TRUE(file.IsReady()) << file.ErrorText();
  const auto [begin, end] = file.Read();
  EXPECT_EQ(end - begin, 441000);
  EXPECT_FLOAT_EQ(file.Duration(), 2.5f);
  EXPECT_EQ(file.ChannelCount(), 2u);
  EXPECT_EQ(file.SampleRate(), 44100.0);
  EXPECT_EQ(file.BitsPerSample(), 16);
  // A half-scale sine: RMS 0.5 / sqrt(2) of full scale, within 3 % for the codec.
  EXPECT_NEAR(ChannelRms(begin, end, 0), 0.5 / std::sqrt(2.0) * 32767, 0.03 * 11585);
}

TEST(EncryptedVorbisFileTest, MissingOrBrokenFilesEndFailedAndNeverReady) {
  qarn::test::TempDir dir;
  // Unscrambling applies one key to each byte, so identical bytes stay identical whatever the key
  // is. The result can never contain the "OggS" mark that opens an Ogg page.
  qarn::sfx::test::WriteBytes(dir.File("noise.sfx"), std::vector<uint8_t>(4096, 0x5A));
  for (const std::string& path : std::vector<std::string>{dir.File("missing.sfx"), dir.File("noise.sfx")}) {
    SCOPED_TRACE(path);
    EncryptedVorbisFile file(path);
    QSignalSpy ready(&file, &EncryptedVorbisFile::isReady);
    ASSERT_TRUE(file.WaitUntilSettled(10s));
    EXPECT_TRUE(file.IsFailed());
    EXPECT_FALSE(file.IsReady());
    // Equal pointers are how an empty result is recognised, so a caller can loop over the range
    // without asking for the state first.
    EXPECT_EQ(file.Read().first, file.Read().second);
    EXPECT_EQ(file.Duration(), 0.0f);
    EXPECT_EQ(file.BitsPerSample(), 0);
    EXPECT_EQ(ready.count(), 0);
  }
  // The loop checks what both failures have in common; the exact text, which includes the path, is
  // checked here for the missing file alone.
  EncryptedVorbisFile missing(dir.File("missing.sfx"));
  missing.WaitUntilSettled(10s);
  EXPECT_EQ(missing.ErrorText(), "SFX File Failed to Open: " + dir.File("missing.sfx"));
}

// A device, a FIFO or a huge sparse file in an effect's place: the loading task ends
// at once, failed, with the file named; the pool thread never reads on.
TEST(EncryptedVorbisFileTest, DamagedFilesAreRefusedBeforeTheyAreRead) {
  qarn::test::TempDir dir;
  const std::string endless = dir.File("endless.sfx");
  qarn::test::LinkToEndless(endless);
  const std::string sparse = dir.File("sparse.sfx");
  qarn::test::MakeSparse(sparse, qarn::test::kThreeGiB);
  const std::string fifo = dir.File("fifo.sfx");
  // Nothing ever opens this FIFO for writing. An ordinary blocking open for reading would wait
  // forever, so the file type has to be checked before such an open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  // The limit in the last message is 64 MiB, far below the sparse file's stated size. Its size
  // alone must therefore lead to the refusal.
  for (const Case& c : std::vector<Case>{{endless, "Cannot read " + endless + ": not a regular file."},
                                         {fifo, "Cannot read " + fifo + ": not a regular file."},
                                         {sparse, "Cannot read " + sparse + ": larger than 67108864 bytes."}}) {
    SCOPED_TRACE(c.path);
    // The file is created, awaited and destroyed inside the callable, so its teardown belongs to
    // the bounded call as well.
    const std::string error = qarn::test::BoundedCall("loading the effect file", [&] {
      EncryptedVorbisFile file(c.path);
      // A timeout and an unexpected success both return "not failed", which matches none of the
      // expected texts and so shows up in the comparison below.
      return file.WaitUntilSettled(10s) && file.IsFailed() ? file.ErrorText() : std::string("not failed");
    });
    EXPECT_EQ(error, c.error);
  }
}

TEST(EncryptedVorbisFileTest, FilesDestroyedWhileLoadingAreSafe) {
  qarn::test::TempDir dir;
  qarn::sfx::test::WriteBytes(dir.File("a.sfx"), qarn::sfx::test::SineEffectFile(2, 44100, 44100));
  std::vector<std::unique_ptr<EncryptedVorbisFile>> files;
  // Nothing waits for these loads, so clear() can meet files at different stages: not yet started,
  // half decoded or finished.
  for (int i = 0; i < 50; ++i) {
    files.push_back(std::make_unique<EncryptedVorbisFile>(dir.File("a.sfx")));
  }
  files.clear();  // under AddressSanitizer, a task outliving its file would report here
  SUCCEED();
}

class UserAudioFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so files written by one test are not
  // there for the next.
  qarn::test::TempDir m_dir;
};

TEST_F(UserAudioFileTest, DecodesOggToSixteenBitsMatchingTheSine) {
  // GStreamer decodes Vorbis to float; the file stores 16-bit samples all the same.
  qarn::sfx::test::WriteBytes(m_dir.File("tone #1.ogg"), qarn::sfx::test::SineOgg(2, 44100, 88200));
  // In a URL, "#" starts a fragment. A plain path must therefore be taken as a local file name, or
  // everything after "tone " would be cut off.
  UserAudioFile file(m_dir.File("tone #1.ogg"));
  EXPECT_EQ(file.Read().first, file.Read().second);  // nothing before it is ready
  // Waiting for either outcome lets a failed decode end the wait at once, and the next assertion
  // then prints its error text.
  ASSERT_TRUE(SpinUntil([&] { return file.IsReady() || file.IsFailed(); }));
  ASSERT_TRUE(file.IsReady()) << file.ErrorText();
  EXPECT_EQ(file.BitsPerSample(), 16);
  EXPECT_EQ(file.Format().sampleFormat(), QAudioFormat::Int16);
  EXPECT_EQ(file.ChannelCount(), 2u);
  const auto [begin, end] = file.Read();
  // The sine fills 352800 bytes. The 4096 bytes allowed either way are 1024 frames, about 23 ms,
  // which lies within the 0.05 s allowed for the duration.
  EXPECT_NEAR(static_cast<double>(end - begin), 88200.0 * 4, 4096.0);
  EXPECT_NEAR(file.Duration(), 2.0f, 0.05f);
  const double expected = 0.5 / std::sqrt(2.0) * 32767;
  EXPECT_NEAR(ChannelRms(begin, end, 0), expected, 0.01 * expected);
  EXPECT_NEAR(ChannelRms(begin, end, 1), expected, 0.01 * expected);
}

TEST_F(UserAudioFileTest, FileUrlTextIsDecodedFromTheLocalFile) {
  qarn::sfx::test::WriteBytes(m_dir.File("tone.ogg"), qarn::sfx::test::SineOgg(1, 22050, 22050));
  UserAudioFile file("file://" + m_dir.File("tone.ogg"));
  ASSERT_TRUE(SpinUntil([&] { return file.IsReady() || file.IsFailed(); }));
  EXPECT_TRUE(file.IsReady()) << file.ErrorText();
  EXPECT_EQ(file.ChannelCount(), 1u);
}

TEST_F(UserAudioFileTest, BrokenOrRemoteFilesFailWithOneReport) {
  std::vector<uint8_t> noise(8192);
  // The fixed seed produces the same 8192 bytes on every run, so a failure here can be repeated.
  std::mt19937 random(3);
  for (auto& byte : noise) {
    byte = static_cast<uint8_t>(random());
  }
  qarn::sfx::test::WriteBytes(m_dir.File("noise.ogg"), noise);

  UserAudioFile broken(m_dir.File("noise.ogg"));
  QSignalSpy failed(&broken, &UserAudioFile::failed);
  ASSERT_TRUE(SpinUntil([&] { return broken.IsReady() || broken.IsFailed(); }));
  EXPECT_TRUE(broken.IsFailed());
  EXPECT_EQ(broken.Read().first, broken.Read().second);
  // The event loop keeps running after the failure, and it is reported once.
  SpinUntil([] { return false; }, 200ms);
  EXPECT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), "warning");
  // Only the prefix is compared; the words after it are left open.
  EXPECT_TRUE(failed.at(0).at(1).toString().startsWith("Error decoding audio file: "));

  // The address comes from a range reserved for documentation. The failure is expected straight
  // after construction, with no events processed in between.
  UserAudioFile remote("http://192.0.2.1/tone.ogg");
  EXPECT_TRUE(remote.IsFailed());
  EXPECT_NE(remote.ErrorText().find("Only local audio files"), std::string::npos);
}

// The length: the decoder's when it reports one, else that of the decoded bytes, to the
// fraction of a second; an empty sound lasts 0 s.
TEST(UserAudioFileDurationTest, ComesFromTheDecoderOrTheDecodedBytes) {
  QAudioFormat stereo;
  stereo.setSampleRate(44100);
  stereo.setChannelCount(2);
  stereo.setSampleFormat(QAudioFormat::Int16);
  // 176400 bytes per second times 2.7 gives 476280 bytes. Multiplying by 27 before dividing by 10
  // keeps the integer result exact.
  const qint64 bytesOf2700Ms = 44100 * 4 * 27 / 10;
  // A reported length of -1 stands for a decoder that gave none. In the first case 2500 ms must
  // win over bytes worth 2.7 s; in the third, 44100 bytes at 176400 per second give 0.25 s. The
  // default format has no rate or channels, so it must not end up as a divisor.
  const struct {
    qint64 reportedMs;
    qint64 bytes;
    QAudioFormat format;
    float seconds;
  } cases[] = {
      {2500, bytesOf2700Ms, stereo, 2.5f},
      {-1, bytesOf2700Ms, stereo, 2.7f},
      {-1, 44100 * 4 / 4, stereo, 0.25f},
      {-1, 0, QAudioFormat(), 0.0f},
      {-1, 0, stereo, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reportedMs << " ms, " << c.bytes << " bytes");
    EXPECT_NEAR(UserAudioFile::DurationSeconds(c.reportedMs, c.bytes, c.format), c.seconds, 1e-4);
  }
}

}  // namespace
}  // namespace qarn::audio
