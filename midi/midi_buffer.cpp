/*
 * Keeps the state of one MIDI clock and passes it between a filling and a sending thread. The
 * recursive m_lock guards the locked accessors' data, while m_handOverMutex guards the has-data
 * flag, so a thread waiting for its turn does not block the accessors. Programs gathered by
 * FilterProgramChange during the fill are published later, once SetWasSent has marked the buffer.
 */
#include "midi/midi_buffer.h"

#include <chrono>

#include "core/notify/callback_dispatcher.h"

MidiBuffer::MidiBuffer(unsigned char portCount, const std::string& name) : m_portCount(portCount), m_name(name) {}

unsigned short MidiBuffer::GetPortEventCount(unsigned char port) {
  std::scoped_lock lock(m_lock);
  const auto found = m_portEventCounts.find(port);
  return found == m_portEventCounts.end() ? 0 : found->second;
}

void MidiBuffer::Reset() {
  // Taking both mutexes in one scoped_lock avoids deadlock whatever order another thread uses.
  // ResetPortEventCounts then locks m_lock again, which works because it is recursive.
  std::scoped_lock lock(m_handOverMutex, m_lock);
  m_hasData = false;
  m_tickIndex = 0;
  m_isLastBuffer = false;
  m_isFirstBuffer = false;
  m_shouldSendAllNotesOff = false;
  m_clockNumber = 0;
  ResetPortEventCounts();
  // Programs not yet reported are lost here, so SendProgramChangesOfSent has to run before the
  // reset.
  m_programChanges.clear();
  m_wasSent = false;
  m_wasTakenBack = false;
  m_hasPluginIds = false;
}

void MidiBuffer::TakeBackEvents() {
  std::scoped_lock lock(m_lock);
  ResetPortEventCounts();
  m_programChanges.clear();
  m_isLastBuffer = false;
  m_shouldSendAllNotesOff = false;
  // Reset leaves this flag alone, so without this line the request would outlive the next refill.
  m_shouldSendAllCCsOff = false;
  m_wasTakenBack = true;
  DoneAddingEventsToBuffer();
}

bool MidiBuffer::GetWasTakenBack() {
  std::scoped_lock lock(m_lock);
  return m_wasTakenBack;
}

void MidiBuffer::ResetPortEventCounts() {
  std::scoped_lock lock(m_lock);
  m_portEventCounts.clear();
}

void MidiBuffer::SetTickIndex(unsigned int tick) {
  std::scoped_lock lock(m_lock);
  m_tickIndex = tick;
}

unsigned char MidiBuffer::GetPortCount() {
  std::scoped_lock lock(m_lock);
  return m_portCount;
}

std::string MidiBuffer::GetName() {
  std::scoped_lock lock(m_lock);
  return m_name;
}

unsigned int MidiBuffer::GetTickIndex() {
  std::scoped_lock lock(m_lock);
  return m_tickIndex;
}

int MidiBuffer::GetClockNumber() {
  std::scoped_lock lock(m_lock);
  return m_clockNumber;
}

void MidiBuffer::SetClockNumber(int clockNumber) {
  std::scoped_lock lock(m_lock);
  m_clockNumber = clockNumber;
}

bool MidiBuffer::GetIsFirstBuffer() {
  std::scoped_lock lock(m_lock);
  return m_isFirstBuffer;
}

void MidiBuffer::SetIsFirstBuffer() {
  std::scoped_lock lock(m_lock);
  m_isFirstBuffer = true;
}

bool MidiBuffer::GetIsLastBuffer() {
  std::scoped_lock lock(m_lock);
  return m_isLastBuffer;
}

void MidiBuffer::SetIsLastBuffer(bool last) {
  {
    std::scoped_lock lock(m_lock);
    m_isLastBuffer = last;
  }
  // Handed over only after the flag is set and this method's lock released, so the woken sender
  // sees the last-buffer mark. Passing false leaves the has-data state as it was.
  if (last)
    SetHasData(true);
}

void MidiBuffer::SetPluginIds(std::pair<unsigned int, std::vector<unsigned int>>&& ids) {
  std::scoped_lock lock(m_lock);
  m_onDeckPluginIds = std::move(ids);
  m_hasPluginIds = true;
}

// The first-buffer mark is tested now, not at sending, so SetIsFirstBuffer must come before the
// request.
void MidiBuffer::SetShouldSendAllNotesOff() {
  std::scoped_lock lock(m_lock);
  if (!m_isFirstBuffer)
    m_shouldSendAllNotesOff = true;
}

bool MidiBuffer::PeekShouldSendAllNotesOff() {
  std::scoped_lock lock(m_lock);
  return m_shouldSendAllNotesOff;
}

void MidiBuffer::SetShouldSendAllCCsOff() {
  std::scoped_lock lock(m_lock);
  if (!m_isFirstBuffer)
    m_shouldSendAllCCsOff = true;
}

// Reading and clearing under one lock keeps two callers from both getting true for one request.
bool MidiBuffer::GetShouldSendAllNotesOff() {
  std::scoped_lock lock(m_lock);
  const bool should = m_shouldSendAllNotesOff;
  m_shouldSendAllNotesOff = false;
  return should;
}

bool MidiBuffer::GetShouldSendAllCCsOff() {
  std::scoped_lock lock(m_lock);
  const bool should = m_shouldSendAllCCsOff;
  m_shouldSendAllCCsOff = false;
  return should;
}

void MidiBuffer::SendProgramChanges() {
  std::scoped_lock lock(m_lock);
  if (m_programChanges.empty())
    return;
  // Listeners run with the buffer lock held. The map is not cleared, so calling this again before
  // a reset publishes the same programs again.
  notify::callbackDispatcher.Notify(notify::names::currentProgramIds, m_programChanges);
}

void MidiBuffer::SetWasSent() {
  std::scoped_lock lock(m_lock);
  m_wasSent = true;
}

void MidiBuffer::SendProgramChangesOfSent() {
  std::scoped_lock lock(m_lock);
  if (!m_wasSent)
    return;
  // Cleared before publishing, so one send gives at most one report.
  m_wasSent = false;
  SendProgramChanges();
}

// The tempo counts clicks per minute: 24 clocks per click at 120 make 48 clocks a second, or about
// 0.0208 seconds each.
double MidiBuffer::GetClockTimeSeconds(double bpm) const { return 1.0 / (m_clocksPerClick * bpm / 60.0); }

bool MidiBuffer::GetHasData() {
  std::scoped_lock lock(m_handOverMutex);
  return m_hasData;
}

void MidiBuffer::SetHasData(bool hasData) {
  {
    std::scoped_lock lock(m_handOverMutex);
    m_hasData = hasData;
  }
  // Filler and sender wait on the same signal for opposite states.
  m_handOverSignal.notify_all();
}

bool MidiBuffer::WaitUntilNeedsData() {
  std::unique_lock lock(m_handOverMutex);
  m_handOverSignal.wait(lock, [this] { return !m_hasData; });
  return true;
}

bool MidiBuffer::WaitUntilReadyForOutput() {
  std::unique_lock lock(m_handOverMutex);
  // The result is the flag's state when the wait ends, so data arriving right at the deadline
  // still counts.
  return m_handOverSignal.wait_for(lock, std::chrono::seconds(1), [this] { return m_hasData; });
}

void MidiBuffer::FilterProgramChange(unsigned char port, const qarn_midi::VoiceEvent& event) {
  if ((event.GetStatus() & 0xF0) != 0xC0)
    return;
  std::scoped_lock lock(m_lock);
  // Channel 5 on port 2 has the key 2 × 256 + 5 = 517. A later change on the same port and channel
  // overwrites the earlier one, so the last program is what gets reported.
  m_programChanges[static_cast<unsigned short>(port * 256 + (event.GetStatus() & 0x0F))] = event.GetData1();
}
