/*
 * Ties an input to its backend, which forgets it when Release_ runs.
 */
#include "platform/mme/virtual/virtual_midi_in.h"

#include "platform/mme/virtual/virtual_midi_backend.h"

namespace qarn::mme {

VirtualMidiIn::VirtualMidiIn(VirtualMidiBackend& backend, unsigned device, CallbackThread& callbacks,
                             DataCallback callback)
    : MidiIn(device, callbacks, std::move(callback)), m_backend(backend) {}

// Closed here, not in the base's destructor, while Release_ still dispatches to this class.
VirtualMidiIn::~VirtualMidiIn() { CloseAndWait_(); }

void VirtualMidiIn::Release_() { m_backend.Released_(this); }

}  // namespace qarn::mme
