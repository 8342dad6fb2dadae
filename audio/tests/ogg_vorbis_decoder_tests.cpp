/*
 * Runs OggVorbisDecoder over streams encoded in memory: whole, damaged, chained and not Vorbis at
 * all. The constructor opens the stream and Decode reads it, so failures are expected at two
 * points: bad headers throw on construction, links of differing shape throw on Decode. SampleCount
 * is checked after Decode and counts frames, which ties it to the PCM size by 2 bytes per channel.
 * EstimatePcmSize is tested apart, on plain numbers.
 */
#include "audio/ogg_vorbis_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/audio_errors.h"
#include "audio/tests/vorbis_fixture.h"
#include "testing/log_capture.h"

namespace qarn_audio {
namespace {

using ::testing::ContainsRegex;
using ::testing::MatchesRegex;

// Root mean square of one channel of 16-bit interleaved PCM, as a fraction of full scale.
double ChannelRms(const std::vector<uint8_t>& pcm, int channels, int channel) {
  const size_t frames = pcm.size() / (2 * static_cast<size_t>(channels));
  double sum = 0;
  for (size_t i = 0; i < frames; ++i) {
    int16_t sample;
    // The PCM is a vector of bytes, so the sample is copied out instead of read through a cast
    // pointer. With 3 channels, frame 2 of channel 1 is sample 7, at byte 14.
    std::memcpy(&sample, pcm.data() + (i * channels + channel) * 2, 2);
    sum += (sample / 32768.0) * (sample / 32768.0);
  }
  return std::sqrt(sum / static_cast<double>(frames));
}

struct Format {
  int channels;
  long rate;
};

class DecodeFormats : public ::testing::TestWithParam<Format> {};

TEST_P(DecodeFormats, DecodesEveryFrameOfEveryChannel) {
  const auto [channels, rate] = GetParam();
  // One and a half seconds, a whole number of frames at each rate used below: 66150 at 44100 Hz,
  // 33075 at 22050 Hz, 72000 at 48000 Hz.
  const long frames = rate * 3 / 2;
  const std::vector<uint8_t> ogg = test::EncodeSine(channels, rate, frames);

  OggVorbisDecoder decoder(ogg.data(), static_cast<int64_t>(ogg.size()));
  EXPECT_EQ(decoder.ChannelCount(), channels);
  EXPECT_EQ(decoder.SampleRateHz(), static_cast<uint32_t>(rate));
  EXPECT_EQ(decoder.BitsPerChannel(), 16);
  const std::vector<uint8_t> pcm = decoder.Decode();

  EXPECT_EQ(decoder.SampleCount(), static_cast<uint32_t>(frames));
  EXPECT_EQ(pcm.size(), static_cast<size_t>(frames) * 2 * channels);
  // A sine of amplitude 0.5 has an RMS of 0.354 in every channel.
  for (int c = 0; c < channels; ++c) {
    EXPECT_NEAR(ChannelRms(pcm, channels, c), 0.354, 0.03) << "channel " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(MonoStereo, DecodeFormats,
                         ::testing::Values(Format{1, 44100}, Format{2, 44100}, Format{2, 22050}, Format{3, 48000}),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           // GoogleTest wants unique names made of letters, digits and
                           // underscores. The rate is part of the name because two formats have 2
                           // channels: 2ch_44100 and 2ch_22050.
                           return std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.rate);
                         });

// A stream that states its length gets its PCM sized once: no growing, no spare room.
TEST(OggVorbisDecoder, PcmIsSizedOnceFromTheStatedLength) {
  std::vector<uint8_t> chained = test::EncodeSine(2, 44100, 30000, 0.4f, 1);
  const std::vector<uint8_t> second = test::EncodeSine(2, 44100, 12345, 0.4f, 2);
  chained.insert(chained.end(), second.begin(), second.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> ogg;
    size_t frames;
  };
  const Case cases[] = {
      {"stereo, 20 s", test::EncodeSine(2, 44100, 44100 * 20), 44100 * 20},
      {"mono", test::EncodeSine(1, 22050, 40001), 40001},
      {"chained", chained, 42345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OggVorbisDecoder decoder(c.ogg.data(), static_cast<int64_t>(c.ogg.size()));
    const std::vector<uint8_t> pcm = decoder.Decode();
    EXPECT_EQ(pcm.size(), c.frames * 2 * decoder.ChannelCount());
    // A vector grown by appending usually ends with more capacity than size, so equality points to
    // one exact allocation.
    EXPECT_EQ(pcm.capacity(), pcm.size());
  }
}

TEST(OggVorbisDecoder, RefusesWhatIsNotAnOggVorbisStream) {
  const std::vector<uint8_t> stereo = test::EncodeSine(2, 44100, 4410);
  const std::vector<uint8_t> garbage(4096, 0x5a);
  const std::vector<uint8_t> sixteenZeros(16, 0);
  // The identification page alone: the stream ends inside its headers.
  const std::vector<uint8_t> firstPageOnly(stereo.begin(),
                                           stereo.begin() + static_cast<long>(test::SplitOggPages(stereo)[0].size));
  struct Case {
    const char* name;
    const uint8_t* data;
    int64_t size;
  };
  // The negative size comes with valid stream data, so the size alone can be the reason for the
  // refusal; the empty case pairs a null pointer with 0.
  const Case cases[] = {
      {"empty", nullptr, 0},
      {"16 zero bytes", sixteenZeros.data(), 16},
      {"not Ogg", garbage.data(), static_cast<int64_t>(garbage.size())},
      {"headers cut short", firstPageOnly.data(), static_cast<int64_t>(firstPageOnly.size())},
      {"negative size", stereo.data(), -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qarn::test::LogCapture log;
    try {
      OggVorbisDecoder decoder(c.data, c.size);
      ADD_FAILURE() << "opened";
    } catch (const OggVorbisDecodeError& error) {
      EXPECT_THAT(error.what(), MatchesRegex("audio/ogg_vorbis_decoder\\.cpp line [0-9]+: "
                                             "Error -[0-9]+ opening Ogg Vorbis stream\\."));
      // The failing constructor both logs and throws the same text, which is why the capture is
      // set up before the decoder.
      EXPECT_EQ(log.Count(std::string("[ERROR] ") + error.what()), 1u);
    }
  }
}

TEST(OggVorbisDecoder, LostPageWarnsOnceAndDecodesTheRest) {
  const long frames = 44100 * 5;
  const std::vector<uint8_t> ogg = test::EncodeSine(2, 44100, frames);
  const size_t pages = test::SplitOggPages(ogg).size();
  // Keeps the removed page away from both ends: with 5 pages, index 2 goes and two stay on either
  // side.
  ASSERT_GE(pages, 5u);
  const std::vector<uint8_t> damaged = test::RemoveOggPage(ogg, pages / 2);

  qarn::test::LogCapture log;
  OggVorbisDecoder decoder(damaged.data(), static_cast<int64_t>(damaged.size()));
  const std::vector<uint8_t> pcm = decoder.Decode();

  EXPECT_EQ(log.Count("[WARN] Interruption in Vorbis data (OV_HOLE)."), 1u);
  // 220500 frames went in. Losing one page may cost some of them but not half, so the count must
  // land between 110250 and 220500.
  EXPECT_GT(decoder.SampleCount(), static_cast<uint32_t>(frames / 2));
  EXPECT_LT(decoder.SampleCount(), static_cast<uint32_t>(frames));
  EXPECT_EQ(pcm.size(), static_cast<size_t>(decoder.SampleCount()) * 4);
}

TEST(OggVorbisDecoder, StreamCutShortDecodesWhatIsThere) {
  const long frames = 44100 * 4;
  const std::vector<uint8_t> ogg = test::EncodeSine(1, 44100, frames);
  // Inside the last page: the pages before it are whole.
  const size_t lastPage = test::SplitOggPages(ogg).back().offset;
  // An Ogg page carries a checksum over its whole length, so the 100 bytes left of the last page
  // cannot yield audio and the count stays below 176400.
  const std::vector<uint8_t> cut(ogg.begin(), ogg.begin() + static_cast<long>(lastPage + 100));

  OggVorbisDecoder decoder(cut.data(), static_cast<int64_t>(cut.size()));
  const std::vector<uint8_t> pcm = decoder.Decode();
  EXPECT_GT(decoder.SampleCount(), 0u);
  EXPECT_LT(decoder.SampleCount(), static_cast<uint32_t>(frames));
  EXPECT_EQ(pcm.size(), decoder.SampleCount() * 2u);
}

TEST(OggVorbisDecoder, ChainedStreams) {
  std::vector<uint8_t> same = test::EncodeSine(2, 44100, 10000, 0.4f, 1);
  const std::vector<uint8_t> second = test::EncodeSine(2, 44100, 5000, 0.4f, 2);
  same.insert(same.end(), second.begin(), second.end());
  OggVorbisDecoder decoder(same.data(), static_cast<int64_t>(same.size()));
  EXPECT_EQ(decoder.Decode().size(), 15000u * 4);
  EXPECT_EQ(decoder.SampleCount(), 15000u);

  // A later link of another shape would be read as stereo frames of the first.
  std::vector<uint8_t> mixed = test::EncodeSine(2, 44100, 10000, 0.4f, 1);
  const std::vector<uint8_t> mono = test::EncodeSine(1, 44100, 5000, 0.4f, 2);
  mixed.insert(mixed.end(), mono.begin(), mono.end());
  // Construction stays outside the try block: opening a mixed chain succeeds and the refusal comes
  // from Decode. The 5000 mono frames take 10000 bytes, which would pass as 2500 stereo frames.
  OggVorbisDecoder mixedDecoder(mixed.data(), static_cast<int64_t>(mixed.size()));
  try {
    mixedDecoder.Decode();
    ADD_FAILURE() << "decoded";
  } catch (const OggVorbisDecodeError& error) {
    EXPECT_STREQ(error.what(), "Vorbis stream changes its channels or sample rate between links.");
  }
}

TEST(OggVorbisDecoder, MovedDecoderKeepsItsStream) {
  const std::vector<uint8_t> ogg = test::EncodeSine(2, 44100, 10000);
  OggVorbisDecoder first(ogg.data(), static_cast<int64_t>(ogg.size()));
  OggVorbisDecoder second(std::move(first));
  EXPECT_EQ(second.Decode().size(), 40000u);
  // The stream now belongs to second, so the moved-from decoder must throw instead of decoding.
  EXPECT_THROW(first.Decode(), OggVorbisDecodeError);  // NOLINT(bugprone-use-after-move)
}

// With a usable bit rate, PCM bits are the Ogg bits times the PCM bit rate over the stream's, cut
// down to whole blocks of 32768 bits plus one, at 4096 bytes a block. At one eighth of 1,411,200
// bit/s, 4096 Ogg bytes are 32768 bits and become 262,144 PCM bits: 8 blocks, so 9 are expected. A
// bit rate of zero or below gives 0, meaning no estimate.
TEST(OggVorbisDecoder, SizeEstimate) {
  struct Case {
    const char* name;
    int64_t oggBytes;
    long bitRate;
    long rate;
    int channels;
    int64_t expected;
  };
  // 30 minutes at 128 kbit/s: 28,800,000 bytes of Ogg stand for 1800 s x 1,411,200
  // bit/s = 2,540,160,000 PCM bits, more than a signed 32-bit count holds.
  // 2,540,160,000 = 77,519 x 32768 + 17,408, so (77,519 + 1) x 4096 bytes.
  const Case cases[] = {
      {"30 minutes", 28'800'000, 128'000, 44100, 2, 77'520LL * 4096},
      // 8 whole blocks of PCM bits still get the extra block.
      {"whole blocks", 4096, 1'411'200 / 8, 44100, 2, 9 * 4096},
      {"no bit rate", 100'000, 0, 44100, 2, 0},
      {"unknown bit rate", 100'000, -1, 44100, 2, 0},
      // A header claiming 1 bit/s would reserve terabytes; no stream expands beyond 256x.
      {"absurd bit rate", 1'000'000, 1, 44100, 2, 256'000'000 + 4096},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EstimatePcmSize(c.oggBytes, c.bitRate, c.rate, c.channels), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qarn_audio
