#pragma once
// An open MIDI input port as the message dispatcher owns it. The port is open from
// construction and delivers messages to the dispatcher only after Start.

#include <cstdint>

class MidiInputInterface {
 public:
  // Stops delivery and closes the device; waits for a message being delivered right
  // now (unless called from inside that delivery). Call it outside locks that a
  // bound command may take: use Close first where such a lock is held.
  virtual ~MidiInputInterface() = default;
  // Starts delivery; a device that cannot start throws MidiPortError.
  virtual void Start() = 0;
  virtual uint8_t GetPortIndex() const = 0;
  // Stops delivery without waiting: no delivery starts after it returns, but one in
  // progress may still be finishing. Safe under any lock.
  virtual void Close() = 0;
};
