/*
 * Checks time code arithmetic, its conversion to and from seconds, and the MIDI messages that
 * carry it. A time code is tested both as a label (hours, minutes, seconds, frames) and as a
 * running frame count, and much of the work is proving that the two agree at 29.97 drop, where
 * some labels do not exist. The message tests send a code out as bytes and rebuild it in a second
 * object, so both directions must use one layout. The frame rate belongs to the value: it takes
 * part in equality and must match in sums.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "midi/frame_rate.h"
#include "midi/midi_time_code.h"

namespace {

constexpr FrameRate kDrop = FrameRate::Fps2997Drop;
constexpr FrameRate k30 = FrameRate::Fps30;
constexpr FrameRate k25 = FrameRate::Fps25;
constexpr FrameRate k24 = FrameRate::Fps24;

TEST(MidiTimeCode, FrameStepsFollowEachRatesLabels) {
  struct Case {
    const char* name;
    MidiTimeCode from;
    std::string forward;
  };
  const std::vector<Case> cases{
      {"drop minute skips ;00 and ;01", MidiTimeCode(0, 0, 59, 29, kDrop), "00:01:00;02"},
      {"tenth minute keeps ;00", MidiTimeCode(0, 9, 59, 29, kDrop), "00:10:00;00"},
      {"inside a second", MidiTimeCode(0, 1, 0, 2, kDrop), "00:01:00;03"},
      {"day wraps at 30 fps", MidiTimeCode(23, 59, 59, 29, k30), "00:00:00:00"},
      {"25 fps second", MidiTimeCode(0, 0, 0, 24, k25), "00:00:01:00"},
      {"24 fps hour", MidiTimeCode(0, 59, 59, 23, k24), "01:00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MidiTimeCode code = c.from;
    ++code;
    EXPECT_EQ(code.GetAsString(), c.forward);
    // Stepping back must skip the same labels: from 00:01:00;02 it lands on 00:00:59;29, not on
    // ;01.
    --code;
    EXPECT_EQ(code, c.from) << code.GetAsString();
  }
  MidiTimeCode midnight(0, 0, 0, 0, k30);
  // The postfix form returns the code as it was before the step, while the object itself wraps to
  // the last frame of the day.
  EXPECT_EQ((midnight--).GetAsString(), "00:00:00:00");
  EXPECT_EQ(midnight.GetAsString(), "23:59:59:29");
}

TEST(MidiTimeCode, DropFrameCountsAndLabelsAgreeForEveryFrameOfAnHour) {
  // Minute 0 holds all 1800 labels, so the first label of minute 1, ;02, is frame 1800. Ten
  // minutes lose two labels in nine of them: 18000 - 18 = 17982, and an hour is six times that.
  EXPECT_EQ(MidiTimeCode(0, 1, 0, 2, kDrop).GetFrameCount(), 1800);
  EXPECT_EQ(MidiTimeCode(0, 10, 0, 0, kDrop).GetFrameCount(), 17982);
  EXPECT_EQ(MidiTimeCode(1, 0, 0, 0, kDrop).GetFrameCount(), 107892);
  // Stepping one frame at a time must count up by one and land on 01:00:00;00.
  MidiTimeCode code(0, 0, 0, 0, kDrop);
  for (int64_t n = 0; n < 107892; ++n) {
    ASSERT_EQ(code.GetFrameCount(), n) << code.GetAsString();
    ++code;
  }
  EXPECT_EQ(code.GetAsString(), "01:00:00;00");
}

TEST(MidiTimeCode, SecondsConvertBothWays) {
  EXPECT_EQ(MidiTimeCode(60.0, k30).GetAsString(), "00:01:00:00");
  // 60 s at 29.97 is frame 1798, which still belongs to minute 0.
  EXPECT_EQ(MidiTimeCode(60.0, kDrop).GetAsString(), "00:00:59;28");
  // Half a second at 25 fps is 12.5 frames; the label takes the whole frames, 12, and does not
  // round up.
  EXPECT_EQ(MidiTimeCode(3600.0 + 0.5, k25).GetAsString(), "01:00:00:12");
  // At 2.6 frames the label shows frame 2, and the remaining 0.6 of a frame is 2.4 quarters, so
  // the quarter index is 2.
  const MidiTimeCode quarter(1.0 / 30.0 * 2.6, k30);
  EXPECT_EQ(quarter.GetAsString(), "00:00:00:02");
  EXPECT_EQ(quarter.GetQuarterFrameIndex(), 2);
  for (const FrameRate rate : {k24, k25, kDrop, k30}) {
    for (const double seconds : {0.0, 59.9, 61.25, 600.0, 3599.5, 45000.0}) {
      SCOPED_TRACE(seconds);
      // A quarter frame lasts over 8 ms, so this tolerance holds only if the time code also keeps
      // the remainder within a quarter frame. For example, 59.9 s at 29.97 is about frame 1795.2,
      // which lies inside the first quarter.
      EXPECT_NEAR(MidiTimeCode(seconds, rate).GetAsSeconds(), seconds, 1e-6);
    }
  }
}

TEST(MidiTimeCode, ConstructorRejectsEachFieldOutOfRange) {
  EXPECT_NO_THROW(MidiTimeCode(0, 0, 0, 1, kDrop));  // minute 0 drops nothing
  try {
    MidiTimeCode(0, 1, 0, 1, kDrop);
    FAIL() << "dropped label accepted";
  } catch (const InvalidFrameCount& e) {
    EXPECT_STREQ(e.what(), "Invalid frameCount: 1");
  }
  // Frames run from 0 to one below the rate, so 24 is the last at 25 fps.
  EXPECT_THROW(MidiTimeCode(0, 0, 0, 25, k25), InvalidFrameCount);
  EXPECT_THROW(MidiTimeCode(0, 0, 60, 0, k30), InvalidSecondCount);
  EXPECT_THROW(MidiTimeCode(0, 60, 0, 0, k30), InvalidMinuteCount);
  try {
    MidiTimeCode(24, 0, 0, 0, k30);
    FAIL();
  } catch (const InvalidHourCount& e) {
    EXPECT_STREQ(e.what(), "Invalid hourCount: 24");
  }
  // Frames are checked first.
  EXPECT_THROW(MidiTimeCode(99, 99, 99, 99, k30), InvalidFrameCount);
}

TEST(MidiTimeCode, SumsAndDifferencesStayValidLabelsModuloOneDay) {
  struct Case {
    const char* name;
    MidiTimeCode a;
    MidiTimeCode b;
    std::string sum;
    std::string difference;
  };
  // Sums and differences work on frame counts, not field by field. In "drop label minus label" the
  // codes are frames 3598 and 1800: the sum 5398 is 00:03:00;04, and the difference 1798 is
  // 00:00:59;28. In the last case b is frame 2, so adding it to the day's last frame gives frame
  // 1.
  const std::vector<Case> cases{
      {"drop minus zero is unchanged", MidiTimeCode(0, 1, 0, 2, kDrop), MidiTimeCode(0, 0, 0, 0, kDrop), "00:01:00;02",
       "00:01:00;02"},
      {"drop across a minute", MidiTimeCode(0, 0, 59, 29, kDrop), MidiTimeCode(0, 0, 0, 1, kDrop), "00:01:00;02",
       "00:00:59;28"},
      {"drop tenth minute", MidiTimeCode(0, 9, 59, 29, kDrop), MidiTimeCode(0, 0, 0, 1, kDrop), "00:10:00;00",
       "00:09:59;28"},
      {"drop label minus label", MidiTimeCode(0, 2, 0, 2, kDrop), MidiTimeCode(0, 1, 0, 2, kDrop), "00:03:00;04",
       "00:00:59;28"},
      {"30 fps carries", MidiTimeCode(0, 0, 59, 20, k30), MidiTimeCode(0, 0, 0, 15, k30), "00:01:00:05", "00:00:59:05"},
      {"day wraps both ways", MidiTimeCode(23, 59, 59, 24, k25), MidiTimeCode(0, 0, 0, 1, k25) + uint8_t{1},
       "00:00:00:01", "23:59:59:22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((c.a + c.b).GetAsString(), c.sum);
    EXPECT_EQ((c.a - c.b).GetAsString(), c.difference);
  }
  // Backwards from midnight measures forward around the day.
  const MidiTimeCode zero(0, 0, 0, 0, k30);
  // A day at 30 fps has 24 * 108000 frames of four quarters; going from frame 1 forward to
  // midnight leaves out one frame, hence the 4 taken off.
  EXPECT_EQ(zero.GetDifferenceAsQuarterFrameCount(MidiTimeCode(0, 0, 0, 1, k30)), 24ull * 108000 * 4 - 4);
  EXPECT_EQ(MidiTimeCode(0, 0, 1, 0, k30).GetDifferenceAsQuarterFrameCount(zero), 120u);
}

TEST(MidiTimeCode, FrameCountFormsAndMixedRatesFail) {
  EXPECT_EQ((MidiTimeCode(0, 0, 59, 29, kDrop) + uint8_t{1}).GetAsString(), "00:01:00;02");
  // A plain number of frames is held to the range of the frame field, so 25 is refused here and
  // not carried into the next second.
  EXPECT_THROW(MidiTimeCode(0, 0, 0, 0, k25) + uint8_t{25}, InvalidFrameCount);
  try {
    MidiTimeCode(0, 0, 0, 0, k25) += MidiTimeCode(0, 0, 0, 0, k30);
    FAIL();
  } catch (const MidiTimeCodeFrameRateError& e) {
    EXPECT_STREQ(e.what(), "Cannot add together time codes with different frame rates.");
  }
  EXPECT_THROW(MidiTimeCode(0, 0, 0, 0, k25) - MidiTimeCode(0, 0, 0, 0, k30), MidiTimeCodeFrameRateError);
}

TEST(MidiTimeCode, QuarterFramesAdvanceAndOrder) {
  MidiTimeCode code(0, 0, 0, 29, k30);
  code.SetQuarterFrameIndex(3);
  // With equal labels, the quarter index decides the order.
  EXPECT_LT(MidiTimeCode(0, 0, 0, 29, k30), code);
  // Quarter 3 is the last of a frame, so this step returns the index to 0 and carries into the
  // frame, here across a second.
  code.IncrementQuarterFrame();
  EXPECT_EQ(code.GetAsString(), "00:00:01:00");
  EXPECT_EQ(code.GetQuarterFrameIndex(), 0);
  EXPECT_NE(code, MidiTimeCode(0, 0, 1, 0, kDrop));  // rate takes part
}

TEST(MtcMessages, QuarterFramePiecesCarryEveryField) {
  const MidiTimeCode code(17, 0x2B, 0x3A, 26, k30);
  // Each byte has the piece number in its high half and four bits of a field in its low half, low
  // bits first: frame 26 is 0x1A and gives 0x0A, then 0x11. The last piece joins the top bit of
  // hour 17 with the rate value 3 shifted up by one: 1 + 6 = 7.
  const std::vector<uint8_t> expected{0x0A, 0x11, 0x2A, 0x33, 0x4B, 0x52, 0x61, 0x77};
  // Starts at another rate, so the final comparison fails unless the rate is taken from the
  // messages.
  MidiTimeCode rebuilt(0, 0, 0, 0, k24);
  for (uint8_t piece = 0; piece < 8; ++piece) {
    const QuarterFrameMessage message = code.GetQuarterFrameMessage(piece);
    EXPECT_EQ(message.Get()[0], 0xF1);
    EXPECT_EQ(message.GetDataByte(), expected[piece]) << int{piece};
    EXPECT_EQ(message.GetIndex(), piece);
    rebuilt.ProcessQuarterFrameMessage(message);
  }
  EXPECT_EQ(rebuilt, code);
  // For an odd piece the nibble stays in its high position: 26 is 0x1A, giving 0x10 and not 1.
  EXPECT_EQ(QuarterFrameMessage(1, 26).GetNibble(), 0x10);
  try {
    code.GetQuarterFrameMessage(8);
    FAIL();
  } catch (const QuarterFrameIndexError& e) {
    EXPECT_STREQ(e.what(), "Index not supported by QuarterFrame.");
  }
}

TEST(MtcMessages, FullFrameRoundTrip) {
  const MidiTimeCode code(21, 30, 15, 10, kDrop);
  const FullFrameMessage message = code.GetFullFrameMessage();
  const std::vector<uint8_t> bytes(message.Get(), message.Get() + FullFrameMessage::kSize);
  // The hour byte also holds the rate, from bit 5 up: 21 is 0x15, and rate value 2 adds 0x40,
  // which makes 0x55.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x55, 30, 15, 10, 0xF7}));
  MidiTimeCode received;
  received.SetFullFrameMessage(message);
  EXPECT_EQ(received, code);
}

TEST(FrameRate, TextsConvertBothWaysAndRefuseOthers) {
  for (uint8_t value = 0; value < 4; ++value) {
    const auto rate = static_cast<FrameRate>(value);
    EXPECT_EQ(ConvertStringToFrameRate(ConvertFrameRateToString(rate)), rate);
  }
  EXPECT_EQ(ConvertFrameRateToString(kDrop), "29.97 fps drop");
  try {
    // Without "drop" the text names none of the four rates, and it must not be taken for the
    // nearest one.
    ConvertStringToFrameRate("29.97 fps");
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Unsupported frame rate.");
  }
  try {
    // The cast makes the first value past the four rates. This message has no final full stop,
    // unlike the one for an unknown text.
    ConvertFrameRateToString(static_cast<FrameRate>(4));
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Unsupported frame rate");
  }
}

}  // namespace
