#pragma once
// One logical output port. It carries no device: the stream device's send function
// is bound to it (MidiOutputPortsWin32::ConnectSynth) and receives the buffer with
// this port's index.

#include <functional>
#include <string>

#include "midi/midi_output_port.h"
#include "platform/mme/midi_backends.h"

class MidiBufferWin32;

class MidiOutputPortWin32 : public MidiOutputPort {
 public:
  // False when the device did not hand the buffer back in time.
  using OutputCallback = std::function<bool(MidiBufferWin32* buffer, unsigned char port)>;

  explicit MidiOutputPortWin32(unsigned char deviceIndex,
                               qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
  MidiOutputPortWin32(const MidiOutputPortWin32&) = default;
  MidiOutputPortWin32& operator=(const MidiOutputPortWin32&) = default;

  bool SetUniqueId(int) override { return true; }
  std::string GetDisplayName() override;
  int GetUniqueId() override { return 0; }

  // Without a callback nothing is sent; a buffer of another platform is not sent.
  MidiOutputPorts::PortSend SendMidiBuffer(MidiBuffer& buffer) override;
  // An empty callback unbinds the port.
  void SetMidiOutputCallback(OutputCallback callback);

 private:
  bool m_capsValid = false;
  qarn::mme::OutputDeviceCaps m_caps;
  bool m_hasCallback = false;
  OutputCallback m_callback;
};
