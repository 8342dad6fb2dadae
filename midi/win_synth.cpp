/*
 * Opens the output stream and sends one port's buffer at a time, blocking until it is handed back.
 * SendBuffer marks the buffer in use, queues it and waits; the callback given at opening finds the
 * buffer through the header's user pointer and ends the wait.
 */
#include "midi/win_synth.h"

#include <stdexcept>

#include "kit/cout_buffer.h"
#include "midi/midi_buffer_win32.h"
#include "midi/midi_devices.h"
#include "midi/midi_failure.h"
#include "midi/qarn_midi_error.h"
#include "platform/mme/midi_stream_out.h"

WinSynth::WinSynth(qarn::mme::MidiBackend& backend) {
  const auto result = backend.OpenStreamOut(
      0, [](qarn::mme::StreamHeader& header) { static_cast<DataBuffer*>(header.user)->SignalMidiStreamOutDone(); },
      m_stream);
  if (result != qarn::mme::kNoError) {
    throw MidiDeviceUnavailable("CreateSynthOutput() error " + std::to_string(result) + ", " +
                                GetMidiOutErrorText(result) + "\n" + CreateMidiDeviceSummary(backend));
  }
}

WinSynth::~WinSynth() {
  // The stream's destructor closes it and waits for a "done" in progress.
  m_stream.reset();
}

bool WinSynth::SendBuffer(MidiBufferWin32* buffer, unsigned char port) {
  DataBuffer& data = buffer->GetDataBuffer(port);
  if (!data.GetHeaderIsPrepared()) {
    kit::CoutBuffer out;
    out << "Header is not prepared." << kit::endl;
    throw std::logic_error("Header is not prepared.");
  }
  // A header is prepared for one particular stream, so a buffer prepared for another must not be
  // queued here.
  if (data.GetPreparedOutputHandle() != m_stream.get()) {
    kit::CoutBuffer out;
    out << "Prepared output handle does not match." << kit::endl;
    throw std::logic_error("mismatched output handles.");
  }
  // Nothing is queued for an empty buffer, so no "done" would come and a wait would run to the
  // timeout.
  if (data.GetEventCount() == 0) {
    return true;
  }
  // Must precede Out: "done" can arrive on the callback thread before Out returns, and marking
  // afterwards would overwrite that signal.
  data.SetInUse();
  const auto result = m_stream->Out(data.GetMidiHeader());
  if (result != qarn::mme::kNoError) {
    // Not queued, so nothing will hand it back.
    data.SignalMidiStreamOutDone();
    throw MidiImplementationError(MidiCallErrorMessage(__FILE__, __LINE__, "calling midiStreamOut", result));
  }
  if (!data.WaitForMidiStreamOutDone(std::chrono::nanoseconds(m_doneTimeout.load()))) {
    kit::CoutBuffer out;
    out << "midiStreamOutDone_ timed out "
        << "without receiving a mom done message. "
        << "Buffer " << data.GetBufferName() << " will be quarantined." << kit::endl;
    // The stream may still be reading this memory, so it must not be refilled or freed yet.
    buffer->QuarantineDataBuffer(port, m_stream.get());
    return false;
  }
  return true;
}

void WinSynth::Restart() {
  // Keeps Restart and Stop apart from each other; SendBuffer does not take this lock, so neither
  // waits behind a send.
  std::scoped_lock lock(m_mutex);
  const auto result = m_stream->Restart();
  if (result != qarn::mme::kNoError) {
    throw MidiImplementationError(MidiCallErrorMessage(__FILE__, __LINE__, "calling midiStreamRestart", result));
  }
}

void WinSynth::Stop() {
  std::scoped_lock lock(m_mutex);
  const auto result = m_stream->Stop();
  if (result != qarn::mme::kNoError) {
    throw MidiImplementationError(MidiCallErrorMessage(__FILE__, __LINE__, "calling midiStreamStop", result));
  }
}
