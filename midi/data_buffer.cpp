/*
 * Packs short events into a fixed byte array and wraps it in a stream header that points at that
 * array. Events are appended until the storage is full, and the header's length is brought up to
 * date when the header is fetched or prepared. Separately, an in-use flag with its own lock and
 * condition variable tracks whether the stream still holds the buffer.
 */
#include "midi/data_buffer.h"

#include "kit/cout_buffer.h"
#include "kit/format.h"
#include "midi/midi_failure.h"
#include "midi/qarn_midi_error.h"
#include "platform/mme/midi_stream_out.h"

// The division rounds down: 100 bytes hold 8 events of 12 bytes and leave 4 unused. The header's
// user pointer leads back to this object, one more reason its address must stay fixed.
DataBuffer::DataBuffer(unsigned short size, unsigned char port, const std::string& name)
    : m_size(size),
      m_capacityInEvents(static_cast<unsigned short>(size / qarn::mme::kStreamEventBytes)),
      m_rawData(std::make_unique<unsigned char[]>(size)),
      m_portIndex(port),
      m_name(name) {
  m_header.data = m_rawData.get();
  m_header.bytesUsed = 0;
  m_header.port = port;
  m_header.user = this;
}

bool DataBuffer::AddVoiceEvent(const qarn_midi::VoiceEvent& event) {
  if (!event.IsValidVoiceEvent()) {
    kit::CoutBuffer out;
    out << "Attempting to add invalid voice event:"
        << "\n  status = " << (event.GetStatus() & 0xF0) << "\n  data1 = " << static_cast<int>(event.GetData1())
        << "\n  data2 = " << static_cast<int>(event.GetData2()) << kit::endl;
    return false;
  }
  std::uint8_t status = event.GetStatus();
  if (m_useChannel15) {
    // OR suffices because channel 15 has all four low bits set: 0x93 becomes 0x9F, with the
    // message kind kept.
    status = static_cast<std::uint8_t>(status | 0x0F);
  }
  return AddCallbackEvent(qarn::mme::MakeShortEvent(status, event.GetData1(), event.GetData2()));
}

bool DataBuffer::AddCallbackEvent(std::uint32_t eventWord) {
  if (GetBufferIsFull())
    return false;
  // The event count doubles as the write position: with 2 events stored, the next starts at byte
  // 24.
  qarn::mme::WriteStreamEvent(m_rawData.get() + std::size_t{m_eventCount} * qarn::mme::kStreamEventBytes,
                              {0, 0, eventWord});
  ++m_eventCount;
  return true;
}

qarn::mme::StreamHeader& DataBuffer::GetMidiHeader() {
  m_header.bytesUsed = std::uint32_t{m_eventCount} * qarn::mme::kStreamEventBytes;
  return m_header;
}

std::string DataBuffer::GetBufferName() const {
  return kit::format("%s data buffer %d", m_name.c_str(), static_cast<int>(m_portIndex));
}

void DataBuffer::PrepareHeader(MidiStreamHandle stream) {
  // Called for its side effect: it sets the header's length before the stream sees it.
  GetMidiHeader();
  PrepareHeaderOrThrow(*stream, m_header, __FILE__, __LINE__, "calling midiOutPrepareHeader");
  // Reached only if the call above did not throw, so a failed prepare leaves flag and handle as
  // they were.
  m_headerIsPrepared = true;
  m_preparedHandle = stream;
}

void DataBuffer::UnprepareHeader(MidiStreamHandle stream) {
  UnprepareHeaderOrThrow(*stream, m_header, __FILE__, __LINE__, "calling midiOutUnprepareHeader");
  m_headerIsPrepared = false;
  m_preparedHandle = nullptr;
}

void DataBuffer::SetInUse() {
  std::scoped_lock lock(m_inUseMutex);
  // Test and set share one lock, so of two concurrent callers only one can succeed.
  if (m_inUse) {
    throw MidiImplementationError(kit::format("%s in use", GetBufferName().c_str()));
  }
  m_inUse = true;
}

void DataBuffer::SignalMidiStreamOutDone() {
  // Notified under the lock: once the flag is seen clear, a quarantined buffer may be
  // destroyed at once, so nothing here may touch it after the lock is released.
  std::scoped_lock lock(m_inUseMutex);
  m_inUse = false;
  m_returned.notify_all();
}

bool DataBuffer::WaitForMidiStreamOutDone(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(m_inUseMutex);
  // The predicate is checked before sleeping, so a buffer returned earlier gives true at once, and
  // spurious wakeups don't end the wait.
  return m_returned.wait_for(lock, timeout, [this] { return !m_inUse; });
}

bool DataBuffer::GetInUse() {
  std::scoped_lock lock(m_inUseMutex);
  return m_inUse;
}
