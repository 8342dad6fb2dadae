#pragma once
// The set of output ports that the MIDI output drives: sends each buffer port by
// port and knows every buffer that will be sent, so a device can prepare them.

#include <memory>
#include <mutex>

class MidiBuffer;

class MidiOutputPorts {
 public:
  // What became of one port's part of a buffer.
  enum class PortSend : unsigned char {
    Sent,      // handed to the device (an empty part counts as sent)
    NotBound,  // no device bound to the port: nothing went anywhere
    Failed,    // the device refused it, threw, or did not hand it back in time
  };
  // Told each port's outcome as the ports send, in port order, on the sending thread.
  class Listener {
   public:
    virtual void PortSent(unsigned port, PortSend outcome) = 0;

   protected:
    ~Listener() = default;
  };

  MidiOutputPorts() = default;
  MidiOutputPorts(const MidiOutputPorts&) = delete;
  MidiOutputPorts& operator=(const MidiOutputPorts&) = delete;
  virtual ~MidiOutputPorts() = default;

  // A port whose send throws is reported Failed, and the exception goes on to the
  // caller (the ports after it are not sent).
  virtual void SendMidiBuffer(MidiBuffer& buffer, Listener* listener = nullptr) = 0;
  virtual void RegisterMidiBuffer(std::shared_ptr<MidiBuffer> buffer) = 0;

 protected:
  std::mutex m_mutex;
};
