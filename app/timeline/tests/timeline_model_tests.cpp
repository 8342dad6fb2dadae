// The bars and beats sequence, the thinning of the bar row and its shaded regions:
// pure data, no view.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/timeline/bars_beats_event_sequence.h"
#include "app/timeline/bars_beats_view_controller.h"
#include "app/timeline/event_info_item.h"

namespace qarn::qt {
namespace {

TL::TimelineSequence<TL::BarsBeats> Entries(std::initializer_list<std::tuple<uint32_t, const char*, int>> list) {
  TL::TimelineSequence<TL::BarsBeats> entries;
  for (const auto& [tick, bar, beat] : list) {
    entries.push_back(TL::BarsBeats(tick, bar, beat));
  }
  return entries;
}

TEST(BarsBeatsEventSequence, IndexesBarsAndFindsTheNearestBarOrBeat) {
  // A song that starts 40 ticks after a beat: its first entries are a pickup beat.
  const BarsBeatsEventSequence seq(
      Entries({{40, "0", 4}, {480, "1", 1}, {960, "1", 2}, {1440, "2", 1}, {1920, "2", 2}}));
  ASSERT_EQ(seq.barCount(), 3u);
  EXPECT_EQ(seq.bar(0).label, "Unk");
  EXPECT_EQ(seq.bar(0).beatLabels, (std::vector<std::string>{"4"}));
  EXPECT_EQ(seq.bar(1).index, 1u);
  EXPECT_EQ(seq.bar(1).beatLabels, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(seq.bar(1).beatTick("2"), 960u);
  EXPECT_THROW(seq.bar(1).beatTick("3"), std::out_of_range);
  uint32_t tick = 0;
  EXPECT_TRUE(seq.barTick("2", tick));
  EXPECT_EQ(tick, 1440u);
  EXPECT_FALSE(seq.barTick("9", tick));

  struct Case {
    uint32_t t;
    uint32_t expected;
    uint32_t bar;  // the nearest over the bars alone
  };
  for (const Case& c : std::vector<Case>{{0, 40, 480},          // before the first entry
                                         {40, 40, 480},         // on it
                                         {260, 40, 480},        // the midpoint goes to the earlier tick
                                         {261, 480, 480},       //
                                         {720, 480, 480},       // midpoint between beats
                                         {960, 960, 480},       // midpoint between bars
                                         {961, 960, 1440},      //
                                         {1920, 1920, 1440},    // the last entry
                                         {99999, 1920, 1440},   // past the end
                                         {0xFFFFFFFFu, 1920, 1440}}) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(seq.nearestTick(c.t), c.expected);
    EXPECT_EQ(seq.nearestBarTick(c.t), c.bar);
  }
  EXPECT_EQ(BarsBeatsEventSequence(TL::TimelineSequence<TL::BarsBeats>{}).nearestTick(500), 0u);
  EXPECT_EQ(BarsBeatsEventSequence(TL::TimelineSequence<TL::BarsBeats>{}).nearestBarTick(500), 0u);
  // With no downbeat at all, the beats.
  EXPECT_EQ(BarsBeatsEventSequence(Entries({{40, "0", 3}, {480, "0", 4}})).nearestBarTick(300), 480u);
}

TEST(BarsBeatsEventSequence, RefusesTwoBarsOnOneTick) {
  try {
    BarsBeatsEventSequence seq(Entries({{0, "1", 1}, {480, "1", 2}, {480, "2", 1}, {480, "3", 1}}));
    ADD_FAILURE() << "accepted duplicate bars";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "barBeat with duplicate tick index.");
  }
}

// A row of lines: 'B' a bar, 'b' a beat, 'E' the end bar, each at a position with a
// label width of 10 pixels (width 14).
std::vector<BarLine> Row(std::initializer_list<std::pair<char, int>> row) {
  std::vector<BarLine> lines;
  for (const auto& [kind, pos] : row) {
    BarLine line;
    line.isBar = kind != 'b';
    line.isEnd = kind == 'E';
    line.pos = pos;
    line.width = kind == 'E' ? 4 : 14;
    lines.push_back(line);
  }
  return lines;
}

std::string Shown(const std::vector<BarLine>& lines) {
  std::string s;
  for (const BarLine& l : lines) {
    s += l.shown ? (l.showLabel ? 'L' : 'l') : '-';
  }
  return s;
}

TEST(BarLineThinning, KeepsWhatFitsAtEachScale) {
  struct Case {
    const char* name;
    std::vector<BarLine> lines;
    double scale;
    // Per line: L shown with its label, l shown without, - hidden.
    std::string expected;
  };
  // Lines with their ticks (25 a unit), so a short first bar reads as a pickup.
  auto ticked = [](std::vector<BarLine> lines) {
    for (BarLine& line : lines)
      line.tick = static_cast<uint32_t>(line.pos) * 25;
    return lines;
  };
  const std::vector<Case> cases = {
      {"roomy bars and beats all show", Row({{'B', 0}, {'b', 40}, {'b', 80}, {'B', 120}, {'E', 240}}), 1.0, "LLLLL"},
      {"beats hide below zoom 1.0", Row({{'B', 0}, {'b', 40}, {'b', 80}, {'B', 120}, {'E', 240}}), 0.9, "L--LL"},
      // 0 + 14 + 20 >= 30: the second bar is dropped; the third (64) clears the first.
      {"a crowding bar line is dropped", Row({{'B', 0}, {'B', 30}, {'B', 64}, {'E', 400}}), 1.0, "L-LL"},
      // 0 + 14 + 4 < 19: after a pickup the number needs only to clear the pickup's.
      {"the bar after a pickup keeps its number", ticked(Row({{'B', 0}, {'B', 19}, {'B', 96}, {'B', 173}, {'E', 400}})),
       1.0, "LLLLL"},
      {"the bar after a pickup touching it is dropped", ticked(Row({{'B', 0}, {'B', 15}, {'B', 92}, {'E', 400}})), 1.0,
       "L-LL"},
      {"bars of one length keep their gap", ticked(Row({{'B', 0}, {'B', 30}, {'B', 60}, {'E', 400}})), 1.0, "L-LL"},
      {"the end bar replaces the bar before it", Row({{'B', 0}, {'B', 100}, {'E', 110}}), 1.0, "L-L"},
      // The second beat crowds the first: no beat of that bar keeps its number.
      {"one beat that does not fit hides its bar's beat labels",
       Row({{'B', 0}, {'b', 20}, {'b', 30}, {'b', 60}, {'B', 100}, {'E', 300}}), 1.0, "LlllLL"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    ThinBarLines(c.lines, c.scale);
    std::string got = Shown(c.lines);
    // The end bar's empty label counts as shown.
    EXPECT_EQ(got, c.expected);
  }
}

TEST(BarRowRegions, ShadeWhereTheSongHasNoAudio) {
  struct Case {
    const char* name;
    uint32_t len, audioEnd, start;
    bool tail;
    AudioRegions expected;
  };
  const std::vector<Case> cases = {
      {"audio ends early", 4800, 3800, 0, false, {0, 0, 3800, 1000, 0, 0}},
      // Without the tail, audio past the end must not wrap to a huge out region.
      {"audio ends late, no tail", 4800, 5800, 0, false, {0, 0, 5800, 0, 0, 0}},
      {"audio ends late, with tail", 4800, 5800, 40, true, {4800, 1000, 0, 0, 0, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioRegions r = ComputeAudioRegions(c.len, c.audioEnd, c.start, c.tail);
    EXPECT_EQ(r.fadePos, c.expected.fadePos);
    EXPECT_EQ(r.fadeWidth, c.expected.fadeWidth);
    EXPECT_EQ(r.outPos, c.expected.outPos);
    EXPECT_EQ(r.outWidth, c.expected.outWidth);
    EXPECT_EQ(r.inWidth, c.expected.inWidth);
  }
}

TEST(EventInfoItem, DescribesOscMessages) {
  struct Case {
    const char* message;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{"/qarn/sfx/thunder/play", "\u25B6 thunder"},
                                         {" /qarn/sfx/door/fadeto 0.5", "Fade door"},
                                         {"/qarn/sfx/door/open", "Open door"},
                                         {"/qarn/sfx/door/", "/qarn/sfx/door/"},
                                         {"/qarn/volume -6", "Volume Change"},
                                         {"/lights/go", "/lights/go"}}) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(DescribeOscMessage(c.message), QString::fromUtf8(c.text));
  }
}

}  // namespace
}  // namespace qarn::qt
