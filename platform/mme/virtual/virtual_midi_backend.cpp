/*
 * Keeps the device lists in memory, lets a device be open once at a time, and links open streams
 * and inputs with the test functions. A header sent by an output stream reaches Record_, which
 * splits it into events for Captured and TakeCaptured to read; Inject goes the other way, from a
 * device number to the input open on it. Three mutexes split the state: devices and their use,
 * live streams, and recorded events. Callers own the streams and inputs; the backend holds plain
 * pointers that must be withdrawn in time.
 */
#include "platform/mme/virtual/virtual_midi_backend.h"

#include "platform/mme/virtual/virtual_midi_in.h"
#include "platform/mme/virtual/virtual_midi_stream_out.h"

namespace qarn::mme {

namespace {

// Room for a long capture without the clock path growing the vector.
constexpr std::size_t kCaptureReserve = 1 << 16;

}  // namespace

VirtualMidiBackend::VirtualMidiBackend()
    : m_outputCallbacks("mme_virtual_out", ThreadPriority::Highest),
      m_inputCallbacks("mme_virtual_in", ThreadPriority::Highest),
      m_outputNames{"Virtual MIDI Out"},
      m_inputNames{"Virtual MIDI In"} {}

// Streams call back into the backend from their destructors, so they must be destroyed before it.
VirtualMidiBackend::~VirtualMidiBackend() = default;

unsigned VirtualMidiBackend::OutputDeviceCount() {
  std::scoped_lock lock(m_openMutex);
  return static_cast<unsigned>(m_outputNames.size());
}

Result VirtualMidiBackend::GetOutputDeviceCaps(unsigned device, OutputDeviceCaps& caps) {
  std::scoped_lock lock(m_openMutex);
  if (device >= m_outputNames.size()) {
    return kBadDeviceId;
  }
  caps = OutputDeviceCaps();
  caps.name = m_outputNames[device];
  caps.productId = static_cast<std::uint16_t>(device);
  caps.technology = kTechnologySoftwareSynth;
  return kNoError;
}

unsigned VirtualMidiBackend::InputDeviceCount() {
  std::scoped_lock lock(m_openMutex);
  return static_cast<unsigned>(m_inputNames.size());
}

Result VirtualMidiBackend::GetInputDeviceCaps(unsigned device, InputDeviceCaps& caps) {
  std::scoped_lock lock(m_openMutex);
  if (device >= m_inputNames.size()) {
    return kBadDeviceId;
  }
  caps = InputDeviceCaps();
  caps.name = m_inputNames[device];
  caps.productId = static_cast<std::uint16_t>(device);
  return kNoError;
}

Result VirtualMidiBackend::OpenStreamOut(unsigned device, MidiStreamOut::DoneCallback done,
                                         std::unique_ptr<MidiStreamOut>& stream) {
  {
    std::scoped_lock lock(m_openMutex);
    if (device >= m_outputNames.size()) {
      return kBadDeviceId;
    }
    // The insert both tests and claims: a second open of the same device gets kAllocated. The lock
    // ends with this block because the lock order puts m_streamsMutex, taken below, before
    // m_openMutex.
    if (!m_openOutputs.insert(device).second) {
      return kAllocated;
    }
  }
  auto opened = std::make_unique<VirtualMidiStreamOut>(*this, device, m_outputCallbacks, std::move(done));
  {
    std::scoped_lock lock(m_streamsMutex);
    m_streams.insert(opened.get());
  }
  stream = std::move(opened);
  return kNoError;
}

Result VirtualMidiBackend::OpenIn(unsigned device, MidiIn::DataCallback callback, std::unique_ptr<MidiIn>& input) {
  std::scoped_lock lock(m_openMutex);
  if (device >= m_inputNames.size()) {
    return kBadDeviceId;
  }
  if (m_openInputs.count(device) != 0) {
    return kAllocated;
  }
  auto opened = std::make_unique<VirtualMidiIn>(*this, device, m_inputCallbacks, std::move(callback));
  // Registered under the same lock as the check above, so Inject finds either no input or a fully
  // built one.
  m_openInputs[device] = opened.get();
  input = std::move(opened);
  return kNoError;
}

void VirtualMidiBackend::SetOutputDevices(std::vector<std::string> names) {
  std::scoped_lock lock(m_openMutex);
  // m_openOutputs is left alone: a device number in use stays taken even when the new list is
  // shorter.
  m_outputNames = std::move(names);
}

void VirtualMidiBackend::SetInputDevices(std::vector<std::string> names) {
  std::scoped_lock lock(m_openMutex);
  m_inputNames = std::move(names);
}

bool VirtualMidiBackend::Inject(unsigned inputDevice, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  std::scoped_lock lock(m_openMutex);
  auto found = m_openInputs.find(inputDevice);
  if (found == m_openInputs.end()) {
    return false;
  }
  // Still under m_openMutex, which Released_ also needs, so the input cannot be unregistered while
  // it receives.
  found->second->Receive({status, data1, data2, MonotonicNow()});
  return true;
}

void VirtualMidiBackend::SetRecording(bool on) {
  if (on) {
    // Made before the first event, so the clock path does not grow the record.
    std::scoped_lock lock(m_captureMutex);
    // reserve counts events already held: with 60000 kept, at least 5536 more fit before the
    // vector grows.
    m_captured.reserve(kCaptureReserve);
  }
  m_recording = on;
}

std::vector<VirtualMidiBackend::CapturedEvent> VirtualMidiBackend::Captured() const {
  std::scoped_lock lock(m_captureMutex);
  return m_captured;
}

std::size_t VirtualMidiBackend::CapturedCount() const {
  std::scoped_lock lock(m_captureMutex);
  return m_captured.size();
}

void VirtualMidiBackend::ClearCaptured() {
  std::scoped_lock lock(m_captureMutex);
  m_captured.clear();
}

void VirtualMidiBackend::TakeCaptured(std::vector<CapturedEvent>& into) {
  std::scoped_lock lock(m_captureMutex);
  into.insert(into.end(), m_captured.begin(), m_captured.end());
  m_captured.clear();
}

void VirtualMidiBackend::SetWithholdDone(bool withhold) {
  // Cleared before the sweep, so a stream that asks after its turn already reads false.
  m_withhold = withhold;
  if (!withhold) {
    std::scoped_lock lock(m_streamsMutex);
    for (VirtualMidiStreamOut* stream : m_streams) {
      stream->ReleaseWithheld();
    }
  }
}

void VirtualMidiBackend::Record_(unsigned device, std::uint64_t stream, const StreamHeader& header) {
  if (!m_recording.load()) {
    return;
  }
  std::scoped_lock lock(m_captureMutex);
  // One lock for the whole header keeps its events side by side when two streams send at once.
  for (std::uint32_t at = 0; at < header.bytesUsed; at += kStreamEventBytes) {
    m_captured.push_back({MonotonicNow(), device, header.port, stream, ReadStreamEvent(header.data + at)});
  }
}

void VirtualMidiBackend::Released_(VirtualMidiStreamOut* stream) {
  std::scoped_lock lock(m_openMutex);
  m_openOutputs.erase(stream->DeviceIndex());
}

void VirtualMidiBackend::Released_(VirtualMidiIn* input) {
  std::scoped_lock lock(m_openMutex);
  auto found = m_openInputs.find(input->DeviceIndex());
  // Compares the pointer too, so a late release cannot unregister another input since opened on
  // that device.
  if (found != m_openInputs.end() && found->second == input) {
    m_openInputs.erase(found);
  }
}

void VirtualMidiBackend::Destroyed_(VirtualMidiStreamOut* stream) {
  // Waits for a sweep in SetWithholdDone to end, so no stream is destroyed while the sweep is
  // using it.
  std::scoped_lock lock(m_streamsMutex);
  m_streams.erase(stream);
}

}  // namespace qarn::mme
