/*
 * Stores what is added as one list per port, so a test can read back what was put in. An event is
 * appended only while its port exists and has room, and only then shown to the base class's
 * program change filter. Stored events stay readable, singly by index or as a whole list, until a
 * reset empties the ports.
 */
#pragma once
// A MidiBuffer that keeps its events in memory, with a capacity in events per port,
// for tests and benchmarks of what the streams put into buffers.

#include <cstddef>
#include <vector>

#include "midi/midi_buffer.h"

class MemoryMidiBuffer : public MidiBuffer {
 public:
  explicit MemoryMidiBuffer(unsigned char portCount = 1, size_t capacityPerPort = 4096)
      : MidiBuffer(portCount, "memory"), m_capacity(capacityPerPort), m_ports(portCount) {}

  bool AddEventToBuffer(unsigned char port, const qarn_midi::VoiceEvent& event) override {
    if (port >= m_ports.size() || m_ports[port].size() >= m_capacity)
      return false;
    m_ports[port].push_back(event);
    // Reached only by a stored event, so a refused one is not seen as a program change.
    FilterProgramChange(port, event);
    return true;
  }
  void DoneAddingEventsToBuffer() override { ++doneCount; }
  bool GetBufferIsFull(unsigned char port) override {
    // A port out of range counts as full, matching the refusal in AddEventToBuffer.
    return port >= m_ports.size() || m_ports[port].size() >= m_capacity;
  }
  // The pointer may dangle once the port's list grows; an unknown port throws.
  void* GetPacketDataAtPortIndex(unsigned char port) override { return m_ports.at(port).data(); }
  void ResetPortEventCounts() override {
    MidiBuffer::ResetPortEventCounts();
    for (auto& events : m_ports)
      events.clear();
  }

  std::size_t GetStoredEventCount(unsigned char port) override {
    return port < m_ports.size() ? m_ports[port].size() : 0;
  }
  bool GetStoredEvent(unsigned char port, std::size_t index, uint8_t& status, uint8_t& data1,
                      uint8_t& data2) override {
    if (port >= m_ports.size() || index >= m_ports[port].size())
      return false;
    const qarn_midi::VoiceEvent& event = m_ports[port][index];
    status = event.GetStatus();
    data1 = event.GetData1();
    data2 = event.GetData2();
    return true;
  }

  const std::vector<qarn_midi::VoiceEvent>& Events(unsigned char port = 0) const { return m_ports.at(port); }
  // Empties the storage, as the output does between fills.
  void Clear() { ResetPortEventCounts(); }

  int doneCount = 0;

 private:
  size_t m_capacity;
  std::vector<std::vector<qarn_midi::VoiceEvent>> m_ports;
};
