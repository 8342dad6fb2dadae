#pragma once
// The set of output ports that the MIDI output drives: sends each buffer port by
// port and knows every buffer that will be sent, so a device can prepare them.

#include <memory>
#include <mutex>

class MidiBuffer;

class MidiOutputPorts {
 public:
  MidiOutputPorts() = default;
  MidiOutputPorts(const MidiOutputPorts&) = delete;
  MidiOutputPorts& operator=(const MidiOutputPorts&) = delete;
  virtual ~MidiOutputPorts() = default;

  virtual void SendMidiBuffer(MidiBuffer& buffer) = 0;
  virtual void RegisterMidiBuffer(std::shared_ptr<MidiBuffer> buffer) = 0;

 protected:
  std::mutex m_mutex;
};
