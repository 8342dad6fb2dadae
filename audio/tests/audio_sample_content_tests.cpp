/*
 * Loads songs from disk, compares their PCM with what a decoder run directly on the same Ogg bytes
 * gives, and checks that unusable files raise the expected errors. The fixture writes a key file
 * into a temporary directory first; the tests add song files beside it and pass their paths to
 * CreateAudioSampleContent. A sample in the counts is a frame: one 16-bit value for each of two
 * channels, 4 bytes together.
 */
#include "audio/audio_sample_content.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "audio/audio_errors.h"
#include "audio/ogg_vorbis_decoder.h"
#include "audio/tests/vorbis_fixture.h"
#include "security/content_key_record.h"
#include "security/crypt.h"
#include "security/key_file.h"
#include "security/security_error.h"
#include "testing/bounded_call.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace qarn_audio {
namespace {

using ::testing::MatchesRegex;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Song files as a show folder holds them: plain, or enciphered with the show's key
// behind 16 header bytes.
class SongFiles : public ::testing::Test {
 protected:
  SongFiles() : m_keys(qarn_sec::ContentKeyRecord::CreateRandom()) { qarn_sec::WriteKeyFile(KeyPath(), m_keys); }

  std::string KeyPath() const { return m_dir.File(qarn_sec::kKeyFileName); }

  std::string Plain(const std::string& name, const std::vector<uint8_t>& bytes) const {
    WriteFile(m_dir.File(name), bytes);
    return m_dir.File(name);
  }

  // The 16-byte vector is drawn anew for each call, so compare decoded PCM, not file bytes, when
  // the same song is enciphered twice. To load the result, the key file must hold the same keys.
  std::string Enciphered(const std::string& name, const std::vector<uint8_t>& bytes,
                         const qarn_sec::ContentKeyRecord& keys) const {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    WriteFile(m_dir.File(name), qarn_sec::generic_encrypt(in, static_cast<int64_t>(bytes.size()), keys.GetKey(),
                                                          qarn_sec::GenerateRandomVector(16)));
    return m_dir.File(name);
  }
  std::string Enciphered(const std::string& name, const std::vector<uint8_t>& bytes) const {
    return Enciphered(name, bytes, m_keys);
  }

  static std::vector<uint8_t> AllPcm(const AudioSampleContent& content) {
    std::vector<uint8_t> pcm(static_cast<size_t>(content.GetSampleCount()) * content.GetBytesPerSample());
    int64_t frames = content.GetSampleCount();
    // Read takes a frame count through the pointer but returns bytes: 30000 stereo frames must
    // give 30000 x 4 = 120000.
    EXPECT_EQ(content.Read(0, &frames, pcm.data()), pcm.size());
    return pcm;
  }

  qarn::test::TempDir m_dir;
  qarn_sec::ContentKeyRecord m_keys;
};

TEST_F(SongFiles, PlainAndEncipheredDecodeIdentically) {
  const std::vector<uint8_t> ogg = test::EncodeSine(2, 44100, 30000);
  OggVorbisDecoder decoder(ogg.data(), static_cast<int64_t>(ogg.size()));
  const std::vector<uint8_t> expected = decoder.Decode();

  const auto plain = CreateAudioSampleContent(Plain("song.ogg", ogg), "");
  const auto enciphered = CreateAudioSampleContent(Enciphered("song.qarn", ogg), KeyPath());
  for (const AudioSampleContent* content : {plain.get(), enciphered.get()}) {
    EXPECT_EQ(content->GetSampleCount(), 30000u);
    EXPECT_EQ(content->GetSampleRateHz(), 44100u);
    EXPECT_EQ(content->GetChannelCount(), 2);
    EXPECT_EQ(content->GetBitsPerChannel(), 16);
    EXPECT_EQ(content->GetBytesPerSample(), 4);
    EXPECT_EQ(content->GetAudioStartOffsetTicks(), 0u);
    EXPECT_TRUE(AllPcm(*content) == expected);
  }
}

TEST_F(SongFiles, ReadClipsAtTheEnds) {
  const auto content = CreateAudioSampleContent(Plain("song.ogg", test::EncodeSine(2, 44100, 1000)), "");
  const std::vector<uint8_t> pcm = AllPcm(*content);
  struct Case {
    int64_t first;
    int64_t asked;
    int64_t copied;
  };
  // The song has 1000 frames, so asking for 1000 from frame 500 yields 500, and 10 from frame 999
  // yields 1. A start at or past the end, a negative start and a count of zero or less copy
  // nothing. A start of -1 is not moved up to frame 0: it gives 0 frames, not 4.
  const Case cases[] = {
      {0, 10, 10}, {500, 1000, 500}, {999, 10, 1}, {1000, 5, 0}, {5000, 5, 0}, {-1, 5, 0}, {0, 0, 0}, {10, -3, 0},
  };
  for (const Case& c : cases) {
    // Room for the whole song, 1000 x 4 bytes, and two frames more. The filler 0xEE shows which
    // bytes Read left alone.
    std::vector<uint8_t> out(4000 + 8, 0xEE);
    int64_t count = c.asked;
    EXPECT_EQ(content->Read(c.first, &count, out.data()), static_cast<uint32_t>(c.copied * 4)) << c.first;
    EXPECT_EQ(count, c.copied) << c.first;
    // With nothing copied, c.first may be -1 or 5000, and pcm.data() + c.first * 4 would point
    // outside the PCM.
    if (c.copied > 0) {
      EXPECT_EQ(std::memcmp(out.data(), pcm.data() + c.first * 4, static_cast<size_t>(c.copied) * 4), 0);
    }
    EXPECT_EQ(out[static_cast<size_t>(c.copied) * 4], 0xEE) << "wrote past the frames it reported";
  }
}

TEST_F(SongFiles, MonoPlaysOnBothChannelsAndMoreChannelsAreRefused) {
  const std::vector<uint8_t> mono = test::EncodeSine(1, 22050, 5000);
  OggVorbisDecoder decoder(mono.data(), static_cast<int64_t>(mono.size()));
  const std::vector<uint8_t> samples = decoder.Decode();
  ASSERT_EQ(samples.size(), 10000u);  // 2 bytes a frame

  const auto content = CreateAudioSampleContent(Enciphered("mono.qarn", mono), KeyPath());
  EXPECT_EQ(content->GetChannelCount(), 2);
  EXPECT_EQ(content->GetBytesPerSample(), 4);
  EXPECT_EQ(content->GetSampleCount(), 5000u);
  const std::vector<uint8_t> stereo = AllPcm(*content);
  // Frame 3 of the stereo PCM is bytes 12 to 15: its left half (12, 13) and its right half (14,
  // 15) must both equal mono bytes 6 and 7.
  for (size_t frame = 0; frame < 5000; ++frame) {
    ASSERT_EQ(std::memcmp(&stereo[frame * 4], &samples[frame * 2], 2), 0) << frame;
    ASSERT_EQ(std::memcmp(&stereo[frame * 4 + 2], &samples[frame * 2], 2), 0) << frame;
  }

  // The decoder itself accepts three channels, so the refusal has to come from the content built
  // on top of it.
  const std::string surround = Plain("three.ogg", test::EncodeSine(3, 44100, 2000));
  try {
    CreateAudioSampleContent(surround, "");
    ADD_FAILURE() << "loaded";
  } catch (const AudioSampleContentError& error) {
    EXPECT_EQ(error.what(), "Audio file " + surround + " has 3 channels; only mono and stereo audio can be played.");
  }
}

TEST_F(SongFiles, BadFilesGiveTheirErrors) {
  const std::vector<uint8_t> ogg = test::EncodeSine(2, 44100, 4410);
  const std::string missing = m_dir.File("missing.qarn");
  // One byte short of the 16-byte header, hence the size error; the 16-byte file further down
  // passes that check and fails as an Ogg stream.
  const std::string tiny = Plain("tiny.qarn", std::vector<uint8_t>(15, 0x42));
  const std::string folder = m_dir.File("folder.qarn");
  std::filesystem::create_directory(folder);

  const auto fileError = [](const std::string& path, const std::string& expected) {
    try {
      CreateAudioSampleContent(path, "");
      ADD_FAILURE() << path << " loaded";
    } catch (const AudioSampleContentError& error) {
      EXPECT_EQ(error.what(), expected);
    }
  };
  fileError(missing, "Error opening audio file " + missing + ".");
  fileError(tiny, "File " + tiny + " is too small.");
  fileError(folder, "Error opening audio file " + folder + ".");
  // A pipe with no writer in the file's place would hold a plain open for ever.
  const std::string pipe = m_dir.File("pipe.qarn");
  // Must be fatal: without the pipe the path would simply be missing, which gives the same
  // message, and the check below would pass without testing a pipe.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  qarn::test::BoundedCall("opening a pipe", [&] { fileError(pipe, "Error opening audio file " + pipe + "."); });

  // Deciphering yields no Ogg stream: header only, another show's key, plain noise.
  const std::string headerOnly = Plain("header.qarn", std::vector<uint8_t>(16, 0x42));
  // Enciphered in the proper way, but the key file still holds m_keys, so the mismatch shows up as
  // a Vorbis error, not a key error.
  const std::string otherKey = Enciphered("other.qarn", ogg, qarn_sec::ContentKeyRecord::CreateRandom());
  const std::string noise = Plain("noise.qarn", std::vector<uint8_t>(5000, 0x77));
  for (const std::string& path : {headerOnly, otherKey, noise}) {
    SCOPED_TRACE(path);
    qarn::test::LogCapture log;
    try {
      CreateAudioSampleContent(path, KeyPath());
      ADD_FAILURE() << "loaded";
    } catch (const OggVorbisDecodeError& error) {
      EXPECT_THAT(error.what(), MatchesRegex(".*line [0-9]+: Error -[0-9]+ opening Ogg Vorbis stream\\."));
    }
  }

  // The key file is only needed, and then must be there, for enciphered songs.
  const std::string enciphered = Enciphered("song.qarn", ogg);
  EXPECT_THROW(CreateAudioSampleContent(enciphered, m_dir.File("nokey.json")), qarn_sec::KeyFileError);
  EXPECT_EQ(CreateAudioSampleContent(Plain("song.ogg", ogg), m_dir.File("nokey.json"))->GetSampleCount(), 4410u);
}

}  // namespace
}  // namespace qarn_audio
