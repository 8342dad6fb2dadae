#include "midi/midi_output.h"

#include <algorithm>
#include <stdexcept>

#include "core/notify/callback_dispatcher.h"
#include "core/qarn_log_exception.h"
#include "core/voice_message.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/format.h"
#include "kit/logging.h"
#include "kit/thread_names.h"
#include "midi/all_notes_off.h"
#include "midi/midi_buffer_win32.h"
#include "midi/midi_clock.h"
#include "midi/midi_output_ports.h"
#include "midi/midi_queue_thread.h"

namespace {

using std_midi::sb::CONTROL_CHANGE;
using std_midi::sb::PROGRAM_CHANGE;
using namespace std_midi::cc;

}  // namespace

MidiOutput::MidiOutput(FillCallback fill, DownbeatCallback downbeat, StoppedCallback stopped,
                       ClockIsActiveCallback clockIsActive, CheckCaesuraCallback checkCaesura, MidiClock& clock,
                       std::recursive_mutex* playerLock)
    : m_clock(clock),
      m_playerLock(playerLock),
      m_fill(std::move(fill)),
      m_downbeat(std::move(downbeat)),
      m_stopped(std::move(stopped)),
      m_clockIsActive(std::move(clockIsActive)),
      m_checkCaesura(std::move(checkCaesura)),
      m_timeCode([](double, double, double) {}) {}

MidiOutput::~MidiOutput() { ExitThreads(); }

void MidiOutput::Initialize(unsigned char portCount) {
  {
    std::scoped_lock lock(m_outputLock);
    if (!m_ring.empty())
      return;
    m_portCount = portCount;
  }
  auto create = [&](const std::string& name) {
    std::shared_ptr<MidiBuffer> buffer(CreateMidiBuffer(portCount, kBufferCapacityBytes, name));
    GetPorts().RegisterMidiBuffer(buffer);
    return buffer;
  };
  std::vector<std::shared_ptr<MidiBuffer>> ring;
  for (int index = 0; index < kRingSize; ++index) {
    ring.push_back(create(kit::format("Main Buffer %d", index)));
  }
  auto allNotesOff = create("allNotesOffBuffer");
  auto allCCsOff = create("allCCsOffBuffer");
  auto oneShot = create("oneShotBuffer");
  // Every port: notes held on another port than 0 must stop at a stop, pause or seek too.
  AddAllNotesOffOnEveryPort(*allNotesOff);
  AddAllCCsOff(*allCCsOff);
  for (const auto& buffer : ring)
    buffer->SetReceiverSource(this);
  oneShot->SetReceiverSource(this);
  {
    std::scoped_lock lock(m_receiversMutex);
    m_receivers = ReceiverState(portCount);
  }
  {
    std::scoped_lock lock(m_outputLock);
    m_ring = std::move(ring);
    m_allNotesOffBuffer = std::move(allNotesOff);
    m_allCCsOffBuffer = std::move(allCCsOff);
    m_oneShotBuffer = std::move(oneShot);
  }
  m_queueThread = std::make_shared<MidiQueueThread>(*this, m_threadManager);
  StartAsyncStoppedThread();
  m_abruptEnd = std::make_unique<qarn::core::AbruptEndDuty>([this] {
    PrepareForExit();
    SendSweep_(Sweep::Stop);
  });
}

std::vector<std::string> MidiOutput::GetTrackManuAndSubType(unsigned short) { return {}; }

void MidiOutput::SetGlobalReverb(float) { throw kit::NotImplementedError("Global Reverb Not Supported"); }

bool MidiOutput::OnQueueThread_() const { return m_queueThread && m_queueThread->IsCurrentThread(); }

void MidiOutput::PrimeBuffers(std::unique_lock<std::recursive_mutex>& outputLock) {
  if (m_playbackActive) {
    kit::CoutBuffer out;
    out << "PrimeBuffers called with playback_ enabled." << kit::endl;
    kit::PrintStackTrace(20);
    throw std::logic_error("PrimeBuffers() must only be called when playback is stopped.");
  }
  if (m_ring.empty()) {
    throw std::logic_error("PrimeBuffers() called before Initialize().");
  }
  m_primingInProgress = true;
  // What the ring held is never sent now.
  m_liveFillsFrom = m_fillSequence + 1;
  m_playIndex = 0;
  m_fillIndex = 0;
  outputLock.unlock();

  // Relocks the caller's lock and ends the priming however the fill ends; a failed
  // priming leaves the buffers needing priming.
  bool primed = false;
  struct Finish {
    MidiOutput& output;
    std::unique_lock<std::recursive_mutex>& lock;
    bool& primed;
    ~Finish() {
      lock.lock();
      output.m_primingInProgress = false;
      if (primed)
        output.m_needsPriming = false;
    }
  } finish{*this, outputLock, primed};

  std::scoped_lock bufferLocks(m_ring[0]->GetMutex(), m_ring[1]->GetMutex(), m_ring[2]->GetMutex(),
                               m_ring[3]->GetMutex());
  for (int count = 0; count < kRingSize; ++count) {
    MidiBuffer& buffer = GetFillBuffer();
    DoFillMidiBufferCallback(buffer, count == 0);
    IncrementFillBufferIndex();
  }
  primed = true;
}

bool MidiOutput::ArmPlayback() {
  std::scoped_lock lock(m_outputLock);
  if (m_playbackActive)
    return true;
  if (m_primingInProgress || m_needsPriming || m_exiting)
    return false;
  m_playbackActive = true;
  {
    std::scoped_lock manager(m_threadManager.mutex);
    m_threadManager.active = true;
  }
  m_threadManager.wakeCondition.notify_all();
  return true;
}

void MidiOutput::DisarmPlayback() {
  m_clock.DisarmPlayback();
  {
    std::unique_lock output(m_outputLock, std::defer_lock);
    std::unique_lock manager(m_threadManager.mutex, std::defer_lock);
    std::lock(output, manager);
    m_playbackActive = false;
    m_threadManager.active = false;
    // From inside the fill (the queue thread itself) there is nothing to wait for: the
    // thread parks when the fill returns.
    if (!m_threadManager.queueParked && !m_threadManager.exit && !OnQueueThread_()) {
      MidiBuffer* fill = m_ring.empty() ? nullptr : m_ring[static_cast<std::size_t>(m_fillIndex)].get();
      output.unlock();
      // A queue thread waiting for this buffer to be sent goes on and parks.
      if (fill != nullptr)
        fill->SetHasData(false);
      m_threadManager.parkCondition.wait(manager,
                                         [this] { return m_threadManager.queueParked || m_threadManager.exit; });
      manager.unlock();
      std::lock(output, manager);
    }
    m_needsPriming = true;
  }
  notify::callbackDispatcher.Notify(notify::names::disarmedPlayback);
}

void MidiOutput::PrepareForExit() {
  m_clock.DisarmPlayback();
  std::scoped_lock lock(m_outputLock, m_threadManager.mutex);
  m_playbackActive = false;
  m_threadManager.active = false;
}

bool MidiOutput::PlaybackIsActive() {
  std::scoped_lock lock(m_outputLock);
  return m_playbackActive;
}

bool MidiOutput::GetPrimeBuffersInProgress() {
  std::scoped_lock lock(m_outputLock);
  return m_primingInProgress;
}

bool MidiOutput::GetNeedsPriming() {
  std::scoped_lock lock(m_outputLock);
  return m_needsPriming;
}

void MidiOutput::Seek(unsigned int tick) {
  std::scoped_lock lock(m_outputLock);
  m_tickIndex = tick;
}

unsigned int MidiOutput::GetTickIndex() {
  std::scoped_lock lock(m_outputLock);
  return m_tickIndex;
}

void MidiOutput::SetBpmAtTickIndex(double, unsigned int tick) {
  std::scoped_lock lock(m_outputLock);
  m_tickIndex = tick;
}

int MidiOutput::GetFillBufferIndex() {
  std::scoped_lock lock(m_outputLock);
  return m_fillIndex;
}

int MidiOutput::GetPlayBufferIndex() {
  std::scoped_lock lock(m_outputLock);
  return m_playIndex;
}

MidiBuffer& MidiOutput::GetFillBuffer() {
  std::scoped_lock lock(m_outputLock);
  return *m_ring.at(static_cast<std::size_t>(m_fillIndex));
}

MidiBuffer& MidiOutput::GetPlayBuffer() {
  std::scoped_lock lock(m_outputLock);
  return *m_ring.at(static_cast<std::size_t>(m_playIndex));
}

void MidiOutput::IncrementFillBufferIndex() {
  std::scoped_lock lock(m_outputLock);
  m_fillIndex = (m_fillIndex + 1) % kRingSize;
}

void MidiOutput::IncrementPlayBufferIndex() {
  std::scoped_lock lock(m_outputLock);
  m_playIndex = (m_playIndex + 1) % kRingSize;
}

MidiBuffer* MidiOutput::GetRingBuffer(int index) {
  std::scoped_lock lock(m_outputLock);
  if (index < 0 || static_cast<std::size_t>(index) >= m_ring.size())
    return nullptr;
  return m_ring[static_cast<std::size_t>(index)].get();
}

void MidiOutput::SendSideBuffer_(MidiBuffer* buffer) {
  if (buffer == nullptr)
    return;
  std::scoped_lock lock(m_outputLock, buffer->GetMutex());
  SendAndRecord_(*buffer);
}

void MidiOutput::AllNotesOff() { SendSweep_(Sweep::Stop); }

void MidiOutput::AllNotesOffIfOwed() {
  {
    std::scoped_lock receivers(m_receiversMutex);
    if (!m_sweepOwed)
      return;
  }
  SendSweep_(Sweep::Stop);
}

void MidiOutput::SendSweep_(Sweep sweep) {
  MidiBuffer* buffer = m_allNotesOffBuffer.get();
  if (buffer == nullptr)
    return;
  std::scoped_lock lock(m_outputLock, buffer->GetMutex());
  buffer->Reset();
  {
    std::scoped_lock receivers(m_receiversMutex);
    // A receiver may ignore all-notes-off: the keys it holds are released one by one.
    for (unsigned port = 0; port < m_receivers.GetPortCount(); ++port) {
      for (unsigned wire = 0; wire < 16; ++wire) {
        const ReceiverState::Channel& channel = *m_receivers.Find(port, wire);
        if (channel.keys.none())
          continue;
        for (unsigned key = 0; key < 128; ++key) {
          if (channel.keys.test(key))
            buffer->AddEventToBuffer(static_cast<unsigned char>(port),
                                     qarn_midi::VoiceEvent(0, static_cast<uint8_t>(0x80 | wire),
                                                           static_cast<uint8_t>(key), channel.velocities[key]));
        }
      }
    }
  }
  AddAllNotesOffPerReceiverChannel(*buffer);
  buffer->DoneAddingEventsToBuffer();
  SendAndRecord_(*buffer, sweep);
}

void MidiOutput::SendResetBeforeBuffer_() {
  MidiBuffer* buffer = m_allNotesOffBuffer.get();
  if (buffer == nullptr)
    return;
  std::scoped_lock lock(m_outputLock, buffer->GetMutex());
  buffer->Reset();
  AddAllNotesOffOnEveryPort(*buffer);
  SendAndRecord_(*buffer);
}

void MidiOutput::ForgetReceivers_() {
  std::scoped_lock receivers(m_receiversMutex);
  m_receivers.Forget();
  m_sweepOwed = true;
}

void MidiOutput::TakeBackUnsent() {
  // Each buffer under its own lock alone, as a priming holds the buffers' locks before
  // the output's: a buffer being sent is sent whole before it is looked at.
  std::array<MidiBuffer*, kRingSize> ring{};
  for (int index = 0; index < kRingSize; ++index)
    ring[static_cast<std::size_t>(index)] = GetRingBuffer(index);
  for (MidiBuffer* buffer : ring) {
    if (buffer == nullptr)
      continue;
    std::scoped_lock bufferLock(buffer->GetMutex());
    // The song's last buffer too: the jump moves the music on, the song does not end.
    if (!buffer->GetHasData() || buffer->GetWasTakenBack())
      continue;
    buffer->TakeBackEvents();
  }
  // Nothing of the old position is left to go out: what it sounds goes off now, not
  // when the new position's first clock comes.
  SendSweep_(Sweep::Jump);
}

void MidiOutput::AllCCsOff() { SendSideBuffer_(m_allCCsOffBuffer.get()); }

bool MidiOutput::AddTrackEvent_(MidiBuffer& buffer, unsigned char status, unsigned short track, unsigned char data1,
                                unsigned char data2) {
  const unsigned port = track >> 4;
  if (port >= m_portCount) {
    kit::CoutBuffer out;
    out << "WARNING: event for track " << track << " dropped: port " << port << " is not one of the "
        << static_cast<int>(m_portCount) << " output ports." << kit::endl;
    return false;
  }
  const auto eventStatus = static_cast<uint8_t>(status | (track & 0x0F));
  return buffer.AddEventToBuffer(static_cast<unsigned char>(port), qarn_midi::VoiceEvent(0, eventStatus, data1, data2));
}

void MidiOutput::InjectSingleEvent(unsigned char status, unsigned short track, unsigned char data1,
                                   unsigned char data2) {
  MidiBuffer* buffer = m_oneShotBuffer.get();
  if (buffer == nullptr)
    return;
  std::scoped_lock lock(m_outputLock, buffer->GetMutex());
  buffer->Reset();
  const bool added = AddTrackEvent_(*buffer, status, track, data1, data2);
  buffer->DoneAddingEventsToBuffer();
  if (added)
    SendAndRecord_(*buffer);
}

void MidiOutput::SendAllNotesOff(unsigned short track) {
  MidiBuffer* buffer = m_oneShotBuffer.get();
  if (buffer == nullptr)
    return;
  std::scoped_lock lock(m_outputLock, buffer->GetMutex());
  buffer->Reset();
  const bool added = AddTrackEvent_(*buffer, CONTROL_CHANGE, track, kAllNotesOff, 0) &&
                     AddTrackEvent_(*buffer, CONTROL_CHANGE, track, kResetAllControllers, 0);
  buffer->DoneAddingEventsToBuffer();
  if (added)
    SendAndRecord_(*buffer);
}

void MidiOutput::SetTrackProgramId(unsigned short track, unsigned char program) {
  InjectSingleEvent(PROGRAM_CHANGE, track, program, 0);
}

void MidiOutput::SetAllTracksProgramId(const std::map<unsigned short, unsigned char>& programs) {
  MidiBuffer* buffer = m_oneShotBuffer.get();
  if (buffer == nullptr)
    return;
  std::scoped_lock lock(m_outputLock, buffer->GetMutex());
  buffer->Reset();
  for (const auto& [track, program] : programs) {
    AddTrackEvent_(*buffer, PROGRAM_CHANGE, track, program, 0);
  }
  buffer->DoneAddingEventsToBuffer();
  SendAndRecord_(*buffer);
}

void MidiOutput::SendNow(const std::function<void(MidiBuffer&)>& fill) {
  MidiBuffer* buffer = m_oneShotBuffer.get();
  if (buffer == nullptr)
    return;
  std::scoped_lock lock(m_outputLock, buffer->GetMutex());
  buffer->Reset();
  fill(*buffer);
  buffer->DoneAddingEventsToBuffer();
  SendAndRecord_(*buffer);
}

void MidiOutput::DoFillMidiBufferCallback(MidiBuffer& buffer, bool first) {
  // The programs the buffer carried when it was last played, reported here rather
  // than on the clock step.
  buffer.SendProgramChangesOfSent();
  buffer.Reset();
  if (first)
    buffer.SetIsFirstBuffer();
  buffer.SetFillSequence(++m_fillSequence);
  m_fill(buffer);
}

void MidiOutput::SendAndRecord_(MidiBuffer& buffer, Sweep sweep) {
  // On the sending thread, as each port goes out: what reached a receiver, and only that.
  struct Recorder final : MidiOutputPorts::Listener {
    MidiOutput& output;
    MidiBuffer& buffer;
    Sweep sweep;
    bool whole = true;
    Recorder(MidiOutput& o, MidiBuffer& b, Sweep s) : output(o), buffer(b), sweep(s) {}
    void PortSent(unsigned port, MidiOutputPorts::PortSend outcome) override {
      std::scoped_lock lock(output.m_receiversMutex);
      ReceiverState& receivers = output.m_receivers;
      switch (outcome) {
        case MidiOutputPorts::PortSend::Sent:
          receivers.ApplyPort(buffer, port);
          if (sweep == Sweep::None && buffer.GetStoredEventCount(static_cast<unsigned char>(port)) != 0)
            output.m_sweepOwed = true;
          // After a stop whatever plays next sends its whole state: a synth changed
          // while the show stands is set again.
          if (sweep == Sweep::Stop)
            receivers.ForgetPort(port);
          return;
        case MidiOutputPorts::PortSend::Failed:
          // Some of it may have reached the receiver, or none: not known. A key it may
          // have struck, or failed to release, counts as down, so the next sweep
          // releases it.
          receivers.PressPort(buffer, port);
          receivers.ForgetPort(port, ReceiverState::Keys::Keep);
          output.m_sweepOwed = true;
          whole = false;
          return;
        case MidiOutputPorts::PortSend::NotBound:
          return;
      }
    }
    ~Recorder() {
      // Sent or not, a ring fill is done with.
      std::scoped_lock lock(output.m_receiversMutex);
      output.m_sentSequence = std::max(output.m_sentSequence, buffer.GetFillSequence());
      --output.m_sending;
    }
  };
  {
    std::scoped_lock lock(m_receiversMutex);
    ++m_sending;
  }
  Recorder recorder(*this, buffer, sweep);
  GetPorts().SendMidiBuffer(buffer, &recorder);
  // Not reached when a port threw: the sweep is still owed.
  if (sweep == Sweep::Stop && recorder.whole) {
    std::scoped_lock lock(m_receiversMutex);
    m_sweepOwed = false;
  }
}

ReceiverState MidiOutput::GetReceivers() {
  std::scoped_lock lock(m_receiversMutex);
  return m_receivers;
}

void MidiOutput::ExpectedReceivers(MidiBuffer& current, ReceiverState& out) {
  // Read whole: never while a send is under way, which applies its buffer port by port
  // and counts a ring fill as sent after the last, so each buffer is counted once. A
  // send holds nothing a fill holds (the stream lock, the buffer being filled).
  uint64_t sent = 0;
  while (true) {
    {
      std::scoped_lock lock(m_receiversMutex);
      if (m_sending == 0) {
        out = m_receivers;
        sent = m_sentSequence;
        break;
      }
    }
    std::this_thread::yield();
  }
  // The ring is fixed once initialised; only the filling thread refills its buffers.
  const uint64_t from = std::max(sent + 1, m_liveFillsFrom.load());
  const uint64_t to = current.GetFillSequence();
  std::array<MidiBuffer*, kRingSize> pending{};
  std::size_t count = 0;
  for (const auto& buffer : m_ring) {
    const uint64_t sequence = buffer->GetFillSequence();
    if (buffer.get() != &current && sequence >= from && sequence < to)
      pending[count++] = buffer.get();
  }
  std::sort(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count),
            [](MidiBuffer* a, MidiBuffer* b) { return a->GetFillSequence() < b->GetFillSequence(); });
  for (std::size_t i = 0; i < count; ++i) {
    MidiBuffer& buffer = *pending[i];
    // The caller holds `current`'s lock, and the next fill holds this one's while it
    // looks at `current`: no order between them. Whoever else holds a pending buffer
    // (the clock step sending it, a take-back) holds it briefly and waits for no other
    // buffer, so trying until it is free cannot deadlock. Sent meanwhile, it is still
    // applied here: the record read above did not have it.
    std::unique_lock lock(buffer.GetMutex(), std::try_to_lock);
    while (!lock.owns_lock()) {
      std::this_thread::yield();
      lock.try_lock();
    }
    if (buffer.GetWasTakenBack())
      continue;
    if (buffer.GetIsLastBuffer()) {
      // The song's end: the stop's sweep, after which nothing is known.
      out.Forget();
      continue;
    }
    if (buffer.PeekShouldSendAllNotesOff())
      out.ApplyAllNotesOff();
    out.ApplyBuffer(buffer);
  }
  // Its own reset goes out before its events.
  if (current.PeekShouldSendAllNotesOff())
    out.ApplyAllNotesOff();
  out.ApplyBuffer(current);
}

void MidiOutput::DoDownbeatCallback(unsigned int tick) { m_downbeat(tick); }

void MidiOutput::DoStoppedCallback(StopReason reason) { m_stopped(reason); }

void MidiOutput::DoClockIsActiveCallback() { m_clockIsActive(); }

bool MidiOutput::DoCheckCaesuraCallback(unsigned int tick) { return m_checkCaesura(tick); }

void MidiOutput::SetTimeCodeCallback(TimeCodeCallback callback) {
  std::scoped_lock lock(m_outputLock);
  m_timeCode = std::move(callback);
}

void MidiOutput::DoTimeCodeCallback(double a, double b, double c) {
  TimeCodeCallback callback;
  {
    std::scoped_lock lock(m_outputLock);
    callback = m_timeCode;
  }
  try {
    callback(a, b, c);
  } catch (...) {
    QarnLogCurrentException(__FILE__, __LINE__);
  }
}

void MidiOutput::SignalAsyncStoppedCallback(StopReason reason) {
  {
    std::scoped_lock lock(m_stoppedMutex);
    if (m_pendingStopCount == m_pendingStops.size()) {
      m_firstPendingStop = (m_firstPendingStop + 1) % m_pendingStops.size();
      --m_pendingStopCount;
    }
    m_pendingStops[(m_firstPendingStop + m_pendingStopCount) % m_pendingStops.size()] = reason;
    ++m_pendingStopCount;
  }
  m_stoppedSignal.notify_one();
}

void MidiOutput::StartAsyncStoppedThread() {
  if (m_stoppedThread.joinable())
    return;
  m_stoppedThread = std::thread([this] { AsyncStoppedRunLoop(); });
}

void MidiOutput::AsyncStoppedRunLoop() {
  kit::threadNames.SetNameOfCurrentThread("MidiOutput::AsyncStoppedThread");
  std::unique_lock lock(m_stoppedMutex);
  while (true) {
    m_stoppedSignal.wait(lock, [this] { return m_pendingStopCount > 0 || m_stoppedExiting; });
    if (m_stoppedExiting)
      return;
    const StopReason reason = m_pendingStops[m_firstPendingStop];
    m_firstPendingStop = (m_firstPendingStop + 1) % m_pendingStops.size();
    --m_pendingStopCount;
    lock.unlock();
    // A failing callback is logged; later stops are still reported.
    try {
      WaitForPositionsBeforeStop_();
      DoStoppedCallback(reason);
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
    lock.lock();
  }
}

void MidiOutput::QueueWaitForPlayback() {
  std::unique_lock lock(m_threadManager.mutex);
  if (!m_threadManager.active && !m_threadManager.exit) {
    m_threadManager.queueParked = true;
    m_threadManager.parkCondition.notify_all();
    m_threadManager.wakeCondition.wait(lock, [this] { return m_threadManager.active || m_threadManager.exit; });
  }
  m_threadManager.queueParked = false;
}

bool MidiOutput::QueueShouldFill() {
  std::scoped_lock lock(m_threadManager.mutex);
  return m_threadManager.active && !m_threadManager.exit;
}

void MidiOutput::StopPlaybackForExit_() {
  {
    std::scoped_lock lock(m_outputLock, m_threadManager.mutex);
    m_playbackActive = false;
    m_threadManager.active = false;
    m_exiting = true;
  }
  // A clock step that is disarming (the last buffer) waits for the queue thread to
  // park; the wake it relies on can be undone by the kick the platform output gives
  // a step waiting for its buffer, so the wait ends by the exit instead.
  if (m_queueThread)
    m_queueThread->Exit();
}

void MidiOutput::ExitThreads() {
  // Before anything the duty uses goes (the platform output's ports among it).
  m_abruptEnd.reset();
  StopPlaybackForExit_();
  notify::callbackDispatcher.RemoveCallbacksForTarget(this);
  // A clock step waiting for the play buffer returns at once and finds playback off.
  if (MidiBuffer* play = GetRingBuffer(GetPlayBufferIndex())) {
    std::scoped_lock lock(play->GetMutex());
    play->SetHasData(true);
  }
  if (m_queueThread) {
    m_queueThread->Exit();
    m_queueThread->Join();
  }
  {
    std::scoped_lock lock(m_stoppedMutex);
    m_stoppedExiting = true;
  }
  m_stoppedSignal.notify_all();
  if (m_stoppedThread.joinable())
    m_stoppedThread.join();
}
