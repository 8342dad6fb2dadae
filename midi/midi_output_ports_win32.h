#pragma once
// The output ports of this platform, all feeding one stream device (WinSynth).
//
// Threads: SendMidiBuffer runs on the MIDI clock's thread with the output's and the
// buffer's locks held; the ports' mutex is held while the ports send, so connecting or
// disconnecting a device waits for a send in progress. Connect and disconnect prepare
// and unprepare the buffers outside that mutex, keeping the lock order of the clock
// step (buffer lock before the ports' mutex).

#include <memory>
#include <vector>

#include "midi/midi_output_ports.h"
#include "platform/mme/midi_backends.h"

class MidiPort;
class MidiOutputPortWin32;
class WinSynth;

namespace qarn::mme {
class MidiStreamOut;
}

class MidiOutputPortsWin32 : public MidiOutputPorts {
 public:
  explicit MidiOutputPortsWin32(unsigned char count, qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());

  // Every port in index order.
  void SendMidiBuffer(MidiBuffer& buffer, Listener* listener = nullptr) override;
  void RegisterMidiBuffer(std::shared_ptr<MidiBuffer> buffer) override;

  // Prepares every registered buffer for the synth's stream, binds every port to the
  // synth's send, then restarts the stream.
  void ConnectSynth(WinSynth& synth);
  // Unbinds the ports, stops the stream, then unprepares every registered buffer and
  // cleans up its quarantine (a warning line for a buffer that still has some).
  void DisconnectSynth(WinSynth& synth);
  // Drops quarantined stream buffers that the stream has handed back.
  void CleanUpQuarantinedDataBuffers(qarn::mme::MidiStreamOut* stream);

  unsigned char GetPortCount() const { return static_cast<unsigned char>(m_ports.size()); }

 private:
  std::vector<std::shared_ptr<MidiBuffer>> RegisteredBuffers_();
  void BindPorts_(WinSynth* synth);

  std::vector<std::shared_ptr<MidiPort>> m_ports;  // MidiOutputPortWin32, index i at i
  std::vector<std::shared_ptr<MidiBuffer>> m_buffers;
};

// The ports for `portCount` ports; the caller owns them.
MidiOutputPortsWin32* CreateMidiPorts(unsigned char portCount);
