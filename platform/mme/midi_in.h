#pragma once
// An open MIDI input. It opens stopped: messages reach the data callback only
// between Start and Stop (or Reset); messages arriving meanwhile are dropped.
//
// Threads: the data callback runs on the backend's input callback thread, one
// message at a time in arrival order, with no lock of this input held, so it may
// call back into the input.
//
// Closing: Close stops delivery without waiting: no callback starts after it
// returns, but one already running may still be finishing. It is therefore safe
// under locks that the callback itself takes (a learned MIDI command may be taking
// the player's locks). Destroying the input closes it and then waits for a running
// callback, unless the destructor runs inside that callback; so close under your
// locks, and destroy outside them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/mme/callback_thread.h"

namespace qarn::mme {

class MidiIn {
 public:
  using DataCallback = std::function<void(const InputMessage& message)>;

  virtual ~MidiIn();
  MidiIn(const MidiIn&) = delete;
  MidiIn& operator=(const MidiIn&) = delete;

  Result Start();
  // Stops delivery; messages not yet delivered are dropped.
  Result Stop();
  // As Stop (this layer holds no input buffers to hand back).
  Result Reset();
  // See the class comment. A second Close returns kInvalidHandle.
  Result Close();

  unsigned DeviceIndex() const { return m_device; }

 protected:
  MidiIn(unsigned device, CallbackThread& callbacks, DataCallback callback);

  // A message from the device, from any thread; delivered when started.
  void Receive_(const InputMessage& message);
  // Releases the device; called once, by Close.
  virtual void Release_() {}
  // For derived destructors: Close, then wait for a running callback.
  void CloseAndWait_();

 private:
  class Shared;

  const unsigned m_device;
  CallbackThread& m_callbacks;
  std::shared_ptr<Shared> m_shared;
  std::mutex m_mutex;  // guards m_closed; never held while the callback runs
  bool m_closed = false;
};

}  // namespace qarn::mme
