#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "security/crypt.h"
#include "security/security_error.h"
#include "security/tests/test_bytes.h"
#include "security/two_fish_cipher_stream.h"
#include "testing/bounded_call.h"
#include "testing/temp_dir.h"

namespace {

using qarn_sec::test::Bytes;
using qarn_sec::test::Pattern;
using qarn_sec::test::StreamOf;
using qarn_sec::test::WriteFile;

const Bytes kKey = Pattern(32, 3);

class CipherStreamTest : public ::testing::Test {
 protected:
  // A "QARN1" file of `size` content bytes; returns the stream's expected bytes
  // (the 16 header bytes as they are, then the content).
  Bytes MakeQarn1(const std::string& path, std::size_t size) {
    const Bytes content = Pattern(size, 5);
    auto in = StreamOf(content);
    const Bytes file = qarn_sec::generic_encrypt(in, static_cast<std::int64_t>(size), kKey, Pattern(16, 11));
    WriteFile(path, file);
    Bytes expected(file.begin(), file.begin() + 16);
    expected.insert(expected.end(), content.begin(), content.end());
    return expected;
  }

  qarn::test::TempDir m_dir;
};

// The score view's use: skip the 16 header bytes, read the rest; larger than one chunk.
TEST_F(CipherStreamTest, Qarn1StreamYieldsHeaderThenContent) {
  const std::string path = m_dir.File("show.score");
  const Bytes expected = MakeQarn1(path, 150000);
  qarn_sec::TwoFishCipherStream stream(path, kKey, {});
  ASSERT_TRUE(stream.IsOpen());
  EXPECT_EQ(stream.Size(), expected.size());
  stream.ignore(16);
  EXPECT_EQ(stream.ReadRemaining(), Bytes(expected.begin() + 16, expected.end()));
}

TEST_F(CipherStreamTest, Qarn0StreamWithGivenInitialValue) {
  const std::string path = m_dir.File("whole");
  const Bytes content = Pattern(1000, 2);
  const Bytes iv = Pattern(16, 4);
  auto in = StreamOf(content);
  WriteFile(path, qarn_sec::generic_noinitval_encrypt(in, 1000, kKey, iv));
  qarn_sec::TwoFishCipherStream stream(path, kKey, iv);
  EXPECT_EQ(stream.Size(), 1000u);
  EXPECT_EQ(stream.ReadRemaining(), content);
}

// Seeks land anywhere: in the header, on and off block boundaries, across chunks,
// backwards after reading, and at the very end.
TEST_F(CipherStreamTest, SeeksDecipherFromAnyPosition) {
  const std::string path = m_dir.File("show.score");
  const Bytes expected = MakeQarn1(path, 140000);
  qarn_sec::TwoFishCipherStream stream(path, kKey, {});
  const std::size_t positions[] = {5, 15, 16, 17, 31, 32, 33, 65535 + 16, 65536 + 16, 100003, 20, 0, 140000};
  for (std::size_t position : positions) {
    SCOPED_TRACE(position);
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(position));
    ASSERT_EQ(static_cast<std::size_t>(stream.tellg()), position);
    char got[40] = {};
    stream.read(got, sizeof got);
    const std::size_t n = static_cast<std::size_t>(stream.gcount());
    EXPECT_EQ(n, std::min<std::size_t>(sizeof got, expected.size() - position));
    EXPECT_EQ(Bytes(got, got + n), Bytes(expected.begin() + static_cast<std::ptrdiff_t>(position),
                                         expected.begin() + static_cast<std::ptrdiff_t>(position + n)));
  }
  stream.clear();
  stream.seekg(0, std::ios::end);
  EXPECT_EQ(static_cast<std::uint64_t>(stream.tellg()), stream.Size());
  stream.seekg(1, std::ios::end);
  EXPECT_TRUE(stream.fail());
}

// A show without a score hands over the show folder or a missing name: not an error,
// just an empty, failed stream.
TEST_F(CipherStreamTest, NoFileGivesAClosedStream) {
  for (const std::string& path : {m_dir.File("absent.score"), m_dir.str()}) {
    SCOPED_TRACE(path);
    qarn_sec::TwoFishCipherStream stream(path, kKey, {});
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_TRUE(stream.fail());
    EXPECT_EQ(stream.Size(), 0u);
    EXPECT_FALSE(stream.Error().empty());
    EXPECT_THROW(stream.ReadRemaining(), qarn_sec::SecurityError);
  }
}

// A pipe (nobody writing) or a device in the file's place is refused at once, naming it.
TEST_F(CipherStreamTest, APipeOrADeviceInTheFilesPlaceIsRefusedWithoutWaiting) {
  const std::string pipe = m_dir.File("pipe.score");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {pipe, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    const std::string error = qarn::test::BoundedCall("opening what stands in the file's place", [&]() -> std::string {
      try {
        qarn_sec::TwoFishCipherStream stream(path, kKey, {});
      } catch (const qarn_sec::SecurityError& error) {
        return error.what();
      }
      return "opened";
    });
    EXPECT_EQ(error, "Cannot read " + path + ": not a regular file.");
  }
}

TEST_F(CipherStreamTest, BrokenSourcesAndSizesThrow) {
  WriteFile(m_dir.File("short"), Pattern(15));
  WriteFile(m_dir.File("header"), Pattern(16));
  try {
    qarn_sec::TwoFishCipherStream stream(m_dir.File("short"), kKey, {});
    ADD_FAILURE() << "no error";
  } catch (const qarn_sec::SecurityError& error) {
    EXPECT_NE(std::string(error.what()).find("shorter than its 16-byte header"), std::string::npos);
  }
  // A header and nothing else is an empty content, not an error.
  qarn_sec::TwoFishCipherStream empty(m_dir.File("header"), kKey, {});
  empty.ignore(16);
  EXPECT_TRUE(empty.ReadRemaining().empty());

  EXPECT_THROW(qarn_sec::TwoFishCipherStream(m_dir.File("header"), Bytes(), {}), qarn_sec::SecurityError);
  EXPECT_THROW(qarn_sec::TwoFishCipherStream(m_dir.File("header"), kKey, Pattern(8)), qarn_sec::SecurityError);
}

// A file cut short while the stream reads it: bad stream and a clear error, never a
// silently short result.
TEST_F(CipherStreamTest, FileTruncatedWhileReadingIsAnError) {
  const std::string path = m_dir.File("show.score");
  MakeQarn1(path, 200000);
  qarn_sec::TwoFishCipherStream stream(path, kKey, {});
  char first[100];
  stream.read(first, sizeof first);
  ASSERT_EQ(::truncate(path.c_str(), 100000), 0);
  EXPECT_THROW(stream.ReadRemaining(), qarn_sec::SecurityError);
  EXPECT_TRUE(stream.bad());
  EXPECT_NE(stream.Error().find("became shorter"), std::string::npos);
}

}  // namespace
