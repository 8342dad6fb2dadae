#pragma once
// The thread that keeps the MIDI output's ring filled ahead of the clock: whenever
// playback is active and the next fill buffer is free, it resets it and asks the
// output's fill callback for the next MIDI clock. It parks (MidiThreadManager) while
// playback is inactive.
//
// Runs at the highest priority the system grants, named "midi_queue_run". An
// exception from the fill ends the thread after it is logged; the thread then counts
// as parked, so a disarm never waits for it.

#include <atomic>
#include <thread>

class MidiOutput;
struct MidiThreadManager;

class MidiQueueThread {
 public:
  // Starts the thread at once.
  MidiQueueThread(MidiOutput& output, MidiThreadManager& manager);
  // Joins.
  ~MidiQueueThread();
  MidiQueueThread(const MidiQueueThread&) = delete;
  MidiQueueThread& operator=(const MidiQueueThread&) = delete;

  bool ShouldRun() const { return !m_exit.load(); }
  // Asks the thread to end; it ends at its next check, or at once when parked.
  void Exit();
  // Exit, then frees every ring buffer (so a wait for a free buffer ends), wakes a
  // parked thread and joins. Returns at once when already joined.
  void Join();
  bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  void Entry_();
  void Run();

  MidiOutput& m_output;
  MidiThreadManager& m_manager;
  std::atomic<bool> m_exit{false};
  std::atomic<bool> m_joined{false};
  std::thread m_thread;
};
