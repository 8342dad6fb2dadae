#pragma once
// The MIDI buffer of this platform: one stream buffer (DataBuffer) per output port,
// plus a quarantine for stream buffers that the stream did not hand back in time.
// Port 0 carries its events on their own channels; every other port on channel 15.
//
// A port index at or above the port count has no storage: adding to it returns false
// and logs a warning, it reads as full and empty, and GetDataBuffer throws
// std::out_of_range "invalid vector subscript".
//
// Threads: every operation takes the buffer lock (MidiBuffer::GetMutex).

#include <memory>
#include <string>
#include <vector>

#include "midi/data_buffer.h"
#include "midi/midi_buffer.h"

class MidiBufferWin32 : public MidiBuffer {
 public:
  // `capacity` bytes of event storage per port.
  MidiBufferWin32(unsigned char portCount, unsigned short capacity, const std::string& name);

  // False when the port's storage is full or the port does not exist. An invalid
  // voice event is skipped with a warning and counts as taken (true), so a filler does
  // not offer it again and again.
  bool AddEventToBuffer(unsigned char port, const qarn_midi::VoiceEvent& event) override;
  void DoneAddingEventsToBuffer() override {}
  bool GetBufferIsFull(unsigned char port) override;
  void* GetPacketDataAtPortIndex(unsigned char port) override;
  unsigned short GetPortEventCount(unsigned char port) override;
  void ResetPortEventCounts() override;
  // Also the tick of port 0's stream buffer.
  void SetTickIndex(unsigned int tick) override;
  std::size_t GetStoredEventCount(unsigned char port) override;
  bool GetStoredEvent(unsigned char port, std::size_t index, uint8_t& status, uint8_t& data1, uint8_t& data2) override;
  uint8_t WireChannel(unsigned char port, uint8_t channel) const override { return port == 0 ? channel : 15; }

  DataBuffer& GetDataBuffer(unsigned char port);

  // Prepare or unprepare every port's stream buffer for a stream (failures throw
  // MidiImplementationError). Unpreparing skips buffers prepared for another stream.
  void PrepareHeaders(MidiStreamHandle stream);
  void UnprepareHeaders(MidiStreamHandle stream);
  // Sets the port's stream buffer aside (the stream still holds it) and puts a fresh
  // one, prepared for the stream, in its place.
  void QuarantineDataBuffer(unsigned char port, MidiStreamHandle stream);
  // Drops the quarantined buffers that the stream has handed back.
  void CleanUpQuarantinedDataBuffers(MidiStreamHandle stream);
  bool GetHasQuarantinedDataBuffers();
  unsigned int GetQuarantinedDataBufferCount();
  // Appends a no-operation event with the callback flag to port 0.
  void AddPositionCallback();

 private:
  std::shared_ptr<DataBuffer> MakeDataBuffer_(unsigned char port) const;

  const unsigned short m_capacity;
  const std::string m_bufferName;
  std::vector<std::shared_ptr<DataBuffer>> m_dataBuffers;
  std::vector<std::shared_ptr<DataBuffer>> m_quarantined;
};

// A buffer of this platform with `capacityBytes` of event storage per port; the
// caller owns it.
MidiBuffer* CreateMidiBuffer(unsigned char portCount, unsigned short capacityBytes, const std::string& name);
