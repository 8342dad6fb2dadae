/*
 * Walks each track's events once, accumulating state, and stores at the keys the events that
 * rebuild it. IndexAtOrBefore turns a tick into a key index, and StateAt replays that key's slice
 * onto an empty state.
 */
#include "midi/chase_snapshots.h"

#include <algorithm>

ChaseSnapshots::ChaseSnapshots(std::vector<uint32_t> keys, const std::vector<TrackSource>& tracks)
    : m_keys(std::move(keys)) {
  if (m_keys.empty())
    m_keys.push_back(0);
  m_tracks.resize(tracks.size());
  std::vector<qarn_midi::VoiceEvent> scratch;
  for (size_t t = 0; t < tracks.size(); ++t) {
    const auto& events = *tracks[t].events;
    TrackStates& stored = m_tracks[t];
    stored.slices.reserve(m_keys.size());
    PersistentMIDI state = tracks[t].empty;
    size_t next = 0;
    Slice current{0, 0};
    for (const uint32_t key : m_keys) {
      const size_t before = next;
      // Strictly before the key: an event at tick 96 is not in the state of key 96, so replay from
      // a key must include events at the key itself.
      while (next < events.size() && events[next].GetTime() < key)
        state.AddEvent(events[next++]);
      if (next != before) {
        scratch.clear();
        state.AppendEvents(scratch);
        // The offset must be read before the insert, while the size still marks where this slice
        // will start.
        current = Slice{static_cast<uint32_t>(stored.events.size()), static_cast<uint32_t>(scratch.size())};
        stored.events.insert(stored.events.end(), scratch.begin(), scratch.end());
      }
      stored.slices.push_back(current);
    }
    stored.events.shrink_to_fit();
  }
}

size_t ChaseSnapshots::IndexAtOrBefore(uint32_t tick) const {
  const auto upper = std::upper_bound(m_keys.begin(), m_keys.end(), tick);
  // With keys 0, 96 and 192, tick 96 puts upper at index 2 and returns 1; tick 95 returns 0.
  return upper == m_keys.begin() ? 0 : static_cast<size_t>(upper - m_keys.begin()) - 1;
}

PersistentMIDI ChaseSnapshots::StateAt(size_t keyIndex, size_t trackIndex, const PersistentMIDI& empty) const {
  PersistentMIDI state = empty;
  const TrackStates& stored = m_tracks[trackIndex];
  const Slice slice = stored.slices[keyIndex];
  for (uint32_t i = 0; i < slice.count; ++i)
    state.AddEvent(stored.events[slice.offset + i]);
  return state;
}

size_t ChaseSnapshots::StorageBytes() const {
  size_t bytes = m_keys.capacity() * sizeof(uint32_t) + m_tracks.capacity() * sizeof(TrackStates);
  for (const auto& track : m_tracks) {
    bytes += track.slices.capacity() * sizeof(Slice) + track.events.capacity() * sizeof(qarn_midi::VoiceEvent);
  }
  return bytes;
}
