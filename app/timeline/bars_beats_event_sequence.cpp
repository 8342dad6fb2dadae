/*
 * Groups a song's beats into bars, opening a new bar at each beat 1, and answers tick lookups by
 * bar label or by nearness. The constructor builds the bars and the label map in one pass; the
 * nearest searches run on the copied entries instead, so they also cover beats before the first
 * downbeat.
 */
#include "app/timeline/bars_beats_event_sequence.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace qarn::qt {

namespace {
uint32_t TickOf(const TL::BarsBeats& e) { return e.tick; }
}  // namespace

BarsBeatsEventSequence::BarsBeatsEventSequence(const TL::TimelineSequence<TL::BarsBeats>& entries)
    : m_entries(entries.elements()) {
  // One more than the downbeats, for the default bar: 2 leading beats and 16 downbeats fill 17
  // records.
  m_bars.reserve(1 + static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                       [](const TL::BarsBeats& e) { return e.beat == 1; })));
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  uint32_t current = kNone;
  for (const TL::BarsBeats& entry : m_entries) {
    if (entry.beat == 1) {
      // Compares with the previous downbeat only; kNone stands for no downbeat yet.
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
      // A repeated label keeps its last tick. This has to come before the record is moved away
      // below.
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

// On false, tick is left untouched.
bool BarsBeatsEventSequence::barTick(const std::string& label, uint32_t& tick) const {
  auto it = m_barTicks.find(label);
  if (it == m_barTicks.end()) {
    return false;
  }
  tick = it->second;
  return true;
}

uint32_t BarsBeatsEventSequence::nearestTick(uint32_t t) const {
  // Gives 0 when the search finds no entry.
  return NearestTickWhere(m_entries, t, TickOf, [](const TL::BarsBeats&) { return true; }).value_or(0);
}

uint32_t BarsBeatsEventSequence::nearestBarTick(uint32_t t) const {
  // A bar holds a handful of beats, so the walk to the downbeat either side is short.
  const auto bar = NearestTickWhere(m_entries, t, TickOf, [](const TL::BarsBeats& e) { return e.beat == 1; });
  // Without a downbeat to find, the nearest beat of any kind is used.
  return bar ? *bar : nearestTick(t);
}

}  // namespace qarn::qt
