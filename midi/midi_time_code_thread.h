#pragma once
// The sender of MIDI time code: the quarter-frame scheduling that every sender
// shares, over output, timer and clock operations that a concrete sender supplies.
// No concrete sender exists in this system (time code is configured, never sent);
// the scheduling is here so that one can be added without touching the controller.
//
// Scheduling: SetMidiTimeCodeInterval(a, b, c) says "the show moves from a to b
// seconds over c seconds". The sender catches up on pieces it still owed, jumps
// with a full-frame message when the show is not where the sent code is, then sends
// one piece at once and paces the rest evenly over c through the timer, which calls
// QuarterFrameMessageTimerCallback.
//
// Threads: the public operations and the timer callback may come from any thread;
// the codes, flags and piece number are guarded by a recursive mutex (the send
// operations of a concrete sender may call back in). Stop must have been called
// (the thread joined) before the object is destroyed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/frame_rate.h"
#include "midi/midi_time_code.h"
#include "midi/mtc_messages.h"

class MidiTimeCodeThread {
 public:
  MidiTimeCodeThread() = default;
  virtual ~MidiTimeCodeThread();
  MidiTimeCodeThread(const MidiTimeCodeThread&) = delete;
  MidiTimeCodeThread& operator=(const MidiTimeCodeThread&) = delete;

  // May throw QarnMidiError for a port the sender cannot use.
  virtual void SetOutputPortIndex(uint32_t index) = 0;

  // Stops future pieces and resets every code to 0 seconds at the rate.
  void SetFrameRate(FrameRate rate);
  FrameRate GetFrameRate() const;
  // Sends the full-frame message of that time.
  void SendMidiTimeCodeWithSeconds(double seconds);
  void SetMidiTimeCodeInterval(double startSeconds, double endSeconds, double durationSeconds);

 protected:
  virtual void CancelTimer() = 0;
  virtual void SendQuarterFrameMessages(const std::vector<QuarterFrameMessage>& messages) = 0;
  virtual void SendFullFrameMessage(const FullFrameMessage& message) = 0;
  // The thread body; runs from Start until it returns (it should return once
  // IsRunning is false after a wake).
  virtual void Run() = 0;
  virtual double GetCurrentTimeSeconds() = 0;

  void Start();
  void Stop();
  void SendMidiTimeCode(const MidiTimeCode& code);
  // Asks the thread to pace future pieces `intervalSeconds` apart.
  void SendFutureQuarterFrameMessages(double intervalSeconds);
  void CancelFutureQuarterFrameMessages();
  // Called by the concrete timer for each paced piece.
  void QuarterFrameMessageTimerCallback();

  // For the thread body: wait on WakeCondition under WakeMutex for these to change.
  // They take no other lock, so a predicate may read them under WakeMutex while a
  // caller holding the state mutex wakes the thread.
  bool IsRunning() const;
  bool IsSendingFutureMessages() const;
  double GetFutureEndTime() const;
  double GetFutureInterval() const;
  std::mutex& WakeMutex() { return m_wakeMutex; }
  std::condition_variable& WakeCondition() { return m_wake; }

 private:
  QuarterFrameMessage GetNextQuarterFrameMessage();
  void IncrementQuarterFrameMessageIndex();
  void Wake_();

  mutable std::recursive_mutex m_mutex;
  FrameRate m_frameRate = kDefaultFrameRate;
  MidiTimeCode m_nextCode;      // the code pieces are taken from
  MidiTimeCode m_sentPosition;  // how far the receiver has been told, in quarter frames
  MidiTimeCode m_target;        // where the receiver should be at the end of the interval
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_sendingFuture{false};
  uint8_t m_pieceIndex = 0;
  std::atomic<double> m_futureEndTime{0.0};
  std::atomic<double> m_futureInterval{0.0};
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  std::thread m_thread;
};
