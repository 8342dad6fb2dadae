#pragma once
// The stream device that every output port feeds: MIDI output device 0 of the
// backend, opened as a stream. The ports call SendBuffer once per port for every
// buffer that the clock step sends.
//
// Sending hands one port's stream buffer to the stream and waits until the stream
// hands it back ("done"), at most the done timeout (3 seconds). A buffer not handed
// back by then is quarantined (the port goes on with a fresh one) and playback goes
// on; the MIDI output's disarm drops quarantined buffers once they come back.
//
// Threads: SendBuffer runs on the clock step; "done" arrives on the backend's
// callback thread and touches only the stream buffer's in-use flag. Destroying the
// synth closes the stream and waits for a "done" in progress; after that the stream
// touches no buffer, so destroy the synth before the buffers it was connected to.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "midi/data_buffer.h"
#include "midi/synth.h"
#include "platform/mme/midi_backends.h"

class MidiBufferWin32;

class WinSynth : public Synth {
 public:
  static constexpr std::chrono::seconds kDefaultDoneTimeout{3};

  // Opens the stream; failure throws MidiDeviceUnavailable "CreateSynthOutput() error
  // <code>, <text>" followed by a line break and the device summary.
  explicit WinSynth(qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend());
  ~WinSynth() override;

  // Sends the port's stream buffer of `buffer` (see the class comment). A buffer not
  // prepared for this stream throws std::logic_error; a port without storage
  // std::out_of_range; a refused send MidiImplementationError.
  // False when the stream did not hand the buffer back in time (it is quarantined,
  // and may or may not have been played).
  bool SendBuffer(MidiBufferWin32* buffer, unsigned char port);
  // Failures throw MidiImplementationError.
  void Restart();
  void Stop();

  MidiStreamHandle GetHandle() const { return m_stream.get(); }

  // How long a send waits for "done" before quarantining the buffer.
  void SetDoneTimeout(std::chrono::nanoseconds timeout) { m_doneTimeout.store(timeout.count()); }

 private:
  std::mutex m_mutex;
  std::unique_ptr<qarn::mme::MidiStreamOut> m_stream;
  std::atomic<std::int64_t> m_doneTimeout{std::chrono::nanoseconds(kDefaultDoneTimeout).count()};
};
