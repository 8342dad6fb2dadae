#pragma once
// An input device of the platform MIDI layer. Built with an index alone it only
// reads the device's capabilities (for the device lists); built with a callback it
// opens the device at once and, between Start and KillIt, hands every message to the
// callback on the backend's callback thread.
//
// KillIt and destruction stop delivery first (under the port's mutex), then reset and
// close the device; destruction also waits for a callback still running, so destroy
// the port outside locks that the callback takes, and never from inside it on
// another port's behalf.

#include <memory>
#include <mutex>
#include <string>

#include "midi/midi_input_port.h"
#include "platform/mme/midi_backends.h"

class MidiInputPortWin32 : public MidiInputPort {
 public:
  // Receives the port and one message; `GetCallbackTarget` gives the target it was
  // opened with. Runs with no lock of the port held.
  using Callback = void (*)(MidiInputPortWin32* port, const qarn::mme::InputMessage& message);

  explicit MidiInputPortWin32(unsigned char deviceIndex, qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
  // Opens the device; a failure throws MidiPortError "midiInOpen: <code> <text>" and
  // nothing is created.
  MidiInputPortWin32(unsigned char deviceIndex, Callback callback, void* target,
                     qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
  ~MidiInputPortWin32() override;
  MidiInputPortWin32(const MidiInputPortWin32&) = delete;
  MidiInputPortWin32& operator=(const MidiInputPortWin32&) = delete;

  bool SetUniqueId(int) override { return true; }
  std::string GetDisplayName() override;
  int GetUniqueId() override { return 0; }

  // Starts the device, then delivery; failure throws MidiPortError "midiInStart: ...".
  void Start() override;
  // Stops delivery, then resets and closes the device. The port can then only be
  // destroyed.
  void KillIt();
  bool GetIsRunning();
  void* GetCallbackTarget() const { return m_target; }

 private:
  void Deliver_(const qarn::mme::InputMessage& message);

  std::recursive_mutex m_mutex;  // guards m_running
  bool m_capsValid = false;
  bool m_opened = false;
  qarn::mme::InputDeviceCaps m_caps;
  std::unique_ptr<qarn::mme::MidiIn> m_input;
  Callback m_callback = nullptr;
  void* m_target = nullptr;
  bool m_running = false;
};
