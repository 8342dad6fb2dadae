/*
 * Turns show positions into a stream of MIDI time-code pieces and counts how far the receiver has
 * been told. An interval call settles the previous interval, resynchronises if needed, sends one
 * piece and leaves the rest to the timer callback, which sends one per call until the sent
 * position reaches the target. Nested calls lock m_mutex again, so it must stay recursive.
 */
#include "midi/midi_time_code_thread.h"

#include "core/qarn_log_exception.h"

MidiTimeCodeThread::~MidiTimeCodeThread() = default;

void MidiTimeCodeThread::SetFrameRate(FrameRate rate) {
  std::scoped_lock lock(m_mutex);
  // A timer already armed is not cancelled here: its next callback sends nothing, finds the sent
  // position level with the target and cancels it.
  m_sendingFuture = false;
  m_frameRate = rate;
  m_nextCode = MidiTimeCode(0.0, rate);
  m_sentPosition = MidiTimeCode(0.0, rate);
  m_target = MidiTimeCode(0.0, rate);
}

FrameRate MidiTimeCodeThread::GetFrameRate() const {
  std::scoped_lock lock(m_mutex);
  return m_frameRate;
}

void MidiTimeCodeThread::SendMidiTimeCodeWithSeconds(double seconds) {
  SendMidiTimeCode(MidiTimeCode(seconds, GetFrameRate()));
}

void MidiTimeCodeThread::SendMidiTimeCode(const MidiTimeCode& code) {
  SendFullFrameMessage(code.GetFullFrameMessage());
}

void MidiTimeCodeThread::SetMidiTimeCodeInterval(double startSeconds, double endSeconds, double durationSeconds) {
  CancelFutureQuarterFrameMessages();
  std::scoped_lock lock(m_mutex);
  // What the last interval still owed the receiver.
  std::vector<QuarterFrameMessage> owed;
  while (m_sentPosition < m_target) {
    owed.push_back(GetNextQuarterFrameMessage());
  }
  if (!owed.empty()) {
    SendQuarterFrameMessages(owed);
  }
  const MidiTimeCode start(startSeconds, m_frameRate);
  if (start != m_sentPosition) {
    // The show jumped: restart the receiver at the frame, then catch up the quarters.
    m_sentPosition = start;
    // Piece 0 has to start on a frame: for a start at quarter 2, the loop below sends pieces 0 and
    // 1 to get back to it.
    m_sentPosition.SetQuarterFrameIndex(0);
    m_nextCode = m_sentPosition;
    m_pieceIndex = 0;
    SendMidiTimeCode(m_sentPosition);
    std::vector<QuarterFrameMessage> quarters;
    while (m_sentPosition < start) {
      quarters.push_back(GetNextQuarterFrameMessage());
    }
    if (!quarters.empty()) {
      SendQuarterFrameMessages(quarters);
    }
  }
  m_target = MidiTimeCode(endSeconds, m_frameRate);
  const uint64_t pieces = m_target.GetDifferenceAsQuarterFrameCount(m_sentPosition);
  if (pieces != 0) {
    SendQuarterFrameMessages({GetNextQuarterFrameMessage()});
  }
  if (pieces > 1) {
    // With 8 pieces over 0.4 seconds, one has gone out above and seven follow 0.05 seconds apart.
    SendFutureQuarterFrameMessages(durationSeconds / static_cast<double>(pieces));
  }
}

QuarterFrameMessage MidiTimeCodeThread::GetNextQuarterFrameMessage() {
  // All eight pieces of a round describe one code, so m_nextCode stays put while m_sentPosition
  // gains a quarter frame each time: pieces 0 to 7 come from frame 10, the next piece 0 from frame
  // 12.
  const QuarterFrameMessage message = m_nextCode.GetQuarterFrameMessage(m_pieceIndex);
  IncrementQuarterFrameMessageIndex();
  m_sentPosition.IncrementQuarterFrame();
  return message;
}

void MidiTimeCodeThread::IncrementQuarterFrameMessageIndex() {
  m_pieceIndex = static_cast<uint8_t>((m_pieceIndex + 1) % 8);
  if (m_pieceIndex == 0) {
    // Eight pieces span two frames.
    ++m_nextCode;
    ++m_nextCode;
  }
}

void MidiTimeCodeThread::SendFutureQuarterFrameMessages(double intervalSeconds) {
  {
    std::scoped_lock lock(m_mutex);
    // One step ahead, not the interval's end; stored before the flag, so a thread body that sees
    // the flag set also sees these times.
    m_futureEndTime = GetCurrentTimeSeconds() + intervalSeconds;
    m_futureInterval = intervalSeconds;
    m_sendingFuture = true;
  }
  Wake_();
}

void MidiTimeCodeThread::CancelFutureQuarterFrameMessages() {
  {
    std::scoped_lock lock(m_mutex);
    m_sendingFuture = false;
  }
  CancelTimer();
}

void MidiTimeCodeThread::QuarterFrameMessageTimerCallback() {
  std::scoped_lock lock(m_mutex);
  if (m_sendingFuture) {
    SendQuarterFrameMessages({GetNextQuarterFrameMessage()});
  }
  if (!(m_sentPosition < m_target)) {
    // This reaches CancelTimer from inside the timer's callback with m_mutex held, so a
    // CancelTimer that waits for the callback to finish would hang.
    CancelFutureQuarterFrameMessages();
  }
}

void MidiTimeCodeThread::Start() {
  {
    std::scoped_lock lock(m_mutex);
    m_running = true;
  }
  m_thread = std::thread([this] {
    try {
      Run();
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
  });
}

void MidiTimeCodeThread::Stop() {
  {
    std::scoped_lock lock(m_mutex);
    m_running = false;
    m_sendingFuture = false;
  }
  Wake_();
  CancelTimer();
  // Joined without m_mutex, which the thread may need in order to finish; the check lets Stop run
  // without Start, or twice.
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void MidiTimeCodeThread::Wake_() {
  // Taking the wake mutex orders this against a waiter's predicate check.
  { std::scoped_lock lock(m_wakeMutex); }
  m_wake.notify_all();
}

bool MidiTimeCodeThread::IsRunning() const { return m_running; }

bool MidiTimeCodeThread::IsSendingFutureMessages() const { return m_sendingFuture; }

double MidiTimeCodeThread::GetFutureEndTime() const { return m_futureEndTime; }

double MidiTimeCodeThread::GetFutureInterval() const { return m_futureInterval; }
