/*
 * Sends stream buffers through the sequencer port that belongs to this stream.
 */
#include "platform/mme/alsa/alsa_midi_stream_out.h"

#include "platform/mme/alsa/alsa_midi_backend.h"
#include "platform/mme/alsa/alsa_sequencer.h"

namespace qarn::mme {

AlsaMidiStreamOut::AlsaMidiStreamOut(AlsaMidiBackend& backend, unsigned device, int port, CallbackThread& callbacks,
                                     DoneCallback done)
    : MidiStreamOut(device, callbacks, std::move(done)), m_backend(backend), m_port(port) {}

// Closed here because the base destructor can no longer reach this class's overrides.
AlsaMidiStreamOut::~AlsaMidiStreamOut() { CloseAndWait_(); }

Result AlsaMidiStreamOut::Send_(const StreamHeader& header) { return m_backend.m_sequencer->Send(m_port, header); }

void AlsaMidiStreamOut::Release_() {
  // The port goes first, so the device is not open to others while the old port exists.
  m_backend.m_sequencer->DeleteOutputPort(m_port);
  m_backend.Released_(DeviceIndex());
}

}  // namespace qarn::mme
