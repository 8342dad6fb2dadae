// The decoder's PCM must be what the Vorbis project's own decoder makes of the same
// stream, byte for byte.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/ogg_vorbis_decoder.h"
#include "audio/tests/vorbis_fixture.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

// POSIX leaves this declaration to the program; posix_spawnp takes it so that oggdec inherits the
// test's own environment.
extern char** environ;

namespace qarn_audio {
namespace {

// Returns void because a fatal ASSERT can only be used in a function without a return value.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Raw signed 16-bit little-endian PCM from the reference decoder.
std::vector<uint8_t> ReferenceDecode(const std::string& oggPath, const std::string& rawPath) {
  // These strings own the characters that argv points into, so the vector must stay alive and
  // unchanged until the spawn call has returned.
  std::vector<std::string> args = {
      "oggdec", "--quiet", "--raw", "--bits=16", "--endianness=0", "--sign=1", "--output=" + rawPath, oggPath};
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  // The argument array ends at a null pointer; without it the spawn would read past the last
  // entry.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "oggdec", nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "oggdec cannot be started (scripts/install-deps.sh installs it)";
    return {};
  }
  int status = 0;
  // Blocks until oggdec has exited, so the raw file is complete before it is read, and no zombie
  // process stays behind.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "oggdec status " << status;
  return ReadFile(rawPath);
}

TEST(ReferenceDecoder, SamePcmAsTheReferenceDecoder) {
  // Five seconds, 220500 frames, which must give at least four pages: the lost-page case removes
  // index 3, counted from 0, and RemoveOggPage throws if there is no such page.
  const std::vector<uint8_t> stereo = test::EncodeSine(2, 44100, 44100 * 5, 0.6f);
  // Inside the last page: the stream's stated length and what decodes differ.
  const std::vector<uint8_t> cut(stereo.begin(),
                                 stereo.begin() + static_cast<long>(test::SplitOggPages(stereo).back().offset + 100));
  struct Case {
    const char* name;
    std::vector<uint8_t> ogg;
  };
  const Case cases[] = {
      {"stereo", stereo},
      {"mono", test::EncodeSine(1, 22050, 40000, 0.1f)},
      {"lost page", test::RemoveOggPage(stereo, 3)},
      {"48 kHz, high quality", test::EncodeSine(2, 48000, 30000, 0.9f)},
      {"cut inside the last page", cut},
  };
  qarn::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string oggPath = dir.File(std::string(c.name) + ".ogg");
    WriteFile(oggPath, c.ogg);
    const std::vector<uint8_t> reference = ReferenceDecode(oggPath, dir.File(std::string(c.name) + ".raw"));

    qarn::test::LogCapture log;
    OggVorbisDecoder decoder(c.ogg.data(), static_cast<int64_t>(c.ogg.size()));
    const std::vector<uint8_t> pcm = decoder.Decode();
    // When oggdec fails, its output comes back empty; without this stop, a decoder that also
    // returned nothing would compare equal and pass.
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(pcm.size(), reference.size());
    // Compared as one boolean, so a mismatch does not print the bytes; the size check above
    // already reports a difference in length.
    EXPECT_TRUE(pcm == reference);
  }
}

}  // namespace
}  // namespace qarn_audio
