/*
 * Checks the effect record SfxDto, its builder and CustomAudioParameters as plain values:
 * defaults, comparison, copying, moving, text form and validity. FullBuilder supplies one
 * filled-in record, and tests override single fields on it before build(), so a changed result
 * points to the overridden field. Each test makes its own objects, so they can run in any order.
 */
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "sfx/custom_audio_parameters.h"
#include "sfx/sfx_dto.h"

namespace qarn::audio::sfx {

// Reaches the builder's private check, as the record's own tests need.
class SfxDtoBuilderTestAccess {
 public:
  // The check is separate from build(): a default builder fails it below, yet the first test gets
  // a record from that same builder.
  static bool Valid(const SfxDto::SfxDtoBuilder& builder) { return builder.valid(); }
};

namespace {

SfxDto::SfxDtoBuilder FullBuilder() {
  auto builder = SfxDto::builder();
  builder.name("Thunder").outputPath("Main").effectId("fx1").effectPath("/sfx/thunder.sfx").eventId("sfx.1");
  // The interval test probes the edges of these numbers and the text test spells them out, so both
  // must follow a change here.
  builder.addActiveInterval(SongInterval("12", 100, 500));
  return builder;
}

TEST(SfxDtoTest, DefaultBuilderMakesCentredPrimaryEffect) {
  const SfxDto record = SfxDto::builder().build();
  EXPECT_EQ(record.type(), SfxType::PRIMARY);
  EXPECT_TRUE(record.name().empty());
  EXPECT_TRUE(record.activeIntervals().empty());
  EXPECT_EQ(record.repeats(), 0);
  EXPECT_FLOAT_EQ(record.volume(), 1.0f);
  EXPECT_FLOAT_EQ(record.reverb(), 0.0f);
  EXPECT_FLOAT_EQ(record.pan(), 0.5f);
}

TEST(SfxDtoTest, AmbientEffectsAlwaysRepeatEndlessly) {
  // The type is set before the repeats, so the explicit 3 must still give way to -1, the endless
  // value. The second line is the control: another type keeps its 3.
  EXPECT_EQ(SfxDto::builder().type(SfxType::AMBIENT).repeats(3).build().repeats(), -1);
  EXPECT_EQ(SfxDto::builder().type(SfxType::USER_PROVIDED).repeats(3).build().repeats(), 3);
}

TEST(SfxDtoTest, EachBuildOwnsItsOwnIntervals) {
  const auto builder = FullBuilder();
  SfxDto first = builder.build();
  const SfxDto second = builder.build();
  EXPECT_EQ(first, second);
  ASSERT_EQ(first.activeIntervals().size(), 1u);
  // Equality does not look at intervals, so the comparison above proves nothing about them. The
  // addresses must differ, and writing 0 through the first record must leave the second at 100.
  EXPECT_NE(first.activeIntervals()[0].get(), second.activeIntervals()[0].get());
  static_cast<SongInterval&>(*first.activeIntervals()[0]).start(0);
  EXPECT_EQ(static_cast<SongInterval&>(*second.activeIntervals()[0]).start(), 100u);
}

TEST(SfxDtoTest, ActiveIntervalCoversOnlyRangesInsideIt) {
  const SfxDto record = FullBuilder().build();
  struct Case {
    const char* song;
    uint32_t start, end;
    bool active;
  };
  // Both bounds are inclusive: exactly 100..500 is active, while 99 or 501 is one step outside.
  // Song "120" guards against matching "12" as a mere prefix.
  const Case cases[] = {{"12", 100, 500, true},  {"12", 200, 300, true}, {"12", 99, 300, false},
                        {"12", 200, 501, false}, {"7", 200, 300, false}, {"120", 200, 300, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.song) + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
    EXPECT_EQ(record.isActiveInterval(c.song, c.start, c.end), c.active);
  }
  EXPECT_FALSE(SfxDto::builder().build().isActiveInterval("12", 100, 200));
}

TEST(SfxDtoTest, SequenceIntervalsAreNeverStored) {
  SongInterval sequence("1", 0, 10);
  // Both ways in are tried with the same interval, the builder's and the finished record's, and
  // each has to drop it silently.
  sequence.type(SEQUENCE);
  auto builder = SfxDto::builder();
  builder.addActiveInterval(sequence);
  SfxDto record = builder.build();
  EXPECT_TRUE(record.activeIntervals().empty());
  record.addActiveInterval(sequence);
  EXPECT_TRUE(record.activeIntervals().empty());
}

TEST(SfxDtoTest, OrderingIgnoresEventIdAndIntervalsAndNaNEqualsNothing) {
  const SfxDto a = FullBuilder().eventId("sfx.a").build();
  // Differs from the first record in two ways: another event id, and no interval at all.
  const SfxDto b = SfxDto::builder()
                       .name("Thunder")
                       .outputPath("Main")
                       .effectId("fx1")
                       .effectPath("/sfx/thunder.sfx")
                       .eventId("sfx.b")
                       .build();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a <=> b, std::partial_ordering::equivalent);

  // Only pan differs here, so the result shows that pan takes part in the ordering.
  const SfxDto left = FullBuilder().pan(0.4f).build();
  const SfxDto right = FullBuilder().pan(0.6f).build();
  EXPECT_EQ(left <=> right, std::partial_ordering::less);

  const SfxDto nan = FullBuilder().volume(std::numeric_limits<float>::quiet_NaN()).build();
  // A copy holds the same NaN, yet it is neither equal, less nor greater. Code that looks for
  // changes with == would therefore see one here.
  const SfxDto copy(nan);
  EXPECT_FALSE(nan == copy);
  EXPECT_EQ(nan <=> copy, std::partial_ordering::unordered);
}

TEST(SfxDtoTest, CopyAssignmentKeepsTargetEventIdCopyConstructionCopiesIt) {
  const SfxDto source = FullBuilder().eventId("sfx.source").volume(0.3f).build();
  SfxDto target = SfxDto::builder().eventId("sfx.target").build();
  // Assignment replaces the content but not the identity: volume and the interval come from the
  // source, the event id stays. Copy construction has no earlier id to keep and takes the
  // source's.
  target = source;
  EXPECT_EQ(target.eventId(), "sfx.target");
  EXPECT_FLOAT_EQ(target.volume(), 0.3f);
  EXPECT_EQ(target.activeIntervals().size(), 1u);
  EXPECT_EQ(SfxDto(source).eventId(), "sfx.source");
}

TEST(SfxDtoTest, TextFormKeepsTheDoubledSeparator) {
  std::ostringstream withInterval;
  withInterval << FullBuilder().build();
  // The interval brings its own ", " and the list adds another, hence ", , " before the type. An
  // empty list leaves just one. The event id does not appear in the text.
  EXPECT_EQ(withInterval.str(),
            "SfxDto{'name': 'Thunder', 'outputPath': 'Main', 'effectId': 'fx1', 'effectPath': '/sfx/thunder.sfx', "
            "'activeIntervals': { 'index': '12', 'start': 100, 'end': 500 }, , 'type': SFX::PRIMARY, "
            "'effectIdIndex': 0, 'repeats': 0, 'fadeIn': 0, 'fadeOut': 0, 'volume': 1, 'reverb': 0, 'pan': 0.5}");
  std::ostringstream empty;
  empty << SfxDto::builder().build();
  EXPECT_NE(empty.str().find("'activeIntervals': , 'type': SFX::PRIMARY"), std::string::npos);
  std::ostringstream unknown;
  unknown << static_cast<SfxType>(7);
  EXPECT_EQ(unknown.str(), "Error: Unknown SFX type");
}

TEST(SfxDtoTest, BuilderValidity) {
  EXPECT_FALSE(SfxDtoBuilderTestAccess::Valid(SfxDto::builder()));
  auto builder = FullBuilder();
  // -1 is the lowest repeat count accepted; -2 is the first one refused.
  builder.repeats(-1);
  EXPECT_TRUE(SfxDtoBuilderTestAccess::Valid(builder));
  builder.repeats(-2);
  EXPECT_FALSE(SfxDtoBuilderTestAccess::Valid(builder));
  // Repeats go back to a valid 0 first, so this result depends on the volume alone.
  builder.repeats(0).volume(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(SfxDtoBuilderTestAccess::Valid(builder));
}

TEST(CustomAudioParametersTest, AssignmentTakesOverEveryField) {
  // Fields of the same type get different values, such as 10 and 20 for the fades, so a swapped or
  // skipped field shows up.
  const auto source = CustomAudioParameters::builder()
                          .name("Bell")
                          .file("/tmp/bell.wav")
                          .outputPath("Stage")
                          .networkPatch("patch")
                          .repeats(2)
                          .fadeIn(10)
                          .fadeOut(20)
                          .volume(0.5)
                          .reverb(0.25)
                          .pan(0.75)
                          .build();
  CustomAudioParameters target;
  target = source;
  EXPECT_EQ(target.name(), "Bell");
  EXPECT_EQ(target.file(), "/tmp/bell.wav");
  EXPECT_EQ(target.outputPath(), "Stage");
  EXPECT_EQ(target.networkPatch(), "patch");
  EXPECT_EQ(target.repeats(), 2);
  EXPECT_EQ(target.fadeIn(), 10u);
  EXPECT_EQ(target.fadeOut(), 20u);
  EXPECT_DOUBLE_EQ(target.volume(), 0.5);
  EXPECT_DOUBLE_EQ(target.reverb(), 0.25);
  EXPECT_DOUBLE_EQ(target.pan(), 0.75);
  EXPECT_EQ(target.command(), CustomAudioCommand::None);

  // Moving hands over the content and resets the source: its file becomes empty and its repeats
  // drop from 2 to 0.
  CustomAudioParameters moved;
  moved = std::move(target);
  EXPECT_EQ(moved.file(), "/tmp/bell.wav");
  EXPECT_TRUE(target.file().isEmpty());  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  EXPECT_EQ(target.repeats(), 0);
}

}  // namespace
}  // namespace qarn::audio::sfx
