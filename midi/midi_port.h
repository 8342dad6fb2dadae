#pragma once
// A MIDI device port of the library: the base of the input and output ports.

#include <string>

class MidiPort {
 public:
  explicit MidiPort(unsigned char deviceIndex) : m_deviceIndex(deviceIndex) {}
  MidiPort(const MidiPort&) = default;
  MidiPort& operator=(const MidiPort&) = default;
  virtual ~MidiPort() = default;

  virtual bool SetUniqueId(int uniqueId) = 0;
  virtual std::string GetDisplayName() = 0;
  virtual int GetUniqueId() = 0;

  unsigned char GetPortIndex() const { return m_deviceIndex; }

 protected:
  unsigned char m_deviceIndex;
};
