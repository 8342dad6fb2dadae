// Sequences: binary form, text forms, tick searches, copies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/events.h"
#include "core/sequence.h"
#include "core/timeline_items.h"
#include "testing/log_capture.h"

namespace {

// Taking the base type lets one helper serialise sequences of different item types.
std::string Binary(const cmn::QARNSequence& sequence) {
  std::ostringstream out;
  sequence.WriteBinary(out, cmn::FileVersion(1, 0));
  return out.str();
}

TEST(SequenceBinary, HeaderThenElementsFieldByField) {
  TL::TimelineSequence<TL::BarsBeats> empty;
  // The explicit length is needed because a std::string built from the bare literal would stop at
  // the first zero byte. An empty sequence is its code byte and a four-byte zero count.
  EXPECT_EQ(Binary(empty), std::string("b\0\0\0\0", 5));

  TL::TimelineSequence<TL::BarsBeats> bars;
  bars.push_back(TL::BarsBeats(0, "1", 1));
  bars.push_back(TL::BarsBeats(480, "1", 2));
  // Four different tick bytes expose a wrong byte order, the negative beat tests the sign, and the
  // short bar text leaves five bytes of fill.
  bars.push_back(TL::BarsBeats(0x01020304, "12A", -1));
  const std::string bytes = Binary(bars);
  // One code byte, four count bytes and three 16-byte items make 53. The test stops here on a
  // mismatch, since the substr calls below need those bytes.
  ASSERT_EQ(bytes.size(), 1u + 4 + 48);
  EXPECT_EQ(bytes.substr(0, 5), std::string("b\x03\0\0\0", 5));
  // Third element: tick, beat and bar text, little-endian, no padding.
  EXPECT_EQ(bytes.substr(5 + 32, 16), std::string("\x04\x03\x02\x01\xff\xff\xff\xff"
                                                  "12A\0\0\0\0\0",
                                                  16));

  TL::TimelineSequence<TL::Tempo> tempos;
  tempos.push_back(TL::Tempo(7, 500000));
  // 500000 is 0x0007A120, stored low byte first. The header's 5 bytes and one 8-byte item make 13.
  EXPECT_EQ(Binary(tempos), std::string("t\x01\0\0\0\x07\0\0\0\x20\xa1\x07\x00", 13));

  // Reading gives back what was written and checks the code.
  qarn::core::BinaryReader in(bytes, "test");
  EXPECT_TRUE(TL::TimelineSequence<TL::BarsBeats>::ReadBinary(in) == bars);
  // A fresh reader starts again at the code byte, which is 'b' here and not the 't' of a tempo
  // sequence.
  qarn::core::BinaryReader wrong(bytes, "test");
  EXPECT_THROW(TL::TimelineSequence<TL::Tempo>::ReadBinary(wrong), qarn::core::FileFormatError);
}

TEST(SequenceText, SummaryAndDetailedForms) {
  CL::ChangeLogSequence<CL::Click> clicks;
  std::ostringstream summary;
  clicks.WriteString(summary) << " " << 255;
  // The code is printed in hexadecimal, so a base left set on the stream would turn 255 into "ff".
  EXPECT_EQ(summary.str(), "ClickSequence(code=0x4c, event count = 0) 255");  // decimal again afterwards

  std::ostringstream emptyDetailed;
  clicks.WriteStringDetailed(emptyDetailed, 1);
  EXPECT_EQ(emptyDetailed.str(), "\tClickSequence(code=0x4c, event count = 0)\n");

  clicks.push_back(CL::Click(0, 960, "c1", 4));
  clicks.push_back(CL::Click(960, 1920, "c2", 8));
  for (int indent : {0, 1}) {
    std::ostringstream detailed;
    clicks.WriteStringDetailed(detailed, indent);
    std::vector<std::string> lines;
    std::istringstream split(detailed.str());
    for (std::string line; std::getline(split, line);)
      lines.push_back(line);
    // Stops before the indexing below if lines are missing: one header and two clicks are
    // expected.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(indent, '\t') + "ClickSequence(code=0x4c, event count = 2)");
    EXPECT_EQ(lines[1], std::string(indent + 1, '\t') + "Click(id=c1, start=0, end=960, value=4)");
  }

  // On the line logger each line is one logged line.
  qarn::test::LogCapture log;
  kit::CoutBuffer buffer;
  clicks.WriteStringDetailed(buffer, 0);
  EXPECT_EQ(log.Lines().size(), 3u);
  EXPECT_EQ(log.Lines()[2], "\tClick(id=c2, start=960, end=1920, value=8)");

  // Timeline items have no edit name.
  std::ostringstream timeline;
  TL::TimelineSequence<TL::Tempo>().WriteString(timeline);
  EXPECT_EQ(timeline.str(), "Sequence(code=0x74, event count = 0)");
}

TEST(SequenceSearch, InForceElementFollowsTheTieBreaks) {
  TL::TimelineSequence<TL::Tempo> tempos;
  // Index 0 equals the size here, so a caller must check for an empty sequence before indexing
  // with the result.
  EXPECT_EQ(tempos.InForceIndex(100), 0u);  // empty: the end position
  for (uint32_t tick : {100u, 200u, 200u, 400u})
    tempos.push_back(TL::Tempo(tick, 500000));
  struct Case {
    uint32_t tick;
    size_t from;
    size_t expected;
  };
  // In the last case the search starts at index 3, whose tick 400 is already past 250, and still
  // answers 3.
  const Case cases[] = {
      {0, 0, 0},                               // before the first: the first
      {100, 0, 0}, {199, 0, 0},  {200, 0, 2},  // the later of two at the same tick
      {399, 1, 2}, {1000, 2, 3}, {250, 3, 3},  // a forward search never goes back before its start
  };
  for (const auto& c : cases)
    EXPECT_EQ(tempos.InForceIndex(c.tick, c.from), c.expected) << c.tick << " " << c.from;
  // UpperBound passes both items at 200 and LowerBound stops at the first of them, so the item in
  // force at 200 is the one just before UpperBound.
  EXPECT_EQ(tempos.UpperBound(200), 3u);
  EXPECT_EQ(tempos.LowerBound(200), 1u);
}

TEST(SequenceCopy, CopiesOnlyFromTheSameKind) {
  CL::ChangeLogSequence<CL::Transpose> transpositions;
  transpositions.push_back(CL::Transpose(0, 480, "t1", 2));
  const cmn::QARNSequence& base = transpositions;
  CL::ChangeLogSequence<CL::Transpose> copy(base);
  EXPECT_TRUE(copy == transpositions);
  // Braces are needed: with parentheses the statement would declare a new variable called base.
  EXPECT_THROW(CL::ChangeLogSequence<CL::Click>{base}, std::bad_cast);
  CL::ChangeLogSequence<CL::Click> clicks;
  EXPECT_THROW(clicks = base, std::bad_cast);
}

}  // namespace
