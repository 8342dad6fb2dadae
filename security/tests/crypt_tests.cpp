/*
 * Runs the encipher and decipher functions of crypt.h on in-memory streams and compares whole
 * results. A known answer fixes the cipher itself, round trips fix the lengths and layout of both
 * stored forms, and the remaining cases expect SecurityError for short sources, wrong sizes and a
 * failing destination. The tests share two constants, a 32-byte key and a 16-byte initial value,
 * and no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "security/crypt.h"
#include "security/security_error.h"
#include "security/tests/test_bytes.h"

namespace {

using qarn_sec::test::Bytes;
using qarn_sec::test::Hex;
using qarn_sec::test::Pattern;
using qarn_sec::test::StreamOf;

const Bytes kKey = Pattern(32, 7);
const Bytes kIv = Pattern(16, 9);

// Pins the cipher and mode: in full-block CFB the first enciphered block of zeros under a
// zero initial value is the block cipher of zero, Twofish's published 256-bit known answer.
TEST(TwoFish, KnownAnswerOfFullBlockCfb) {
  // With 8-bit feedback just the first byte, 57, would be sure to agree, because the feedback
  // register changes after it.
  const Bytes zeros(16, 0);
  auto in = StreamOf(zeros);
  EXPECT_EQ(Hex(qarn_sec::generic_noinitval_encrypt(in, 16, Bytes(32, 0), Bytes(16, 0))),
            "57ff739d4dc92c1bd7fc01700cc8216f");
}

TEST(Envelopes, RoundTripsKeepTheirLengthRules) {
  // Covers empty content, both sides of the 16-byte block, and 1048581 bytes, which is 65536 whole
  // blocks and 5 bytes over.
  for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 1000u, (1u << 20) + 5}) {
    SCOPED_TRACE(size);
    const Bytes content = Pattern(size);

    auto plainIn = StreamOf(content);
    const Bytes qarn1 = qarn_sec::generic_encrypt(plainIn, static_cast<std::int64_t>(size), kKey, kIv);
    // There is no padding: 17 content bytes give 33 stored bytes.
    ASSERT_EQ(qarn1.size(), size + 16);
    EXPECT_EQ(Bytes(qarn1.begin(), qarn1.begin() + 16), kIv);
    // Shorter content has no full block to compare, and begin() + 32 would lie past the end of the
    // result.
    if (size >= 16) {
      EXPECT_NE(Bytes(qarn1.begin() + 16, qarn1.begin() + 32), Bytes(content.begin(), content.begin() + 16));
    }
    // The length handed over is that of the content; the function takes the 16 header bytes from
    // the stream on top of it.
    auto qarn1In = StreamOf(qarn1);
    EXPECT_EQ(qarn_sec::generic_decrypt(qarn1In, static_cast<std::int64_t>(size), kKey), content);

    // The first call consumed the stream, so it is filled anew.
    plainIn = StreamOf(content);
    const Bytes qarn0 = qarn_sec::generic_noinitval_encrypt(plainIn, static_cast<std::int64_t>(size), kKey, kIv);
    ASSERT_EQ(qarn0.size(), size);
    // Under the same key and initial value the two forms differ just by the leading 16 bytes.
    EXPECT_EQ(Bytes(qarn0.begin(), qarn0.end()), Bytes(qarn1.begin() + 16, qarn1.end()));
    auto qarn0In = StreamOf(qarn0);
    EXPECT_EQ(qarn_sec::generic_noinitval_decrypt(qarn0In, static_cast<std::int64_t>(size), kKey, kIv), content);
  }
}

// A served "QARN1" file is a five-byte lead-in, the initial value and the content; the
// caller hands over its size - 21.
TEST(Envelopes, ServedFileShorterThanItsHeaderIsAClearError) {
  const Bytes content = Pattern(40);
  auto in = StreamOf(content);
  Bytes served = {'Q', 'A', 'R', 'N', '1'};
  const Bytes stored = qarn_sec::generic_encrypt(in, 40, kKey, kIv);
  served.insert(served.end(), stored.begin(), stored.end());

  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // The whole file has 5 + 16 + 40 = 61 bytes, giving a length of 40. The others give -21 and 13 -
  // 21 = -8, so a negative length must end in the header error. A null message marks the case that
  // succeeds.
  const Case cases[] = {
      {"whole", served, nullptr},
      {"empty download", {}, "shorter than its header"},
      {"lead-in and half a header", Bytes(served.begin(), served.begin() + 13), "shorter than its header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = StreamOf(c.file);
    stream.ignore(5);
    // The cast comes before the subtraction, as an unsigned 13 - 21 would wrap to a huge number.
    const auto length = static_cast<std::int64_t>(c.file.size()) - 21;
    if (c.message == nullptr) {
      EXPECT_EQ(qarn_sec::generic_decrypt(stream, length, kKey), content);
      continue;
    }
    try {
      qarn_sec::generic_decrypt(stream, length, kKey);
      // Records the failure without throwing, so the loop goes on to the next case.
      ADD_FAILURE() << "no error";
    } catch (const qarn_sec::SecurityError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(Envelopes, RefusesShortSourcesAndBadSizes) {
  const Bytes content = Pattern(100);
  auto in = StreamOf(content);
  const Bytes qarn1 = qarn_sec::generic_encrypt(in, 100, kKey, kIv);

  // Holds the header and 44 of the 100 announced content bytes.
  auto truncated = StreamOf(Bytes(qarn1.begin(), qarn1.begin() + 60));
  EXPECT_THROW(qarn_sec::generic_decrypt(truncated, 100, kKey), qarn_sec::SecurityError);
  // Ten bytes cannot fill the header, so this fails even for a content length of 0.
  auto headerOnly = StreamOf(Bytes(qarn1.begin(), qarn1.begin() + 10));
  EXPECT_THROW(qarn_sec::generic_decrypt(headerOnly, 0, kKey), qarn_sec::SecurityError);
  auto shortContent = StreamOf(Pattern(10));
  EXPECT_THROW(qarn_sec::generic_encrypt(shortContent, 11, kKey, kIv), qarn_sec::SecurityError);

  // Shared by the four calls below. They ask for 30 bytes at most out of 100, so a short source
  // cannot be what makes them throw.
  auto any = StreamOf(content);
  EXPECT_THROW(qarn_sec::generic_encrypt(any, 10, Pattern(16), kIv), qarn_sec::SecurityError);
  EXPECT_THROW(qarn_sec::generic_encrypt(any, 10, Bytes(), kIv), qarn_sec::SecurityError);
  EXPECT_THROW(qarn_sec::generic_noinitval_encrypt(any, 10, kKey, Pattern(8)), qarn_sec::SecurityError);
  EXPECT_THROW(qarn_sec::generic_noinitval_encrypt(any, -1, kKey, kIv), qarn_sec::SecurityError);
}

// A huge announced length over a short source must fail, not reserve the announced size.
TEST(Envelopes, AnnouncedLengthIsNotTrustedWithMemory) {
  // After the header 48 bytes remain, against 2^60 announced. An allocation failure would throw
  // another type and fail the test.
  auto in = StreamOf(Pattern(64));
  EXPECT_THROW(qarn_sec::generic_decrypt(in, std::int64_t{1} << 60, kKey), qarn_sec::SecurityError);
}

TEST(TwoFishBlockDecrypt, DeciphersASongFileBody) {
  const Bytes content = Pattern(200000);
  auto in = StreamOf(content);
  const Bytes file = qarn_sec::generic_encrypt(in, 200000, kKey, kIv);
  const Bytes header(file.begin(), file.begin() + 16);
  // The header travels as its own argument, so the body stream has to start behind it.
  auto body = StreamOf(Bytes(file.begin() + 16, file.end()));
  std::ostringstream out;
  qarn_sec::TwoFishBlockDecrypt(kKey, header, body, out);
  const std::string text = out.str();
  EXPECT_EQ(Bytes(text.begin(), text.end()), content);
}

TEST(TwoFishBlockDecrypt, DestinationThatRefusesBytesIsAnError) {
  // CFB deciphers arbitrary bytes, so the body need not be real enciphered data.
  auto body = StreamOf(Pattern(100));
  std::ostringstream out;
  // Set beforehand, this makes the first write fail.
  out.setstate(std::ios::badbit);
  EXPECT_THROW(qarn_sec::TwoFishBlockDecrypt(kKey, kIv, body, out), qarn_sec::SecurityError);
  auto again = StreamOf(Pattern(100));
  EXPECT_THROW(qarn_sec::TwoFishBlockDecrypt(kKey, Pattern(15), again, out), qarn_sec::SecurityError);
}

TEST(GenerateRandomVector, FreshBytesEachCall) {
  const Bytes a = qarn_sec::GenerateRandomVector(16);
  const Bytes b = qarn_sec::GenerateRandomVector(16);
  EXPECT_EQ(a.size(), 16u);
  // Two independent 16-byte draws agree by chance once in 2^128, so a match means repeated output.
  EXPECT_NE(a, b);
  EXPECT_TRUE(qarn_sec::GenerateRandomVector(0).empty());
}

}  // namespace
