#pragma once
// An input of the sequencer backend: one port of ours, connected from the device.

#include "platform/mme/midi_in.h"

namespace qarn::mme {

class AlsaMidiBackend;

class AlsaMidiIn : public MidiIn {
 public:
  AlsaMidiIn(AlsaMidiBackend& backend, unsigned device, int port, CallbackThread& callbacks, DataCallback callback);
  ~AlsaMidiIn() override;

  void Receive(const InputMessage& message) { Receive_(message); }

 protected:
  void Release_() override;

 private:
  AlsaMidiBackend& m_backend;
  const int m_port;
};

}  // namespace qarn::mme
