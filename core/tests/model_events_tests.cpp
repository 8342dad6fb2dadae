// Events, versions, volume automation and small helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/change_log.h"
#include "core/data_vector.h"
#include "core/testing/builders.h"
#include "core/voice_track.h"

namespace {

TEST(Events, CopiesKeepKindAndPropertiesEvenFromAPlainBase) {
  const CL::SongLog log = qarn::core::test::BuildSongLogWithEveryKind("1", "One");
  log.ForEachSequence(
      [](const cmn::QARNSequence& sequence) { EXPECT_EQ(sequence.size(), sequence.code() == 'E' ? 2u : 1u); });
  // Assigning to the base type slices off the derived class; only the data held in the base
  // remains.
  const cmn::QarnEvent sliced = log.GetSfxAmbients()[0];  // as a panel keeps events
  const auto copy = CL::CopyQarnEvent(sliced);
  // The copy is a real SfxAmbient again, so the kind has to be recovered from the base data and
  // not from the C++ type.
  EXPECT_NE(dynamic_cast<CL::SfxAmbient*>(copy.get()), nullptr);
  EXPECT_TRUE(*copy == log.GetSfxAmbients()[0]);
  EXPECT_EQ(copy->sfx_properties().name(), "Rain");
  EXPECT_TRUE(copy->IsPairedEvent());
  // The length is end minus start, here 5760 ticks.
  EXPECT_EQ(copy->GetLengthTicks(), 6720u - 960u);

  const CL::Marker& marker = log.GetMarkers()[1];
  EXPECT_FALSE(marker.IsPairedEvent());
  EXPECT_EQ(marker.end(), 0u);
  // An unpaired event has end 0, so its length is given as 0 outright; end minus start would wrap
  // around in unsigned arithmetic for any start above 0.
  EXPECT_EQ(marker.GetLengthTicks(), 0u);
  EXPECT_NE(dynamic_cast<CL::Marker*>(CL::CopyQarnEvent(marker).get()), nullptr);
}

TEST(Events, TempoScaleRange) {
  // Both limits, 0.5 and 2.0, belong to the range.
  for (double factor : {0.5, 1.0, 2.0})
    EXPECT_TRUE(CL::TempoScale(0, 1, "t", factor).ValueWithinRange()) << factor;
  for (double factor : {0.4, 2.5})
    EXPECT_FALSE(CL::TempoScale(0, 1, "t", factor).ValueWithinRange()) << factor;
}

// Caesuras carry the product they are meant for (0 every product, 1 MIDI shows only,
// 2 audio shows only); a process ignores exactly those meant only for the other
// product, and is a MIDI show process unless set otherwise.
TEST(Events, CaesurasMeantOnlyForTheOtherProductAreIgnored) {
  // The target is a process-wide setting, so the destructor puts back the default of 1 however the
  // test ends.
  struct Restore {
    ~Restore() { CL::SetCaesuraVersionTarget(1); }
  } restore;
  EXPECT_EQ(CL::GetCaesuraVersionTarget(), 1u);
  struct Case {
    unsigned process;
    bool ignored[3];  // by the caesura's target 0, 1, 2
  };
  // The first setting is repeated at the end to show that switching back works as well. Target 0
  // is ignored in neither process.
  const Case cases[] = {{1, {false, false, true}}, {2, {false, true, false}}, {1, {false, false, true}}};
  for (const auto& c : cases) {
    CL::SetCaesuraVersionTarget(c.process);
    EXPECT_EQ(CL::GetCaesuraVersionTarget(), c.process);
    for (uint8_t target = 0; target < 3; ++target) {
      CL::Caesura caesura(960, "caesura.1", 0);
      caesura.SetVersionTarget(target);
      EXPECT_EQ(caesura.VersionTarget() == CL::GetCaesuraIgnoredVersionTarget(), c.ignored[target])
          << "process " << c.process << ", caesura for " << unsigned{target};
    }
  }
}

TEST(Events, SongLogAddsAtTheTickAfterEqualTicks) {
  CL::SongLog log("1", "One");
  // Added out of order on purpose: the result must be a at 100, then b and c at 500, with c behind
  // b because it was added later.
  log.AddEvent(CL::Marker(500, "b", "m2"));
  log.AddEvent(CL::Marker(100, "a", "m1"));
  log.AddEvent(CL::Marker(500, "c", "m3"));
  ASSERT_EQ(log.GetMarkers().size(), 3u);
  EXPECT_EQ(log.GetMarkers()[0].value(), "a");
  EXPECT_EQ(log.GetMarkers()[2].value(), "c");
  EXPECT_THROW(log.SetState(3), std::invalid_argument);
}

TEST(Versions, ParsingAndOrder) {
  struct Case {
    const char* text;
    uint16_t major, minor;
  };
  // Parsing is lenient: a part that is missing or not a number becomes 0, so "1.x" reads as 1.0
  // and "show" as 0.0.
  const Case cases[] = {{"3.4", 3, 4}, {"12", 12, 0}, {"show", 0, 0}, {"1.x", 1, 0}, {"", 0, 0}};
  for (const auto& c : cases) {
    cmn::QARNVersion version;
    version.SetWithString(c.text);
    EXPECT_EQ(version, cmn::QARNVersion(c.major, c.minor)) << c.text;
  }
  cmn::QARNVersion version;
  // 70000 does not fit the 16-bit major number, and it is refused rather than cut down.
  EXPECT_THROW(version.SetWithString("70000.1"), std::out_of_range);
  EXPECT_EQ(cmn::QARNVersion(3, 4).GetAsString(), "3.4");
  EXPECT_LT(cmn::QARNVersion(1, 10), cmn::QARNVersion(2, 0));
  // The parts are compared as numbers; as text, "1.10" would sort before "1.2".
  EXPECT_LT(cmn::QARNVersion(1, 2), cmn::QARNVersion(1, 10));

  EXPECT_EQ(cmn::FileVersion("1.1"), cmn::FileVersion(1, 1));
  EXPECT_GE(cmn::FileVersion("2.0"), cmn::FileVersion(2, 0));
  EXPECT_LT(cmn::FileVersion("1.9"), cmn::FileVersion(2, 0));
  // FileVersion is stricter than QARNVersion: each part ends at 255, and text that is no number
  // throws instead of becoming 0.
  EXPECT_THROW(cmn::FileVersion("1.256"), std::invalid_argument);
  EXPECT_THROW(cmn::FileVersion("one"), std::invalid_argument);
}

TEST(VolumeAutomation, LastVolumeCueAtOrBeforeTheTick) {
  CL::ChangeLog log;
  CL::SongLog song("1", "One");
  // Adds an OSC event holding the given message to the song at the given tick.
  auto cue = [&](uint32_t tick, const char* message) {
    song.AddEvent(CL::Osc(tick, "o", CL::OscProperties(message, "n")));
  };
  cue(100, "/qarn/volume -6");
  cue(200, "/lights/go 3");
  cue(300, "/qarn/fadeto -12.7 2");
  cue(400, "/qarn/fadeout 1");
  cue(500, "/qarn/volume");
  log.SetSongLog(song);
  struct Case {
    uint32_t tick;
    double gain;
  };
  // At tick 250 the lights cue at 200 is passed over and the -6 dB from tick 100 still holds, a
  // gain of about 0.501. The fade to -12.7 counts as -12 dB, about 0.251, as its fraction is
  // dropped. A fade out gives 0, and a volume cue without a number gives 1, as does a tick before
  // the first cue.
  const Case cases[] = {{0, 1.0},
                        {100, std::pow(10, -6 / 20.0)},
                        {250, std::pow(10, -6 / 20.0)},
                        {300, std::pow(10, -12 / 20.0)},
                        {450, 0.0},
                        {500, 1.0}};
  for (const auto& c : cases)
    EXPECT_NEAR(log.VolumeAtTick("1", c.tick), c.gain, 1e-12) << c.tick;
  // A song without a log plays at full gain instead of failing.
  EXPECT_EQ(log.VolumeAtTick("unknown", 100), 1.0);
}

TEST(Helpers, HexTextAndVoiceEvents) {
  EXPECT_EQ(convertHexToVec("00fFa1"), (std::vector<uint8_t>{0x00, 0xFF, 0xA1}));
  // An odd number of digits leaves half a byte, which is refused like a character that is no hex
  // digit.
  EXPECT_THROW(convertHexToVec("abc"), std::invalid_argument);
  EXPECT_THROW(convertHexToVec("zz"), std::invalid_argument);
  // The order is lexicographic and not by length: "ab" comes before "b" although it is longer.
  EXPECT_LT(qarn::core::DataVector(std::string_view("ab")), qarn::core::DataVector(std::string_view("b")));

  // The explicit uint16_t selects the constructor that takes a track. The track's low four bits go
  // into the status, so 0xB0 with track 0x13 gives 0xB3.
  const qarn_midi::VoiceEvent volume(0, 0xB0, uint16_t{0x13}, 7, 100);  // track: port 1, channel 3
  EXPECT_EQ(volume.GetStatus(), 0xB3);
  EXPECT_TRUE(volume.IsValidVoiceEvent());
  // MIDI data bytes have seven bits, so 0x80 is one past the largest valid value.
  EXPECT_FALSE(qarn_midi::VoiceEvent(0, 0x90, 0x80, 1).IsValidVoiceEvent());
  std::ostringstream text;
  // The status holds the channel counted from 0 and the text counts from 1, so 0x91 is written as
  // channel 2.
  qarn_midi::VoiceEvent(960, 0x91, 60, 100).WriteString(text);
  EXPECT_EQ(text.str(), "time=960 Note On ch=2 60 100");
}

}  // namespace
