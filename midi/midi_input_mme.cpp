/*
 * Opens an input device and forwards its short messages to a dispatcher. The constructor opens,
 * Start begins delivery, Close ends it, and the destructor releases the platform input. Start and
 * Close rely on the input that a successful constructor leaves in place.
 */
#include "midi/midi_input_mme.h"

#include "core/qarn_log_exception.h"
#include "kit/format.h"
#include "midi/midi_message_dispatcher.h"
#include "midi/qarn_midi_error.h"
#include "platform/mme/error_text.h"
#include "platform/mme/midi_backend.h"

namespace {

void CheckMidiResult(qarn::mme::Result result, const char* call) {
  if (result == qarn::mme::kNoError) {
    return;
  }
  std::string text;
  qarn::mme::GetErrorText(result, text);
  throw MidiPortError(kit::format("%s: %d %s", call, static_cast<int>(result), text.c_str()));
}

}  // namespace

MidiInputMme::MidiInputMme(qarn::mme::MidiBackend& backend, uint8_t deviceIndex, MidiMessageDispatcher* dispatcher)
    : m_deviceIndex(deviceIndex) {
  // Captures the dispatcher pointer and not this, so a delivery touches no member of the port.
  auto deliver = [dispatcher](const qarn::mme::InputMessage& message) {
    try {
      dispatcher->ProcessMessage(MIDIMessage{message.status, message.data1, message.data2});
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
  };
  CheckMidiResult(backend.OpenIn(deviceIndex, deliver, m_input), "midiInOpen");
}

MidiInputMme::~MidiInputMme() {
  // Destroying the platform input closes it and waits for a delivery in progress.
  m_input.reset();
}

void MidiInputMme::Start() { CheckMidiResult(m_input->Start(), "midiInStart"); }

// The input object is kept, since waiting for a running delivery is left to the destructor.
void MidiInputMme::Close() {
  // A second close reports an invalid handle; closed is closed.
  m_input->Close();
}
