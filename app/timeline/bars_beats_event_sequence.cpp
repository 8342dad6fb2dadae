#include "app/timeline/bars_beats_event_sequence.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace qarn::qt {

BarsBeatsEventSequence::BarsBeatsEventSequence(const TL::TimelineSequence<TL::BarsBeats>& entries)
    : m_entries(entries.elements()) {
  m_bars.reserve(1 + static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                       [](const TL::BarsBeats& e) { return e.beat == 1; })));
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  uint32_t current = kNone;
  for (const TL::BarsBeats& entry : m_entries) {
    if (entry.beat == 1) {
      if (entry.tick == current) {
        throw std::runtime_error("barBeat with duplicate tick index.");
      }
      current = entry.tick;
      BarRecord record;
      record.tick = entry.tick;
      record.label = entry.bar_number();
      record.index = static_cast<uint32_t>(m_bars.size());
      record.beatLabels.emplace_back("1");
      record.beatTicks.push_back(entry.tick);
      m_barTicks[record.label] = entry.tick;
      m_bars.push_back(std::move(record));
      continue;
    }
    // Beats before the first downbeat belong to a default bar that stands first.
    if (m_bars.empty()) {
      m_bars.emplace_back();
    }
    BarRecord& record = m_bars.back();
    record.beatLabels.push_back(std::to_string(entry.beat));
    record.beatTicks.push_back(entry.tick);
  }
}

uint32_t BarRecord::beatTick(const std::string& label) const {
  // The last of equal labels, as the map this replaced kept it.
  for (size_t j = beatLabels.size(); j-- > 0;) {
    if (beatLabels[j] == label) {
      return beatTicks[j];
    }
  }
  throw std::out_of_range("No beat " + label + " in this bar.");
}

bool BarsBeatsEventSequence::barTick(const std::string& label, uint32_t& tick) const {
  auto it = m_barTicks.find(label);
  if (it == m_barTicks.end()) {
    return false;
  }
  tick = it->second;
  return true;
}

uint32_t BarsBeatsEventSequence::nearestTick(uint32_t t) const {
  if (m_entries.empty()) {
    return 0;
  }
  auto after = std::lower_bound(m_entries.begin(), m_entries.end(), t,
                                [](const TL::BarsBeats& e, uint32_t tick) { return e.tick < tick; });
  if (after == m_entries.begin()) {
    return m_entries.front().tick;
  }
  if (after == m_entries.end()) {
    return m_entries.back().tick;
  }
  const uint32_t afterTick = after->tick;
  const uint32_t beforeTick = std::prev(after)->tick;
  return afterTick - t < t - beforeTick ? afterTick : beforeTick;
}

uint32_t BarsBeatsEventSequence::nearestBarTick(uint32_t t) const {
  const auto isBar = [](const TL::BarsBeats& e) { return e.beat == 1; };
  auto after = std::lower_bound(m_entries.begin(), m_entries.end(), t,
                                [](const TL::BarsBeats& e, uint32_t tick) { return e.tick < tick; });
  // A bar holds a handful of beats, so the walk to the downbeat either side is short.
  const auto next = std::find_if(after, m_entries.end(), isBar);
  const auto previous = std::find_if(std::make_reverse_iterator(after), m_entries.rend(), isBar);
  if (next == m_entries.end() && previous == m_entries.rend()) {
    return nearestTick(t);
  }
  if (next == m_entries.end()) {
    return previous->tick;
  }
  if (previous == m_entries.rend()) {
    return next->tick;
  }
  return next->tick - t < t - previous->tick ? next->tick : previous->tick;
}

}  // namespace qarn::qt
