/*
 * Stores one clock's events as Windows stream events, with a DataBuffer for each port at the
 * vector index of its number. AddEventToBuffer writes an event and passes it on to the base's
 * program record; GetStoredEvent unpacks the same storage into MIDI bytes. PrepareHeaders and
 * UnprepareHeaders tie the buffers to a stream and release them. A buffer the stream is still
 * using can be swapped out by QuarantineDataBuffer, and it stays alive in m_quarantined until a
 * clean-up finds it no longer in use.
 */
#include "midi/midi_buffer_win32.h"

#include <stdexcept>

#include "kit/cout_buffer.h"
#include "platform/mme/mme_types.h"

namespace {

// A no-operation stream event that asks for a callback.
constexpr std::uint32_t kPositionCallbackEvent = 0x42000000;

}  // namespace

MidiBufferWin32::MidiBufferWin32(unsigned char portCount, unsigned short capacity, const std::string& name)
    : MidiBuffer(portCount, name), m_capacity(capacity), m_bufferName(name) {
  m_dataBuffers.reserve(portCount);
  for (unsigned port = 0; port < portCount; ++port) {
    m_dataBuffers.push_back(MakeDataBuffer_(static_cast<unsigned char>(port)));
  }
}

// Used by the constructor and by QuarantineDataBuffer, so a replacement has the same capacity and
// channel setting as the buffer it replaces.
std::shared_ptr<DataBuffer> MidiBufferWin32::MakeDataBuffer_(unsigned char port) const {
  auto buffer = std::make_shared<DataBuffer>(m_capacity, port, m_bufferName);
  if (port != 0) {
    buffer->SetUseChannel15();
  }
  return buffer;
}

bool MidiBufferWin32::AddEventToBuffer(unsigned char port, const qarn_midi::VoiceEvent& event) {
  std::scoped_lock lock(GetMutex());
  if (port >= m_dataBuffers.size()) {
    kit::CoutBuffer out;
    out << "WARNING: " << m_bufferName << ": event for port " << static_cast<int>(port) << " dropped, only "
        << m_dataBuffers.size() << " ports." << kit::endl;
    return false;
  }
  DataBuffer& data = *m_dataBuffers[port];
  // Tested before adding, so that false means "no room" and the filler can offer the event again
  // in another buffer.
  if (data.GetBufferIsFull()) {
    return false;
  }
  // An event that was not stored must leave no program in the record, or a change would be
  // reported that never goes out.
  if (data.AddVoiceEvent(event)) {
    FilterProgramChange(port, event);
  }
  return true;
}

bool MidiBufferWin32::GetBufferIsFull(unsigned char port) {
  std::scoped_lock lock(GetMutex());
  return port >= m_dataBuffers.size() || m_dataBuffers[port]->GetBufferIsFull();
}

void* MidiBufferWin32::GetPacketDataAtPortIndex(unsigned char port) {
  std::scoped_lock lock(GetMutex());
  return port < m_dataBuffers.size() ? m_dataBuffers[port]->GetRawData() : nullptr;
}

unsigned short MidiBufferWin32::GetPortEventCount(unsigned char port) {
  std::scoped_lock lock(GetMutex());
  return port < m_dataBuffers.size() ? m_dataBuffers[port]->GetEventCount() : 0;
}

// The base's Reset and TakeBackEvents reach this override through their virtual call, which is how
// they clear the counts of the stream buffers.
void MidiBufferWin32::ResetPortEventCounts() {
  std::scoped_lock lock(GetMutex());
  for (const auto& data : m_dataBuffers) {
    data->ResetEventCount();
  }
}

void MidiBufferWin32::SetTickIndex(unsigned int tick) {
  std::scoped_lock lock(GetMutex());
  MidiBuffer::SetTickIndex(tick);
  if (!m_dataBuffers.empty()) {
    m_dataBuffers.front()->SetTickIndex(tick);
  }
}

std::size_t MidiBufferWin32::GetStoredEventCount(unsigned char port) {
  return port < m_dataBuffers.size() ? m_dataBuffers[port]->GetEventCount() : 0;
}

// The index counts position callbacks too, so false for an index within the stored count means
// skip this entry, not stop.
bool MidiBufferWin32::GetStoredEvent(unsigned char port, std::size_t index, uint8_t& status, uint8_t& data1,
                                     uint8_t& data2) {
  if (port >= m_dataBuffers.size() || index >= m_dataBuffers[port]->GetEventCount())
    return false;
  const qarn::mme::StreamEvent event =
      qarn::mme::ReadStreamEvent(m_dataBuffers[port]->GetRawData() + index * qarn::mme::kStreamEventBytes);
  // Position callbacks carry no message.
  if (qarn::mme::EventType(event.event) != qarn::mme::kEventShortMessage)
    return false;
  // The message is packed with its status in the lowest byte: 0x00403C90 gives status 0x90, data1
  // 0x3C and data2 0x40.
  status = static_cast<uint8_t>(event.event);
  data1 = static_cast<uint8_t>(event.event >> 8);
  data2 = static_cast<uint8_t>(event.event >> 16);
  return true;
}

DataBuffer& MidiBufferWin32::GetDataBuffer(unsigned char port) {
  std::scoped_lock lock(GetMutex());
  if (port >= m_dataBuffers.size()) {
    throw std::out_of_range("invalid vector subscript");
  }
  // The reference follows the stream buffer, not the port: after QuarantineDataBuffer it names the
  // one set aside, so fetch it anew.
  return *m_dataBuffers[port];
}

void MidiBufferWin32::PrepareHeaders(MidiStreamHandle stream) {
  std::scoped_lock lock(GetMutex());
  for (const auto& data : m_dataBuffers) {
    data->PrepareHeader(stream);
  }
}

void MidiBufferWin32::UnprepareHeaders(MidiStreamHandle stream) {
  std::scoped_lock lock(GetMutex());
  for (const auto& data : m_dataBuffers) {
    if (data->GetHeaderIsPrepared() && data->GetPreparedOutputHandle() == stream) {
      data->UnprepareHeader(stream);
    }
  }
}

void MidiBufferWin32::QuarantineDataBuffer(unsigned char port, MidiStreamHandle stream) {
  std::scoped_lock lock(GetMutex());
  if (port >= m_dataBuffers.size()) {
    throw std::out_of_range("invalid vector subscript");
  }
  // The replacement is made and prepared before any member changes, so if preparing throws, the
  // port keeps its old buffer. It takes over the tick but not the events.
  auto fresh = MakeDataBuffer_(port);
  fresh->SetTickIndex(m_dataBuffers[port]->GetTickIndex());
  fresh->PrepareHeader(stream);
  // Ownership moves into the quarantine because the stream may still access this memory;
  // destroying the buffer now would free it too early.
  m_quarantined.push_back(std::move(m_dataBuffers[port]));
  m_dataBuffers[port] = std::move(fresh);
}

void MidiBufferWin32::CleanUpQuarantinedDataBuffers(MidiStreamHandle stream) {
  std::scoped_lock lock(GetMutex());
  std::erase_if(m_quarantined, [stream](const std::shared_ptr<DataBuffer>& data) {
    // Buffers still in use stay for a later clean-up. The others have their header unprepared for
    // this stream before their memory can go.
    if (data->GetInUse())
      return false;
    if (data->GetHeaderIsPrepared() && data->GetPreparedOutputHandle() == stream) {
      data->UnprepareHeader(stream);
    }
    return true;
  });
}

bool MidiBufferWin32::GetHasQuarantinedDataBuffers() {
  std::scoped_lock lock(GetMutex());
  return !m_quarantined.empty();
}

unsigned int MidiBufferWin32::GetQuarantinedDataBufferCount() {
  std::scoped_lock lock(GetMutex());
  return static_cast<unsigned int>(m_quarantined.size());
}

void MidiBufferWin32::AddPositionCallback() {
  std::scoped_lock lock(GetMutex());
  if (!m_dataBuffers.empty()) {
    // Appended behind the events already stored, so the moment of this call among the adds decides
    // where the callback falls. With no ports nothing is added.
    m_dataBuffers.front()->AddCallbackEvent(kPositionCallbackEvent);
  }
}

// Deleting the result through the base pointer works because MidiBuffer's destructor is virtual.
MidiBuffer* CreateMidiBuffer(unsigned char portCount, unsigned short capacityBytes, const std::string& name) {
  return new MidiBufferWin32(portCount, capacityBytes, name);
}
