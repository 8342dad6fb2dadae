/*
 * Ties a MIDI input to its sequencer port and gives both back on release.
 */
#include "platform/mme/alsa/alsa_midi_in.h"

#include "platform/mme/alsa/alsa_midi_backend.h"
#include "platform/mme/alsa/alsa_sequencer.h"

namespace qarn::mme {

AlsaMidiIn::AlsaMidiIn(AlsaMidiBackend& backend, unsigned device, int port, CallbackThread& callbacks,
                       DataCallback callback)
    : MidiIn(device, callbacks, std::move(callback)), m_backend(backend), m_port(port) {}

AlsaMidiIn::~AlsaMidiIn() { CloseAndWait_(); }

void AlsaMidiIn::Release_() {
  // Unregistered before the port is deleted: a new input could get the freed number, and this
  // would erase its entry.
  m_backend.Released_(this, m_port);
  m_backend.m_sequencer->DeleteInputPort(m_port);
}

}  // namespace qarn::mme
