#include <gtest/gtest.h>

#include "audio/audio_errors.h"
#include "audio/sample_count_base.h"
#include "audio/tempo_scale_changes.h"
#include "testing/log_capture.h"

namespace qarn_audio {
namespace {

TEST(SampleCountBase, ScaledAndUnscaledViews) {
  struct Case {
    const char* name;
    long double scale;
    long long setScaled;
    long long unscaled;
    long long scaled;
  };
  const Case cases[] = {
      {"zero at any scale", 0.4L, 0, 0, 0},
      // 1 x 0.4 rounds to 0 content frames, which is then exactly 0.
      {"one output frame at 0.4", 0.4L, 1, 0, 0},
      // 2 x 0.4 = 0.8 content frames: 1 as an integer, still 2 output frames.
      {"two output frames at 0.4", 0.4L, 2, 1, 2},
      {"halves round away from zero", 0.5L, 3, 2, 3},
      {"slower", 2.0L, 1000, 2000, 1000},
  };
  for (const Case& c : cases) {
    SampleCountBase count(0, c.scale);
    count.SetScaled(c.setScaled);
    EXPECT_EQ(count.GetUnscaled(), c.unscaled) << c.name;
    EXPECT_EQ(count.GetScaled(), c.scaled) << c.name;
  }

  SampleCountBase count(1000, 1.0L);
  count.SetScale(2.0L);
  EXPECT_EQ(count.GetUnscaled(), 1000);
  EXPECT_EQ(count.GetScaled(), 500);
  count.SetScalePreserveScaledSampleCount(0.5L);
  EXPECT_EQ(count.GetScaled(), 500);
  EXPECT_EQ(count.GetUnscaled(), 250);
  count.AddToUnscaledSampleCount(-251);
  EXPECT_EQ(count.GetUnscaled(), -1);
  EXPECT_EQ(count.GetScaled(), -2);  // -2.0: halves away from zero on the negative side too
}

TEST(SampleCountBase, ArithmeticNeedsTheSameScale) {
  SampleCountBase a(1000, 1.1L);
  SampleCountBase b(300, 1.1L);
  EXPECT_EQ((a - b).GetUnscaled(), 700);
  EXPECT_EQ((a - b).GetScale(), 1.1L);
  a += b;
  EXPECT_EQ(a.GetUnscaled(), 1300);
  a -= b;
  a -= b;
  EXPECT_EQ(a.GetUnscaled(), 700);
  EXPECT_TRUE(b < a);
  EXPECT_TRUE(a > b);
  EXPECT_FALSE(a < a);

  // Scales that differ only in the last bits of a double are the same scale.
  const SampleCountBase nearly(5, 1.1L + 1e-17L);
  EXPECT_NO_THROW((void)(a < nearly));

  const SampleCountBase other(5, 1.0L);
  try {
    (void)(a < other);
    ADD_FAILURE() << "compared";
  } catch (const SampleCountComparisonError& error) {
    EXPECT_STREQ(error.what(), "Scale Mismatch. Comparison Invalid.");
  }
  EXPECT_THROW((void)(a > other), SampleCountComparisonError);
  EXPECT_THROW((void)(a - other), SampleCountComparisonError);
  EXPECT_THROW(a += other, SampleCountComparisonError);
  EXPECT_THROW(a -= other, SampleCountComparisonError);
  EXPECT_EQ(a.GetUnscaled(), 700);
}

TEST(TempoScaleChanges, PlayedFramesBecomeContentFrames) {
  TempoScaleChanges changes;
  EXPECT_EQ(changes.GetUnscaledSampleCount(1234), 1234);  // no changes: scale 1.0
  changes.Reset();

  EXPECT_TRUE(changes.RegisterTempoScale(0, 1.0L));
  EXPECT_TRUE(changes.RegisterTempoScale(44100, 0.5L));
  // Queries in rising order walk on from the last reference; falling ones start over.
  const std::pair<long long, long long> queries[] = {
      {0, 0}, {44100, 44100}, {88200, 66150}, {50000, 47050}, {40000, 40000}, {88200, 66150}, {88201, 66151},
  };
  for (const auto& [played, content] : queries) {
    EXPECT_EQ(changes.GetUnscaledSampleCount(played), content) << played;
  }
}

TEST(TempoScaleChanges, RegisteringOnlyRecordsChanges) {
  TempoScaleChanges changes;
  EXPECT_TRUE(changes.RegisterTempoScale(0, 1.0L));
  EXPECT_FALSE(changes.RegisterTempoScale(1000, 1.0L));  // same scale: nothing new
  EXPECT_TRUE(changes.RegisterTempoScale(2000, 2.0L));
  EXPECT_TRUE(changes.RegisterTempoScale(2000, 0.5L));  // same index: replaced
  // 2000 at 1.0, then 0.5 content frames per played frame.
  EXPECT_EQ(changes.GetUnscaledSampleCount(4000), 3000);

  // A retried read drops what came after its start.
  changes.RecoveryReset(1000);
  EXPECT_EQ(changes.GetUnscaledSampleCount(4000), 4000);
  EXPECT_TRUE(changes.RegisterTempoScale(3000, 2.0L));
  EXPECT_EQ(changes.GetUnscaledSampleCount(4000), 3000 + 2000);

  // Registering behind the reference point starts over from there.
  EXPECT_TRUE(changes.RegisterTempoScale(2000, 0.25L));
  EXPECT_EQ(changes.GetUnscaledSampleCount(2004), 2001);

  changes.Reset();
  EXPECT_EQ(changes.GetUnscaledSampleCount(10), 10);
}

TEST(TempoScaleChanges, UnrecoverableMapLogsAndGivesZero) {
  TempoScaleChanges changes;
  // A later change at an earlier index than one before it breaks the map's order.
  changes.RegisterTempoScale(5000, 2.0L);
  changes.RegisterTempoScale(0, 1.0L);
  changes.RegisterTempoScale(0, 0.5L);
  qarn::test::LogCapture log;
  EXPECT_EQ(changes.GetUnscaledSampleCount(20000), 0);
  ASSERT_EQ(log.Lines().size(), 1u);
  const std::string line = log.Lines()[0];
  EXPECT_EQ(line.rfind("[Error] TempoScaleChanges::GetUnscaledSampleCount(20000) unable to recover from "
                       "ReferenceStateError: This TempoScaleChange does not have an increasing sample index.\n"
                       "  References:\n    changesIndex_ = 0",
                       0),
            0u)
      << line;
  EXPECT_NE(line.find("\n  changes_.size() = 2\n  last 5 TempoScaleChanges:\n    TempoScaleChange(5000, 2)\n"
                      "    TempoScaleChange(0, 0.5)"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace qarn_audio
