#pragma once
// The chase states of a song's tracks at the song's start and at every bars-and-beats
// entry, so that a seek replays at most one entry's worth of events per track.
//
// Stored compactly: per track and entry only the events that rebuild the state (a
// state unchanged since the previous entry shares its events), in one flat vector per
// track. A large show would otherwise hold hundreds of megabytes of map nodes.
// Every track has a state at every entry, also after its last event, and each
// rebuilt state carries the track's note range.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/voice_track.h"
#include "midi/persistent_midi.h"

class ChaseSnapshots {
 public:
  struct TrackSource {
    const std::vector<qarn_midi::VoiceEvent>* events;  // in time order
    PersistentMIDI empty;                              // the track's state before any event, with its range
  };

  ChaseSnapshots() = default;
  // `keys` are the entry ticks in increasing order, the first being 0.
  ChaseSnapshots(std::vector<uint32_t> keys, const std::vector<TrackSource>& tracks);

  // The index of the greatest key not above the tick.
  size_t IndexAtOrBefore(uint32_t tick) const;
  uint32_t Key(size_t keyIndex) const { return m_keys[keyIndex]; }
  // The state of the track at the key: its empty state plus the stored events.
  PersistentMIDI StateAt(size_t keyIndex, size_t trackIndex, const PersistentMIDI& empty) const;

  // Bytes held by the snapshot storage (for the benchmark's figures).
  size_t StorageBytes() const;

 private:
  struct Slice {
    uint32_t offset;
    uint32_t count;
  };
  struct TrackStates {
    std::vector<Slice> slices;  // one per key
    std::vector<qarn_midi::VoiceEvent> events;
  };

  std::vector<uint32_t> m_keys{0};
  std::vector<TrackStates> m_tracks;
};
