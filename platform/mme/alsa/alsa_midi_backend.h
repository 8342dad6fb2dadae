#pragma once
// The ALSA sequencer backend. Output devices are the sequencer ports we can send
// to, input devices those we can receive from, both in the order of
// AlsaSequencer::OrderPorts (through ports after the others, ours last). Each
// open stream or input gets a port of our own, named beginning "QARN", connected to
// its device; stream events go out directly (no sequencer queue), and "done" follows
// once they are drained to the sequencer, on the output callback thread. Inputs are
// read and delivered by the input callback thread, which polls the sequencer together
// with its eventfd; no input handler can hold back a "done".

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/mme/callback_thread.h"
#include "platform/mme/midi_backend.h"

namespace qarn::mme {

namespace alsa {
class AlsaSequencer;
}
class AlsaMidiIn;

class AlsaMidiBackend : public MidiBackend {
 public:
  // Null when the sequencer cannot be opened.
  static std::unique_ptr<AlsaMidiBackend> Create();
  ~AlsaMidiBackend() override;

  std::string Name() const override { return "ALSA sequencer"; }
  unsigned OutputDeviceCount() override;
  Result GetOutputDeviceCaps(unsigned device, OutputDeviceCaps& caps) override;
  unsigned InputDeviceCount() override;
  Result GetInputDeviceCaps(unsigned device, InputDeviceCaps& caps) override;
  Result OpenStreamOut(unsigned device, MidiStreamOut::DoneCallback done,
                       std::unique_ptr<MidiStreamOut>& stream) override;
  Result OpenIn(unsigned device, MidiIn::DataCallback callback, std::unique_ptr<MidiIn>& input) override;

 private:
  friend class AlsaMidiStreamOut;
  friend class AlsaMidiIn;

  explicit AlsaMidiBackend(std::unique_ptr<alsa::AlsaSequencer> sequencer);
  void Arrived_(int port, const InputMessage& message);
  void Released_(unsigned outputDevice);
  void Released_(AlsaMidiIn* input, int port);

  std::unique_ptr<alsa::AlsaSequencer> m_sequencer;
  std::mutex m_mutex;                            // guards what follows
  std::map<unsigned, int> m_openOutputs;         // device index -> our port
  std::map<unsigned, AlsaMidiIn*> m_openInputs;  // device index -> input
  std::map<int, AlsaMidiIn*> m_inputsByPort;     // our port -> input
  // Last members: they stop first.
  std::optional<CallbackThread> m_outputCallbacks;
  std::optional<CallbackThread> m_inputCallbacks;
};

}  // namespace qarn::mme
