/*
 * Checks the OSC wire format in both directions. Command text goes through buildOscPacket and is
 * compared byte by byte; datagrams, built or written by hand, go through OscMessage::parse, which
 * must yield address, parameters and bytes used or throw with a fixed reason. The parsing helpers
 * keep the bytes together with the message, because the message views them. The last tests cover
 * conversions of single parameters and the range check for integers.
 */
#include "app/osc/codec/osc_message.h"
#include "app/osc/codec/osc_packet.h"
#include "app/osc/codec/osc_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace qarn::osc {
namespace {

using namespace std::string_literals;

// Shifts make the order big-endian on any host, and the braces build a four-character string, so
// zero bytes are kept: 0x40200000, the float 2.5, gives 40 20 00 00.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Parses from a heap copy of exactly the datagram's size, so a read past the end
// is caught by AddressSanitizer rather than landing on a neighbouring byte. The copy
// lives as long as the message that views it.
struct Parsed {
  // The message points into this vector's heap block. Moving a Parsed keeps that block; copying
  // one would leave the new message viewing the old object's bytes.
  std::vector<uint8_t> bytes;
  OscMessage message;
  const OscMessage* operator->() const { return &message; }
};

// For an empty datagram data() may be null with size 0, which the parser has to accept as input. A
// parse that throws leaves usedOut unwritten.
Parsed parseExact(const std::string& bytes, size_t* usedOut = nullptr) {
  Parsed parsed{std::vector<uint8_t>(bytes.begin(), bytes.end()), {}};
  size_t used = 0;
  parsed.message = OscMessage::parse(parsed.bytes.data(), parsed.bytes.size(), used);
  if (usedOut) {
    *usedOut = used;
  }
  return parsed;
}

// Returns a text no error uses when parsing succeeds, so the comparison shows the unexpected
// success. Exceptions of other types pass through and fail the test.
std::string parseError(const std::string& bytes) {
  try {
    parseExact(bytes);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(parsed)";
}

TEST(OscPacket, BuildsTheBytesOfOneMessageFromText) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // Strings end in one to four nulls up to a multiple of 4: /qarn/play has 10 characters and takes
  // 12 bytes, /qarn/fadeto has 12 and takes 16. The s suffix keeps embedded nulls. 3000000000 does
  // not fit an int32 and becomes a float. The literals before 12a are split because \0 followed by
  // 12 would be read as one octal escape.
  const std::vector<Case> cases = {
      {"", ""},
      {"/qarn/play", "/qarn/play\0\0,\0\0\0"s},
      {"/qarn/fadeto -6 2.5", "/qarn/fadeto\0\0\0\0,if\0"s + be32(0xFFFFFFFA) + be32(0x40200000)},
      {"/x \"a b\" c", "/x\0\0,ss\0a b\0c\0\0\0"s},
      {"/x \"\"", "/x\0\0,s\0\0\0\0\0\0"s},
      {"/x \"abc", "/x\0\0,s\0\0abc\0"s},
      {"/x  1   2", "/x\0\0,ii\0"s + be32(1) + be32(2)},
      {"/x ", "/x\0\0,\0\0\0"s},
      {"/x 1.0 3000000000 +2 go 12a nan",
       "/x\0\0,ffisss\0"s + be32(0x3F800000) + be32(0x4F32D05E) + be32(2) + "go\0\0"s + "12a\0"s + "nan\0"s},
      {"/abcd", "/abcd\0\0\0,\0\0\0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildOscPacket(c.text), c.bytes) << c.text;
  }
}

TEST(OscMessage, ParsesWhatTheBuilderWrites) {
  size_t used = 0;
  const Parsed m = parseExact(buildOscPacket("/qarn/fadeto -6 2.5 \"a b\"") + "trailing"s, &used);
  EXPECT_EQ(m->address, "/qarn/fadeto");
  ASSERT_EQ(m->params.size(), 3u);
  EXPECT_EQ(m->params[0].type, OscInt32Type);
  EXPECT_EQ(m->params[0].toInt32(), -6);
  EXPECT_EQ(m->params[0].toString(), "-6");
  EXPECT_EQ(m->params[1].toFloat32(), 2.5f);
  EXPECT_EQ(m->params[1].toString(), "2.500000");
  EXPECT_EQ(m->params[2].toString(), "a b");
  // Padded address, tag string ,ifs with its padding, int, float and the string a b with its null;
  // the trailing bytes are not counted.
  EXPECT_EQ(used, 16u + 8u + 4u + 4u + 4u);

  const Parsed bare = parseExact("/qarn/play\0\0"s, &used);
  EXPECT_EQ(bare->address, "/qarn/play");
  EXPECT_TRUE(bare->params.empty());
  EXPECT_EQ(used, 12u);
  // A byte after the address that is not ',' means no arguments; the rest is ignored.
  EXPECT_TRUE(parseExact("/go\0xyz\0"s)->params.empty());
  EXPECT_TRUE(parseExact("/go\0,\0\0\0"s)->params.empty());
}

TEST(OscMessage, RefusesMalformedDatagramsWithTheirReason) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // The cases fail at successive stages: finding a terminator, reading the padding, recognising a
  // tag, reading a value. In the fifth, ab and its null make 3 bytes where 4 are needed. The int
  // case leaves 3 data bytes and the float case 1. The last one has 17 arguments.
  const std::vector<Case> cases = {
      {"", "OSC string is larger than buffer during read of null terminator."},
      {"/qarn/play", "OSC string is larger than buffer during read of null terminator."},
      {"/go\0,s\0\0"s, "OSC string is larger than buffer during read of null terminator."},
      {"/go\0,s\0\0ab"s, "OSC string is larger than buffer during read of null terminator."},
      {"/go\0,s\0\0ab\0"s, "The OSC string ab is larger than buffer while zero padding."},
      {"abcd\0x\0\0"s, "The OSC string abcd does not contain proper pad to extend the string to a multiple of 4."},
      {"#bundle\0"s + be32(0) + be32(1), "OSC Bundle detected. OSC Bundles unsupported at this time."},
      {"/go\0,ib\0"s + be32(7) + be32(0), "Unsupported or unknown OSC Type."},
      {"/go\0,T\0\0"s, "Unsupported or unknown OSC Type."},
      {"/go\0,i\0\0\0\0\0"s, "Cannot read OSC Param of type int32 in less than four bytes."},
      {"/go\0,f\0\0\0"s, "Cannot read OSC Param of type float32 in less than four bytes."},
      // Arguments are held inline; more than a command could use is refused, not allocated.
      {"/go\0,iiiiiiiiiiiiiiiii\0\0"s + std::string(17 * 4, '\0'), "OSC message has more arguments than supported."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseError(c.bytes), c.error) << testing::PrintToString(c.bytes);
  }
}

TEST(OscMessage, EveryTruncationOfAMessageIsRefusedWithoutReadingPastItsEnd) {
  const std::string whole = buildOscPacket("/qarn/sfx/fadeto \"door bell\" -6 2.5");
  ASSERT_EQ(parseExact(whole)->params.size(), 3u);
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::string cut = whole.substr(0, n);
    // Cuts inside the address or arguments fail; a cut right after the padded
    // address is a valid message without arguments.
    if (n == 20) {
      EXPECT_TRUE(parseExact(cut)->params.empty());
    } else {
      EXPECT_THROW(parseExact(cut), std::runtime_error) << n;
    }
  }
}

// An int widens to float, but a float is not narrowed to int without being asked. A blob has a tag
// here even though the parser refuses blob arguments.
TEST(OscParam, ConvertsOnlyWhereTheTypeAllows) {
  EXPECT_EQ(OscInt32(3).toFloat32(), 3.0f);
  EXPECT_EQ(OscFloat32(-6.5f).toString(), "-6.500000");
  try {
    (void)OscFloat32(1.5f).toInt32();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Parameter does not convert to int32.");
  }
  EXPECT_THROW((void)OscString("x").toFloat32(), std::runtime_error);
  EXPECT_EQ(oscTagFromType(OscBlobType), 'b');
  EXPECT_THROW(oscTagFromType(OscUnknown), std::runtime_error);
  EXPECT_THROW(oscTagFromType(5), std::runtime_error);
  EXPECT_EQ(oscTypeFromTag('T'), OscUnknown);
}

// Truncation comes before the limit: 2147483647.5 becomes the largest int and passes, while
// 2147483648.0 is one too many. Converting an out-of-range double to int is undefined in C++, so
// the check has to come before the conversion.
TEST(OscParam, TruncatingToAnIntegerRefusesValuesThatDoNotFit) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> refused = {std::nan(""), inf, -inf, 1e30, -1e30, 2147483648.0, -2147483649.0};
  for (const double v : refused) {
    try {
      (void)oscTruncateToInt32(v);
      ADD_FAILURE() << v;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "OSC argument out of range.") << v;
    }
  }
  EXPECT_EQ(oscTruncateToInt32(-6.9), -6);
  EXPECT_EQ(oscTruncateToInt32(2147483647.5), 2147483647);
  // Written as a subtraction because 2147483648 itself does not fit an int.
  EXPECT_EQ(oscTruncateToInt32(-2147483648.9), -2147483647 - 1);
}

}  // namespace
}  // namespace qarn::osc
