#pragma once
// An output port: hands the port's part of each MIDI buffer to its output.

#include "midi/midi_output_ports.h"
#include "midi/midi_port.h"

class MidiBuffer;

class MidiOutputPort : public MidiPort {
 public:
  using MidiPort::MidiPort;
  virtual MidiOutputPorts::PortSend SendMidiBuffer(MidiBuffer& buffer) = 0;
};
