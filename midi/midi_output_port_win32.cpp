/*
 * Passes a buffer to a bound callback instead of a device of its own, so sends report NotBound
 * until one is set; the device capabilities are read once, at construction, and only serve the
 * display name.
 */
#include "midi/midi_output_port_win32.h"

#include "midi/midi_buffer_win32.h"
#include "midi/midi_devices.h"

MidiOutputPortWin32::MidiOutputPortWin32(unsigned char deviceIndex, qarn::mme::MidiBackend& backend)
    : MidiOutputPort(deviceIndex) {
  m_capsValid = backend.GetOutputDeviceCaps(deviceIndex, m_caps) == qarn::mme::kNoError;
}

std::string MidiOutputPortWin32::GetDisplayName() {
  return m_capsValid ? GetProductName(m_caps) : std::string("Not a valid output device.");
}

MidiOutputPorts::PortSend MidiOutputPortWin32::SendMidiBuffer(MidiBuffer& buffer) {
  using PortSend = MidiOutputPorts::PortSend;
  if (!m_hasCallback)
    return PortSend::NotBound;
  auto* platformBuffer = dynamic_cast<MidiBufferWin32*>(&buffer);
  if (platformBuffer == nullptr)
    return PortSend::NotBound;
  return m_callback(platformBuffer, GetPortIndex()) ? PortSend::Sent : PortSend::Failed;
}

void MidiOutputPortWin32::SetMidiOutputCallback(OutputCallback callback) {
  // Tested before the move, which leaves the source callback in an unspecified state.
  m_hasCallback = static_cast<bool>(callback);
  m_callback = std::move(callback);
}
