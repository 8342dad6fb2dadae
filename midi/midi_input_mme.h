#pragma once
// A MIDI input port on the platform's multimedia MIDI layer: opens the device of
// an index at construction and hands every short message to a dispatcher's
// ProcessMessage on the backend's callback thread. Exceptions from the dispatcher
// are logged there and never reach the backend.

#include <cstdint>
#include <memory>

#include "midi/midi_input_interface.h"

namespace qarn::mme {
class MidiIn;
class MidiBackend;
}  // namespace qarn::mme

class MidiMessageDispatcher;

class MidiInputMme : public MidiInputInterface {
 public:
  // Opens the device; failure throws MidiPortError "midiInOpen: <code> <text>" and
  // nothing is created. The dispatcher must outlive this port.
  MidiInputMme(qarn::mme::MidiBackend& backend, uint8_t deviceIndex, MidiMessageDispatcher* dispatcher);
  ~MidiInputMme() override;

  // Failure throws MidiPortError "midiInStart: <code> <text>".
  void Start() override;
  uint8_t GetPortIndex() const override { return m_deviceIndex; }
  void Close() override;

 private:
  uint8_t m_deviceIndex;
  std::unique_ptr<qarn::mme::MidiIn> m_input;
};
