#pragma once
// An output port: hands the port's part of each MIDI buffer to its output.

#include "midi/midi_port.h"

class MidiBuffer;

class MidiOutputPort : public MidiPort {
 public:
  using MidiPort::MidiPort;
  virtual void SendMidiBuffer(MidiBuffer& buffer) = 0;
};
