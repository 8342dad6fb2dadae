#include "platform/mme/virtual/virtual_midi_stream_out.h"

#include "platform/mme/virtual/virtual_midi_backend.h"

namespace qarn::mme {

VirtualMidiStreamOut::VirtualMidiStreamOut(VirtualMidiBackend& backend, unsigned device, CallbackThread& callbacks,
                                           DoneCallback done)
    : MidiStreamOut(device, callbacks, std::move(done)), m_backend(backend) {}

VirtualMidiStreamOut::~VirtualMidiStreamOut() {
  // Out of the backend's list first, so releasing withheld "done"s never reaches a
  // stream being destroyed.
  m_backend.Destroyed_(this);
  CloseAndWait_();
}

Result VirtualMidiStreamOut::Send_(const StreamHeader& header) {
  if (m_backend.RefuseSends())
    return kError;
  m_backend.Record_(DeviceIndex(), Id(), header);
  return kNoError;
}

void VirtualMidiStreamOut::Release_() { m_backend.Released_(this); }

bool VirtualMidiStreamOut::WithholdDone_() const { return m_backend.WithholdDone(); }

}  // namespace qarn::mme
