#pragma once
// The thread that keeps the MIDI output's ring filled ahead of the clock: whenever
// playback is active and the next fill buffer is free, it resets it and asks the
// output's fill callback for the next MIDI clock. It parks (MidiThreadManager) while
// playback is inactive.
//
// Runs at the highest priority the system grants, named "midi_queue_run". A fill that
// throws does not end the thread: its buffer goes out at its clock as all-notes-off on
// every port (or, for the following failures of a run, empty), the error is logged and
// reported to the user interface (UnrecoverablePlaybackError) once per run of
// failures, and the thread goes on with the next buffer. Anything else that escapes
// ends the thread after it is logged; the thread then counts as parked, so a disarm
// never waits for it.

#include <atomic>
#include <thread>

class MidiBuffer;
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
  // Asks the thread to end; it ends at its next check, or at once when parked. A
  // disarm waiting for it to park returns.
  void Exit();
  // Exit, then frees every ring buffer (so a wait for a free buffer ends), wakes a
  // parked thread and joins. Returns at once when already joined.
  void Join();
  bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  void Entry_();
  void Run();
  // Inside the catch of a failed fill: hands the buffer over as a silent clock.
  void FillFailed_(MidiBuffer& buffer, bool firstOfRun);

  MidiOutput& m_output;
  MidiThreadManager& m_manager;
  std::atomic<bool> m_exit{false};
  std::atomic<bool> m_joined{false};
  std::thread m_thread;
};
