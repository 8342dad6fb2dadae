#pragma once
// One-shot timers, the service the MIDI clock is paced by. The clock takes a Timer
// by reference so tests can hand it a ManualTimer and drive time themselves.

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/mme/mme_types.h"

namespace qarn::mme {

// Identifies one request; 0 is never a valid id and is what a refused request returns.
using TimerId = std::uint64_t;

class Timer {
 public:
  using Callback = std::function<void()>;

  virtual ~Timer() = default;

  // Calls `callback` once, on the timer's own thread, at the absolute monotonic time
  // `deadline` (MonotonicNow's clock) or as soon after as possible; a deadline in the
  // past fires at once. Returns the request's id, or 0 when the timer cannot take
  // another request. Callable from any thread, also from a timer callback.
  virtual TimerId SetOneShotAt(std::chrono::nanoseconds deadline, Callback callback) = 0;

  // Cancels a request and waits for it: when Cancel returns, the callback is neither
  // running nor will it run. Returns true when the request was still pending (it will
  // never run), false when it had already run, was running or is unknown.
  // Called from inside a callback it never waits: cancelling the running request
  // itself returns false at once. The caller must not hold a lock that the callback
  // takes, since Cancel may wait for the callback to finish.
  virtual bool Cancel(TimerId id) = 0;

  // Requests and releases a timer resolution of `milliseconds`, in pairs. Timers
  // here are always precise below a millisecond, so these only check the range
  // (1 to 1000 ms; outside it kTimerNoCanDo) and record the request.
  virtual Result BeginPeriod(unsigned milliseconds) = 0;
  virtual Result EndPeriod(unsigned milliseconds) = 0;

  // The timer's clock: monotonic nanoseconds.
  virtual std::chrono::nanoseconds Now() const = 0;

  // The smallest step the timer's clock can tell apart.
  virtual std::chrono::nanoseconds Resolution() const = 0;

  // A one-shot `delay` from now (a negative delay fires at once).
  TimerId SetOneShot(std::chrono::nanoseconds delay, Callback callback) {
    return SetOneShotAt(Now() + delay, std::move(callback));
  }
};

}  // namespace qarn::mme
