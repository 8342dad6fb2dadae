#pragma once
// Delivers the downbeat callback late by the output delay, so the user interface
// shows the position that is being heard rather than the one just sent.
//
// Each tick is delivered at the time it was signalled plus the delay in force then:
// ticks closer together than the delay keep their spacing instead of queueing up one
// full delay after another. Ticks are delivered in order, on the object's own thread,
// with no lock held.
//
// Time comes from a Timer (a ManualTimer in tests): the thread keeps one request on
// it for the oldest pending tick and waits on a condition until that fires.
//
// Threads: SignalDelayedCallback is called by the MIDI clock step and neither
// allocates nor blocks beyond a short lock; at most kCapacity ticks wait (the oldest
// is dropped beyond that). The timer must outlive this object. An exception of the
// callback is logged and delivery goes on.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/mme/timer.h"

class DelayedGui {
 public:
  static constexpr std::size_t kCapacity = 64;

  DelayedGui(std::function<void(unsigned int)> callback, double secondsDelay, qarn::mme::Timer& timer);
  // Pending ticks are dropped; a callback in progress is waited for.
  ~DelayedGui();
  DelayedGui(const DelayedGui&) = delete;
  DelayedGui& operator=(const DelayedGui&) = delete;

  void SignalDelayedCallback(unsigned int tick);
  // Pops the oldest pending tick (due or not); false when none waits.
  bool GetNextTickIndex(unsigned int* tick);
  bool HasScheduledCallbacks();
  double GetSecondsDelay();
  // For ticks signalled from now on.
  void SetSecondsDelay(double seconds);
  // Drops the ticks not yet delivered.
  void Reset();
  // Waits until every tick due by the timer's time has been delivered (its callback
  // has returned). A driver that moves a manual timer faster than real time calls it
  // after moving time, as the display would have caught up in real time. False when
  // the timeout passed first.
  bool WaitUntilDueDelivered(std::chrono::milliseconds timeout);
  // Delivers every pending tick, in order: each when it is due while the patience
  // lasts, then the rest at once (a manual timer nobody moves, a late thread). Ends
  // early when Reset drops them. For the end of playback, never on the clock step.
  // False when the timeout passed first.
  bool DeliverAllPending(std::chrono::milliseconds patience, std::chrono::milliseconds timeout);

 private:
  struct Pending {
    unsigned int tick = 0;
    std::chrono::nanoseconds due{0};
  };

  void RunLoop();
  void OnTimer_(std::uint64_t request);
  void Push_(const Pending& pending);
  Pending Pop_();

  std::function<void(unsigned int)> m_callback;
  qarn::mme::Timer& m_timer;

  std::mutex m_mutex;  // guards everything below
  std::condition_variable m_waitCondition;
  bool m_run = true;
  bool m_wake = false;
  double m_secondsDelay;
  std::array<Pending, kCapacity> m_queue{};
  std::size_t m_head = 0;
  std::size_t m_count = 0;
  qarn::mme::TimerId m_timerId = 0;  // the request for m_timerDue, 0 when none
  std::chrono::nanoseconds m_timerDue{0};
  bool m_timerFired = false;
  std::uint64_t m_timerRequest = 0;
  bool m_delivering = false;  // a callback runs
  bool m_deliverAll = false;  // every pending tick is due now
  std::condition_variable m_deliveredCondition;

  std::thread m_thread;
};
