#pragma once
// One port's stream buffer: the 12-byte events of one MIDI clock for one port, and
// the stream header handed to the output stream. The stream keeps the header's
// address while it is prepared, so a DataBuffer never moves (it lives in a
// shared_ptr) and is not copied.
//
// Threads: events are written by the filler and the header handed out by the clock
// step, both under the owning MidiBufferWin32's lock. The in-use flag has its own
// lock: the stream's "done" callback (another thread) clears it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/voice_track.h"
#include "platform/mme/stream_header.h"

namespace qarn::mme {
class MidiStreamOut;
}

// The stream a header is prepared for.
using MidiStreamHandle = qarn::mme::MidiStreamOut*;

class DataBuffer {
 public:
  // `size` bytes of event storage (size / 12 events) for port `port`.
  DataBuffer(unsigned short size, unsigned char port, const std::string& name);
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;

  // Appends a short event with delta time 0; its channel becomes 15 when use channel
  // 15 is set. An invalid voice event (a status that is not a channel voice status,
  // or a data byte of 0x80 or more) would corrupt the stream: it is skipped with a
  // warning line and false returned. False also when the storage is full.
  bool AddVoiceEvent(const qarn_midi::VoiceEvent& event);
  // Appends an event with delta time 0 and this event word; false when full.
  bool AddCallbackEvent(std::uint32_t eventWord);
  bool GetBufferIsFull() const { return m_eventCount >= m_capacityInEvents; }
  unsigned short GetEventCount() const { return m_eventCount; }
  unsigned short GetCapacityInEvents() const { return m_capacityInEvents; }
  void ResetEventCount() { m_eventCount = 0; }
  void SetUseChannel15() { m_useChannel15 = true; }
  unsigned char* GetRawData() { return m_rawData.get(); }
  unsigned int GetTickIndex() const { return m_tickIndex; }
  void SetTickIndex(unsigned int tick) { m_tickIndex = tick; }
  unsigned char GetPortIndex() const { return m_portIndex; }
  unsigned short GetSize() const { return m_size; }
  bool GetHeaderIsPrepared() const { return m_headerIsPrepared; }
  MidiStreamHandle GetPreparedOutputHandle() const { return m_preparedHandle; }

  // The header with its length set to the events written.
  qarn::mme::StreamHeader& GetMidiHeader();
  // "<name> data buffer <port>".
  std::string GetBufferName() const;

  // Failures throw MidiImplementationError; the prepared state changes only on success.
  void PrepareHeader(MidiStreamHandle stream);
  void UnprepareHeader(MidiStreamHandle stream);

  // Marks the buffer as queued; already queued throws MidiImplementationError
  // "<buffer name> in use".
  void SetInUse();
  // The stream has handed the header back.
  void SignalMidiStreamOutDone();
  // True once no longer in use; false when the timeout passed first.
  bool WaitForMidiStreamOutDone(std::chrono::nanoseconds timeout);
  bool GetInUse();

 private:
  const unsigned short m_size;
  const unsigned short m_capacityInEvents;
  std::unique_ptr<unsigned char[]> m_rawData;
  unsigned short m_eventCount = 0;
  bool m_useChannel15 = false;
  qarn::mme::StreamHeader m_header;
  bool m_headerIsPrepared = false;
  MidiStreamHandle m_preparedHandle = nullptr;
  unsigned int m_tickIndex = 0;
  const unsigned char m_portIndex;
  const std::string m_name;

  std::mutex m_inUseMutex;
  std::condition_variable m_returned;
  bool m_inUse = false;
};
