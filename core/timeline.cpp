/*
 * Turns a song's meters, beats and click edits into click positions, and finds reasons why a
 * timeline cannot be played. A click's length starts as notated 32nd notes, becomes MIDI clocks
 * through the meter in force, and is placed on ticks by ClockGrid. SubdivideByClick rewrites a
 * caller's beat list in place, so successive edits see each other's results, while CreateBeatTicks
 * returns a new list. Looking up the item in force expects tick order, which FindUnplayableReason
 * checks and the other functions take for granted.
 */
#include "core/timeline.h"

#include <algorithm>
#include <set>

#include "core/clock_grid.h"

#include "kit/cout_buffer.h"
#include "kit/format.h"

namespace TL {

namespace {

// Stops at the first meter past the tick, so the meters must be in tick order; of two at the same
// tick the later wins. The pointer refers into the timeline's own sequence and is null when there
// are no meters.
const Meter* MeterAt(const Timeline& timeline, uint32_t tick) {
  const auto& meters = timeline.GetMeters();
  if (meters.empty())
    return nullptr;
  const Meter* found = &meters.front();  // before the first meter: the first one
  for (const Meter& meter : meters) {
    if (meter.tick > tick)
      break;
    found = &meter;
  }
  return found;
}

}  // namespace

// Collects the new beats in a separate vector while a cursor walks the old ones, then swaps the
// covered stretch in one go. With 480 ticks a quarter, a value of 4 from 1920 to 3840 in 4/4 is 12
// clocks, so beats 1 to 8 land on 1920, 2160 and so on to 3600.
void SubdivideByClick(std::list<BarsBeats>& items, const CL::Click& click, const Timeline& timeline,
                      unsigned ticksPerQuarter, const std::string& songNumber) {
  const Meter* meter = MeterAt(timeline, click.start());
  // On the clock grid: at 128 ticks a quarter a clock is 5⅓ ticks, and whole ticks
  // per clock (or per click) would draw the click's beats short.
  const ClockGrid grid(ticksPerQuarter);
  // A negative clock count is raised to 0 first, because the cast to unsigned would make it huge.
  const uint64_t clocks =
      meter == nullptr ? 0 : static_cast<uint64_t>(std::max(0, click.ClocksPerClick(meter->notated_32_per_quarter)));
  const uint64_t step = grid.TickOfClock(clocks);
  auto first =
      std::find_if(items.begin(), items.end(), [&](const BarsBeats& item) { return item.tick >= click.start(); });
  // The step serves only as this test: with 0 clocks the position below would never move and the
  // loop would not end.
  if (step == 0 || first == items.end()) {
    kit::CoutBuffer out;
    out << "WARNING: song " << songNumber << ": click " << click.EventId() << " from " << click.start() << " to "
        << click.end() << " (value " << click.int_value() << ") is not subdivided" << kit::endl;
    return;
  }
  const uint32_t end = click.end();
  // The first covered item is kept as it is, and numbering goes on from its beat: a click that
  // starts on beat 3 continues with 4.
  std::vector<BarsBeats> added{*first};
  std::string bar = first->bar_number();
  int32_t beat = first->beat + 1;
  auto cursor = std::next(first);
  uint64_t clicks = 1;
  // Each position is counted in clocks from the first item, so the rounding to whole ticks does
  // not add up from click to click.
  const auto clickTick = [&](uint64_t n) { return uint64_t{grid.TickAfterClocks(first->tick, n * clocks)}; };
  uint64_t t = clickTick(clicks);
  const auto seek = [&](uint64_t tick) {
    while (cursor != items.end() && cursor->tick < tick)
      ++cursor;
  };
  // The click is exactly one step long, so the first item alone stands for it and the old items up
  // to the end go.
  if (t == end) {
    seek(t);
  } else {
    while (t < end) {
      if (cursor != items.end() && cursor->tick <= t) {
        seek(t);
        if (cursor != items.end() && cursor->tick == t) {
          // An old item that falls exactly on the new tick and belongs to another bar hands over
          // its bar text, and numbering restarts at 1.
          if (cursor->bar_number() != bar) {
            bar = cursor->bar_number();
            beat = 1;
          }
          ++cursor;
        }
      }
      added.emplace_back(static_cast<uint32_t>(t), bar, beat);
      ++beat;
      t = clickTick(++clicks);
      if (t == end) {
        // Moves past the old items before the end so that they are erased; one that lies on the
        // end stays.
        seek(t);
        break;
      }
    }
  }
  // Erasing from a std::list leaves the cursor valid, so it still marks where the new items
  // belong.
  items.erase(first, cursor);
  items.insert(cursor, added.begin(), added.end());
  // When the click ends inside a bar, the beats left up to the next downbeat are renumbered.
  // Eighths over the first two beats give 1 to 4, so the old beats 3 and 4 become 5 and 6.
  int32_t next = added.back().beat + 1;
  for (auto it = cursor; it != items.end() && it->beat != 1; ++it)
    it->beat = next++;
}

std::vector<int> Timeline::GetAllowedClickValuesAtTickIndex(uint32_t tick) const {
  // The first entry's tick is tested because InForceIndex answers 0 even for a tick before it.
  if (!m_clickValues.empty() && m_clickValues.front().tick <= tick) {
    return m_clickValues[m_clickValues.InForceIndex(tick)].Values();
  }
  if (m_meters.empty())
    return {};
  const Meter& meter = m_meters[m_meters.InForceIndex(tick)];
  std::set<int> values;
  const int bar = meter.bar_length_32nds();
  for (int candidate : {2, 3, 4, 6, 8, 12, 16, 24, 32}) {
    if (bar > 0 && bar % candidate == 0)
      values.insert(candidate);
  }
  // The meter's own click is allowed even if it does not divide the bar: a 7/8 bar has 28 notated
  // 32nds, and a 36-clock click adds 12. The set keeps the result ascending and free of repeats.
  const int own = meter.notated_32_per_click();
  if (own >= 1 && own <= 32)
    values.insert(own);
  return {values.begin(), values.end()};
}

std::string Timeline::FindUnplayableReason(unsigned ticksPerQuarter) const {
  // A quarter note has 24 MIDI clocks, so with fewer ticks a clock would be shorter than one tick.
  if (ticksPerQuarter < 24)
    return kit::format("%u ticks per quarter note (at least 24 needed)", ticksPerQuarter);
  if (m_tempos.empty())
    return "no tempo";
  if (m_meters.empty())
    return "no meter";
  if (m_keys.empty())
    return "no key";
  if (m_barsBeats.empty())
    return "no bars and beats";
  for (const auto& tempo : m_tempos) {
    if (tempo.us_per_quarter == 0)
      return kit::format("a zero tempo at tick %u", tempo.tick);
  }
  for (const auto& meter : m_meters) {
    if (meter.clocks_per_click == 0)
      return kit::format("a meter without clocks per click at tick %u", meter.tick);
    if (meter.notated_32_per_quarter == 0) {
      return kit::format("a meter without notated 32nd notes at tick %u", meter.tick);
    }
    if (meter.numerator == 0 || meter.denominator == 0)
      return kit::format("an empty meter at tick %u", meter.tick);
    // The player clicks every notated_32_per_click() 32nd notes and divides by it.
    if (meter.notated_32_per_click() <= 0) {
      // Whole-number division can give 0 though both fields are above 0: 2 clocks × 8 / 24.
      return kit::format(
          "a meter of %u clocks per click and %u notated 32nd notes per quarter note at tick %u "
          "(no notated 32nd notes per click)",
          unsigned{meter.clocks_per_click}, unsigned{meter.notated_32_per_quarter}, meter.tick);
    }
  }
  if (!m_tempos.IsOrdered())
    return "tempos out of tick order";
  if (!m_meters.IsOrdered())
    return "meters out of tick order";
  if (!m_keys.IsOrdered())
    return "keys out of tick order";
  if (!m_barsBeats.IsOrdered())
    return "bars and beats out of tick order";
  if (!m_pageNums.IsOrdered())
    return "page numbers out of tick order";
  if (!m_clickValues.IsOrdered())
    return "click values out of tick order";
  return {};
}

std::string Timeline::FindUnplayableReason(unsigned ticksPerQuarter,
                                           const CL::ChangeLogSequence<CL::Click>& clicks) const {
  // This must come first: the code below indexes the meters and divides by their 32nds per click,
  // which this check has shown to be present and above 0.
  std::string reason = FindUnplayableReason(ticksPerQuarter);
  if (!reason.empty())
    return reason;
  for (const auto& click : clicks) {
    // A click is in force from its start up to its end; an empty one never is.
    if (click.end() <= click.start())
      continue;
    // The meter in force at the start may have begun earlier, so it is checked whatever its tick;
    // later ones count only if they begin before the click ends.
    const size_t first = m_meters.InForceIndex(click.start());
    for (size_t i = first; i < m_meters.size(); ++i) {
      const Meter& meter = m_meters[i];
      if (i > first && meter.tick >= click.end())
        break;
      // The player reckons a click's clocks both ways: from the meter's notated 32nds
      // per quarter note, and from its notated 32nds per click.
      const int perQuarter = click.ClocksPerClick(meter.notated_32_per_quarter);
      // Can reach 0 for a short click in a coarse meter: value 1 with 32 notated 32nds per click
      // gives 24 / 32.
      const int64_t perClick = int64_t{click.int_value()} * 24 / meter.notated_32_per_click();
      if (perQuarter <= 0 || perClick <= 0) {
        return kit::format(
            "a click every %d notated 32nd notes at tick %u gives no MIDI clocks per click in the "
            "meter at tick %u",
            click.int_value(), click.start(), meter.tick);
      }
    }
  }
  return {};
}

void Timeline::WriteStringDetailed(std::ostream& out, int indent) const {
  for (int i = 0; i < indent; ++i)
    out << '\t';
  out << "Timeline(lastTick=" << m_lastTick << ", audio=" << m_audioStart << ".." << m_audioEnd << ")" << std::endl;
  m_tempos.WriteStringDetailed(out, indent + 1);
  m_meters.WriteStringDetailed(out, indent + 1);
  m_keys.WriteStringDetailed(out, indent + 1);
  m_barsBeats.WriteStringDetailed(out, indent + 1);
  m_pageNums.WriteStringDetailed(out, indent + 1);
  m_clickValues.WriteStringDetailed(out, indent + 1);
}

std::list<unsigned> CreateBeatTicks(const TimelineSequence<BarsBeats>& barsBeats,
                                    const CL::ChangeLogSequence<CL::Click>& clicks,
                                    const TimelineSequence<Meter>& meters, uint32_t lastTickIndex,
                                    unsigned ticksPerQuarter) {
  std::list<unsigned> ticks;
  const ClockGrid grid(ticksPerQuarter);
  // Without at least one tick per clock the inner loop below might not advance, and the lookups
  // need a meter and a first beat to index.
  if (grid.TicksPerClock() == 0 || meters.empty() || barsBeats.empty())
    return ticks;

  // The click grid starts again wherever what sets its step may change.
  std::vector<uint32_t> anchors;
  for (const auto& item : barsBeats) {
    // The first item counts even if it is not a downbeat, so a song that begins mid-bar has clicks
    // from its start.
    if (item.IsDownbeat() || &item == &barsBeats.front())
      anchors.push_back(item.tick);
  }
  for (const auto& click : clicks) {
    anchors.push_back(click.start());
    anchors.push_back(click.end());
  }
  for (const auto& meter : meters)
    anchors.push_back(meter.tick);
  // Sorted order lets each anchor's stretch end at the next anchor, and std::unique needs equal
  // ticks side by side.
  std::sort(anchors.begin(), anchors.end());
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
  const uint32_t first = barsBeats.front().tick;

  // Clocks per click.
  auto stepAt = [&](uint32_t tick) -> uint64_t {
    const Meter& meter = meters[meters.InForceIndex(tick)];
    if (!clicks.empty()) {
      const auto& click = clicks[clicks.InForceIndex(tick)];
      // Both ends are tested because the lookup can return a click that starts later or has
      // already ended.
      if (click.start() <= tick && tick < click.end()) {
        const int perClick = click.ClocksPerClick(meter.notated_32_per_quarter);
        if (perClick > 0)
          return static_cast<uint64_t>(perClick);
      }
    }
    // At least one clock, so that a meter with 0 clocks per click still moves the loop on.
    return static_cast<uint64_t>(std::max<int>(meter.clocks_per_click, 1));
  };

  for (size_t i = 0; i < anchors.size(); ++i) {
    const uint32_t from = anchors[i];
    if (from < first || from > lastTickIndex)
      continue;
    // The end is exclusive, so one is added to keep the last tick itself; 64 bits stop that
    // addition from wrapping.
    const uint64_t to = i + 1 < anchors.size() ? std::min<uint64_t>(anchors[i + 1], uint64_t{lastTickIndex} + 1)
                                               : uint64_t{lastTickIndex} + 1;
    const uint64_t step = stepAt(from);
    // A click cut short by the next anchor is simply dropped: in 7/8 with 36 clocks at 480 ticks a
    // quarter, a bar clicks at 0, 720 and 1440, and the next starts afresh at 1680.
    for (uint64_t n = 0, tick = from; tick < to; tick = grid.TickAfterClocks(from, ++n * step))
      ticks.push_back(static_cast<unsigned>(tick));
  }
  return ticks;
}

}  // namespace TL
