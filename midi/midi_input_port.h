#pragma once
// An input port: opens a device and delivers its messages once started.

#include "midi/midi_port.h"

class MidiInputPort : public MidiPort {
 public:
  using MidiPort::MidiPort;
  virtual void Start() {}
};
