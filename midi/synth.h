#pragma once
// An output device that MIDI buffers are sent to.

class Synth {
 public:
  Synth() = default;
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;
  virtual ~Synth() = default;
};
