/*
 * Carries messages from a MIDI device to the data callback on another thread. Receive_ asks the
 * gate and posts an item; on the callback thread Deliver asks the gate again before it calls back.
 * Start, Stop and Close act by switching that gate, which each posted item keeps alive through its
 * shared pointer.
 */
#include "platform/mme/midi_in.h"

#include "platform/mme/callback_gate.h"

namespace qarn::mme {

class MidiIn::Shared : public CallbackThread::Target {
 public:
  explicit Shared(DataCallback callback) : m_callback(std::move(callback)) { gate.SetEnabled(false); }

  void Deliver(const CallbackThread::Item& item) override {
    gate.Run(item.epoch, [&] {
      if (m_callback) {
        m_callback(item.message);
      }
    });
  }

  CallbackGate gate;

 private:
  const DataCallback m_callback;
};

MidiIn::MidiIn(unsigned device, CallbackThread& callbacks, DataCallback callback)
    : m_device(device), m_callbacks(callbacks), m_shared(std::make_shared<Shared>(std::move(callback))) {}

// Cannot reach a derived Release_, since that part of the object is already destroyed; derived
// destructors call CloseAndWait_ first.
MidiIn::~MidiIn() { m_shared->gate.CloseAndWait(); }

Result MidiIn::Start() {
  std::scoped_lock lock(m_mutex);
  if (m_closed) {
    return kInvalidHandle;
  }
  m_shared->gate.SetEnabled(true);
  return kNoError;
}

Result MidiIn::Stop() {
  std::scoped_lock lock(m_mutex);
  if (m_closed) {
    return kInvalidHandle;
  }
  m_shared->gate.SetEnabled(false);
  return kNoError;
}

Result MidiIn::Reset() { return Stop(); }

Result MidiIn::Close() {
  std::scoped_lock lock(m_mutex);
  if (m_closed) {
    return kInvalidHandle;
  }
  m_closed = true;
  m_shared->gate.Close();
  // Runs with m_mutex held, so an override must not call Start, Stop or Close.
  Release_();
  return kNoError;
}

void MidiIn::CloseAndWait_() {
  Close();
  m_shared->gate.CloseAndWait();
}

void MidiIn::Receive_(const InputMessage& message) {
  CallbackThread::Item item;
  if (!m_shared->gate.AcceptingEpoch(item.epoch)) {
    return;  // stopped or closed: the message is dropped, as a stopped device would
  }
  item.target = m_shared;
  item.message = message;
  m_callbacks.Post(std::move(item));
}

}  // namespace qarn::mme
