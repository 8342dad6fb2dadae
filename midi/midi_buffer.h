#pragma once
// The MIDI events of one MIDI clock for every output port, with what the clock step
// must know about that clock (tick, clock number, clocks per click, time codes,
// first or last buffer, pending all-notes-off or all-controllers-off).
//
// A buffer is also the hand-over point between the thread that fills it and the
// thread that sends it: the has-data flag, under its own mutex, says which side owns
// it. The filler resets it, adds events and ends with SetHasData(true) (or
// SetIsLastBuffer(true)); the sender waits with WaitUntilReadyForOutput, sends under
// the buffer lock and hands it back with SetHasData(false).
//
// The event storage belongs to the platform's subclass; events are stored without a
// time of their own, since a buffer leaves at once when its clock comes.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/voice_track.h"

class ReceiverSource;

class MidiBuffer {
 public:
  MidiBuffer(unsigned char portCount, const std::string& name);
  MidiBuffer(const MidiBuffer&) = delete;
  MidiBuffer& operator=(const MidiBuffer&) = delete;
  virtual ~MidiBuffer() = default;

  // False when the port's storage is full (or the port does not exist); the event is
  // then not stored.
  virtual bool AddEventToBuffer(unsigned char port, const qarn_midi::VoiceEvent& event) = 0;
  virtual void DoneAddingEventsToBuffer() = 0;
  virtual bool GetBufferIsFull(unsigned char port) = 0;
  // The raw event storage of the port, for the platform's send.
  virtual void* GetPacketDataAtPortIndex(unsigned char port) = 0;
  // The base's count for the port; 0 when none was recorded.
  virtual unsigned short GetPortEventCount(unsigned char port);
  // Prepares the buffer for the next fill. The all-controllers-off flag survives: it
  // is cleared when read.
  virtual void Reset();
  // Drops the events, the programs and the flags filled in (a last buffer's too): the
  // clock still comes, silent and without a position of its own (GetWasTakenBack).
  void TakeBackEvents();
  // Taken back since the last reset: the clock step sends nothing for it and reads no
  // tick, clock number or caesura from it.
  bool GetWasTakenBack();
  virtual void ResetPortEventCounts();
  virtual void SetTickIndex(unsigned int tick);
  // The events stored for the port, in order, as they go out; none by default.
  virtual std::size_t GetStoredEventCount(unsigned char /*port*/) { return 0; }
  virtual bool GetStoredEvent(unsigned char /*port*/, std::size_t /*index*/, uint8_t& /*status*/, uint8_t& /*data1*/,
                              uint8_t& /*data2*/) {
    return false;
  }
  // The channel a track's channel arrives on at the port.
  virtual uint8_t WireChannel(unsigned char /*port*/, uint8_t channel) const { return channel; }

  // What the receivers hold before this buffer's events: set by the output that sends
  // it; null for a buffer no output sends.
  void SetReceiverSource(ReceiverSource* source) { m_receivers = source; }
  ReceiverSource* GetReceiverSource() const { return m_receivers; }
  // The order of fills (set by the output): later fills are sent later.
  void SetFillSequence(uint64_t sequence) { m_fillSequence = sequence; }
  uint64_t GetFillSequence() const { return m_fillSequence; }
  // Whether the all-notes-off asked for is still to be sent; does not clear it.
  bool PeekShouldSendAllNotesOff();

  // Under the buffer lock.
  unsigned char GetPortCount();
  std::string GetName();
  unsigned int GetTickIndex();
  int GetClockNumber();
  void SetClockNumber(int clockNumber);
  bool GetIsFirstBuffer();
  void SetIsFirstBuffer();
  bool GetIsLastBuffer();
  // Marking the last buffer also hands it to the sender.
  void SetIsLastBuffer(bool last);
  void SetPluginIds(std::pair<unsigned int, std::vector<unsigned int>>&& ids);
  // Ignored on the first buffer after priming: nothing sounded before it.
  void SetShouldSendAllNotesOff();
  void SetShouldSendAllCCsOff();
  // Each flag is reported once: reading clears it.
  bool GetShouldSendAllNotesOff();
  bool GetShouldSendAllCCsOff();
  // Publishes the programs that passed into the buffer since its last reset
  // (notify::names::currentProgramIds), when there were any.
  void SendProgramChanges();
  // The clock step marks the buffer as sent; whoever refills it next reports its
  // programs first (SendProgramChangesOfSent), so the report and its listeners (the
  // mixer's lock, the user interface) never run on the clock step.
  void SetWasSent();
  void SendProgramChangesOfSent();

  // Plain reads and writes by the filler while it owns the buffer.
  void SetClocksPerClick(int clocksPerClick) { m_clocksPerClick = clocksPerClick; }
  void SetTimeCodeSeconds(double seconds) { m_timeCodeSeconds = seconds; }
  double GetTimeCodeSeconds() const { return m_timeCodeSeconds; }
  void SetNextTimeCodeSeconds(double seconds) { m_nextTimeCodeSeconds = seconds; }
  double GetNextTimeCodeSeconds() const { return m_nextTimeCodeSeconds; }
  bool GetHasPluginIds() const { return m_hasPluginIds; }
  const std::pair<unsigned int, std::vector<unsigned int>>& GetOnDeckPluginIds() const { return m_onDeckPluginIds; }
  // Seconds of one MIDI clock at the tempo.
  double GetClockTimeSeconds(double bpm) const;

  // Hand-over between filler and sender.
  void SetHasData(bool hasData);
  bool GetHasData();
  // Waits while the buffer holds data; returns true.
  bool WaitUntilNeedsData();
  // Waits at most one second for the buffer to hold data; false on time-out.
  bool WaitUntilReadyForOutput();

  // Recursive, so a filler may call the locking accessors while holding it.
  std::recursive_mutex& GetMutex() { return m_lock; }

 protected:
  // Records a program change (key port × 256 + channel); subclasses call it for each
  // event they store.
  void FilterProgramChange(unsigned char port, const qarn_midi::VoiceEvent& event);

 private:
  std::recursive_mutex m_lock;
  ReceiverSource* m_receivers = nullptr;
  std::atomic<uint64_t> m_fillSequence{0};
  std::mutex m_handOverMutex;
  std::condition_variable m_handOverSignal;
  bool m_hasData = false;
  unsigned char m_portCount;
  unsigned int m_tickIndex = 0;
  bool m_isLastBuffer = false;
  bool m_isFirstBuffer = false;
  int m_clockNumber = 0;
  std::map<unsigned char, unsigned short> m_portEventCounts;
  std::string m_name;
  bool m_hasPluginIds = false;
  std::pair<unsigned int, std::vector<unsigned int>> m_onDeckPluginIds;
  std::map<unsigned short, unsigned char> m_programChanges;
  bool m_shouldSendAllNotesOff = false;
  bool m_shouldSendAllCCsOff = false;
  bool m_wasSent = false;
  bool m_wasTakenBack = false;
  double m_timeCodeSeconds = 0.0;
  double m_nextTimeCodeSeconds = 0.0;
  int m_clocksPerClick = 24;
};
