#pragma once
// The timeline's indexed copy of one song's bars and beats (with the click edits
// applied): the entries in tick order, one record per bar in song order, and the bar
// texts. Built once, never changed; the edit model replaces it whole. GUI thread.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/sequence.h"
#include "core/timeline_items.h"

namespace qarn::qt {

// Of the items in tick order (tickOf gives an item's tick) that `take` accepts, the
// tick of the one nearest t; a tie goes to the earlier. None when none is accepted.
// The walk either side of t stops at the first accepted item.
template <typename Items, typename TickOf, typename Take>
std::optional<uint32_t> NearestTickWhere(const Items& items, uint32_t t, TickOf tickOf, Take take) {
  const auto after = std::lower_bound(items.begin(), items.end(), t,
                                      [&](const auto& item, uint32_t tick) { return tickOf(item) < tick; });
  const auto next = std::find_if(after, items.end(), take);
  const auto previous = std::find_if(std::make_reverse_iterator(after), items.rend(), take);
  if (next == items.end() && previous == items.rend()) {
    return std::nullopt;
  }
  if (next == items.end()) {
    return tickOf(*previous);
  }
  if (previous == items.rend()) {
    return tickOf(*next);
  }
  return tickOf(*next) - t < t - tickOf(*previous) ? tickOf(*next) : tickOf(*previous);
}

struct BarRecord {
  uint32_t tick = 0;
  std::string label = "Unk";
  // The bar's ordinal in song order; a leading "Unk" record counts as bar 0.
  uint32_t index = 0;
  std::vector<std::string> beatLabels;
  // Beside beatLabels: a bar has a handful of beats, so no map per bar.
  std::vector<uint32_t> beatTicks;

  size_t beatCount() const { return beatLabels.size(); }
  const std::string& beatLabel(size_t j) const { return beatLabels.at(j); }
  uint32_t beatTickAt(size_t j) const { return beatTicks.at(j); }
  // Throws std::out_of_range for a label the bar does not hold.
  uint32_t beatTick(const std::string& label) const;
};

class BarsBeatsEventSequence {
 public:
  // Throws std::runtime_error "barBeat with duplicate tick index." when two
  // consecutive bars share a tick.
  explicit BarsBeatsEventSequence(const TL::TimelineSequence<TL::BarsBeats>& entries);

  size_t barCount() const { return m_bars.size(); }
  const BarRecord& bar(size_t i) const { return m_bars.at(i); }
  const std::vector<BarRecord>& bars() const { return m_bars; }
  const std::vector<TL::BarsBeats>& entries() const { return m_entries; }
  // The tick of a bar text; false when the song has no such bar.
  bool barTick(const std::string& label, uint32_t& tick) const;

  // The bar or beat tick nearest to t; a tie goes to the earlier tick, an empty
  // sequence gives 0.
  uint32_t nearestTick(uint32_t t) const;
  // The same over the bars alone; with no bar at all, over the beats.
  uint32_t nearestBarTick(uint32_t t) const;

 private:
  std::vector<TL::BarsBeats> m_entries;
  std::vector<BarRecord> m_bars;
  std::map<std::string, uint32_t> m_barTicks;
};

}  // namespace qarn::qt
