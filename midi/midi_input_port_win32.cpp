/*
 * Lists or runs one input device. The short constructor reads capabilities; the other also opens
 * the device with a handler that calls Deliver_, which passes messages on while m_running is set.
 * Start sets that flag and KillIt clears it, both under m_mutex.
 */
#include "midi/midi_input_port_win32.h"

#include "midi/midi_failure.h"

MidiInputPortWin32::MidiInputPortWin32(unsigned char deviceIndex, qarn::mme::MidiBackend& backend)
    : MidiInputPort(deviceIndex) {
  m_capsValid = backend.GetInputDeviceCaps(deviceIndex, m_caps) == qarn::mme::kNoError;
}

MidiInputPortWin32::MidiInputPortWin32(unsigned char deviceIndex, Callback callback, void* target,
                                       qarn::mme::MidiBackend& backend)
    : MidiInputPortWin32(deviceIndex, backend) {
  m_callback = callback;
  m_target = target;
  const auto result = backend.OpenIn(
      deviceIndex, [this](const qarn::mme::InputMessage& message) { Deliver_(message); }, m_input);
  CheckMidiResult(result, "midiInOpen");
  // Set only after the check. If the check throws, the destructor still runs, because the
  // delegated constructor had completed, and KillIt must then find m_opened false and leave
  // m_input alone.
  m_opened = true;
}

MidiInputPortWin32::~MidiInputPortWin32() {
  KillIt();
  // Waits for a callback still running before the port's members go away.
  m_input.reset();
}

std::string MidiInputPortWin32::GetDisplayName() {
  return m_capsValid ? m_caps.name : std::string("Not a valid input device.");
}

void MidiInputPortWin32::Start() {
  if (m_input) {
    CheckMidiResult(m_input->Start(), "midiInStart");
  } else {
    // A listing-only port has no device open to start.
    CheckMidiResult(qarn::mme::kInvalidHandle, "midiInStart");
  }
  // The flag follows a successful device start, so a failure leaves delivery off, and messages
  // that arrive in between are dropped.
  std::scoped_lock lock(m_mutex);
  m_running = true;
}

void MidiInputPortWin32::KillIt() {
  {
    std::scoped_lock lock(m_mutex);
    m_running = false;
  }
  // Lets the destructor call this again after an explicit KillIt without a second Reset and Close.
  if (m_opened) {
    m_input->Reset();
    m_input->Close();
    m_opened = false;
  }
}

bool MidiInputPortWin32::GetIsRunning() {
  std::scoped_lock lock(m_mutex);
  return m_running;
}

void MidiInputPortWin32::Deliver_(const qarn::mme::InputMessage& message) {
  if (!GetIsRunning() || m_callback == nullptr)
    return;
  m_callback(this, message);
}
