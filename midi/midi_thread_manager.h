#pragma once
// Where the MIDI output's queue thread parks while playback is inactive.
//
// One mutex guards every flag, so each wait has a predicate over state changed under
// the mutex it waits with: a wake or a park cannot slip between a check and a wait.
// Lock order: the output's lock, then this mutex, then a buffer's hand-over mutex.

#include <condition_variable>
#include <mutex>

struct MidiThreadManager {
  std::mutex mutex;
  // Notified when playback becomes active or the thread must exit.
  std::condition_variable wakeCondition;
  // Notified when the queue thread parks or ends.
  std::condition_variable parkCondition;
  // The queue thread fills nothing until woken: true while it waits (and before it
  // first runs), and once it has ended.
  bool queueParked = true;
  // Playback as the queue thread sees it.
  bool active = false;
  bool exit = false;
};
