#pragma once
// An input of the virtual backend: delivers what tests inject.

#include "platform/mme/midi_in.h"

namespace qarn::mme {

class VirtualMidiBackend;

class VirtualMidiIn : public MidiIn {
 public:
  VirtualMidiIn(VirtualMidiBackend& backend, unsigned device, CallbackThread& callbacks, DataCallback callback);
  ~VirtualMidiIn() override;

  void Receive(const InputMessage& message) { Receive_(message); }

 protected:
  void Release_() override;

 private:
  VirtualMidiBackend& m_backend;
};

}  // namespace qarn::mme
