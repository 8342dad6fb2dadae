/*
 * Maps numbered MIDI devices onto the ports of one sequencer object. A device number is a position
 * in a port list fetched anew by each call, so it holds only as long as that list does. Opening a
 * device creates a connected port of our own and records it, which keeps the device taken until
 * the stream or input releases it. Incoming messages go from the input callback thread through
 * Arrived_ to the input registered for the port. Streams and inputs refer back to this object and
 * must be gone before it.
 */
#include "platform/mme/alsa/alsa_midi_backend.h"

#include "kit/format.h"
#include "platform/mme/alsa/alsa_midi_in.h"
#include "platform/mme/alsa/alsa_midi_stream_out.h"
#include "platform/mme/alsa/alsa_sequencer.h"

namespace qarn::mme {

namespace {

// One synthesizer or sample bit is enough to make a synth. The software bit merely picks the kind
// of synth; without any of the others the port counts as a MIDI port.
std::uint16_t TechnologyOf(unsigned type) {
  if (type & (SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_DIRECT_SAMPLE |
              SND_SEQ_PORT_TYPE_SAMPLE)) {
    return (type & SND_SEQ_PORT_TYPE_SOFTWARE) ? kTechnologySoftwareSynth : kTechnologySynth;
  }
  return kTechnologyMidiPort;
}

}  // namespace

std::unique_ptr<AlsaMidiBackend> AlsaMidiBackend::Create() {
  std::unique_ptr<alsa::AlsaSequencer> sequencer = alsa::AlsaSequencer::Open();
  if (!sequencer) {
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<AlsaMidiBackend>(new AlsaMidiBackend(std::move(sequencer)));
}

AlsaMidiBackend::AlsaMidiBackend(std::unique_ptr<alsa::AlsaSequencer> sequencer) : m_sequencer(std::move(sequencer)) {
  m_outputCallbacks.emplace("mme_alsa_out", ThreadPriority::Highest);
  // The thread may call back at once. The sequencer and the tables are already constructed by
  // then, and a message for an unregistered port is dropped.
  m_inputCallbacks.emplace("mme_alsa_in", ThreadPriority::Highest, m_sequencer->InputPollFds(), [this] {
    m_sequencer->ReadInput([this](int port, const InputMessage& message) { Arrived_(port, message); });
  });
}

AlsaMidiBackend::~AlsaMidiBackend() {
  // No reads and no deliveries after this, before the sequencer closes.
  m_inputCallbacks.reset();
  m_outputCallbacks.reset();
}

unsigned AlsaMidiBackend::OutputDeviceCount() { return static_cast<unsigned>(m_sequencer->Destinations().size()); }

Result AlsaMidiBackend::GetOutputDeviceCaps(unsigned device, OutputDeviceCaps& caps) {
  const auto ports = m_sequencer->Destinations();
  if (device >= ports.size()) {
    return kBadDeviceId;
  }
  const auto& port = ports[device];
  // ALSA has no manufacturer or product numbers, so the two ids carry the client and port: 128:0
  // gives 128 and 0. A bad device number leaves `caps` untouched.
  caps = OutputDeviceCaps();
  caps.manufacturerId = static_cast<std::uint16_t>(port.client);
  caps.productId = static_cast<std::uint16_t>(port.port);
  caps.name = port.name;
  caps.technology = TechnologyOf(port.type);
  return kNoError;
}

unsigned AlsaMidiBackend::InputDeviceCount() { return static_cast<unsigned>(m_sequencer->Sources().size()); }

Result AlsaMidiBackend::GetInputDeviceCaps(unsigned device, InputDeviceCaps& caps) {
  const auto ports = m_sequencer->Sources();
  if (device >= ports.size()) {
    return kBadDeviceId;
  }
  caps = InputDeviceCaps();
  caps.manufacturerId = static_cast<std::uint16_t>(ports[device].client);
  caps.productId = static_cast<std::uint16_t>(ports[device].port);
  caps.name = ports[device].name;
  return kNoError;
}

Result AlsaMidiBackend::OpenStreamOut(unsigned device, MidiStreamOut::DoneCallback done,
                                      std::unique_ptr<MidiStreamOut>& stream) {
  const auto ports = m_sequencer->Destinations();
  if (device >= ports.size()) {
    return kBadDeviceId;
  }
  // Held from the check to the entry in the table, so two threads cannot both open the same
  // device.
  std::scoped_lock lock(m_mutex);
  if (m_openOutputs.count(device) != 0) {
    return kAllocated;
  }
  const int port = m_sequencer->CreateOutputPort(kit::format("QARN Out %u", device), ports[device]);
  // Negative results are ALSA error codes. Nothing has been recorded yet, and `stream` stays as it
  // was.
  if (port < 0) {
    return alsa::AlsaSequencer::ResultOf(port);
  }
  m_openOutputs[device] = port;
  stream = std::make_unique<AlsaMidiStreamOut>(*this, device, port, *m_outputCallbacks, std::move(done));
  return kNoError;
}

Result AlsaMidiBackend::OpenIn(unsigned device, MidiIn::DataCallback callback, std::unique_ptr<MidiIn>& input) {
  const auto ports = m_sequencer->Sources();
  if (device >= ports.size()) {
    return kBadDeviceId;
  }
  std::scoped_lock lock(m_mutex);
  if (m_openInputs.count(device) != 0) {
    return kAllocated;
  }
  const int port = m_sequencer->CreateInputPort(kit::format("QARN In %u", device), ports[device]);
  if (port < 0) {
    return alsa::AlsaSequencer::ResultOf(port);
  }
  auto opened = std::make_unique<AlsaMidiIn>(*this, device, port, *m_inputCallbacks, std::move(callback));
  m_openInputs[device] = opened.get();
  // The port is connected before it is entered here. A message that arrives in between waits for
  // m_mutex in Arrived_ and then finds its input.
  m_inputsByPort[port] = opened.get();
  input = std::move(opened);
  return kNoError;
}

void AlsaMidiBackend::Arrived_(int port, const InputMessage& message) {
  std::scoped_lock lock(m_mutex);
  auto found = m_inputsByPort.find(port);
  if (found != m_inputsByPort.end()) {
    // Called with the mutex held, so Released_ cannot take the input out of the table meanwhile.
    found->second->Receive(message);
  }
}

void AlsaMidiBackend::Released_(unsigned outputDevice) {
  std::scoped_lock lock(m_mutex);
  m_openOutputs.erase(outputDevice);
}

// Clears both tables under one lock, so no input is left reachable by its port while its device
// counts as free.
void AlsaMidiBackend::Released_(AlsaMidiIn* input, int port) {
  std::scoped_lock lock(m_mutex);
  m_openInputs.erase(input->DeviceIndex());
  m_inputsByPort.erase(port);
}

}  // namespace qarn::mme
