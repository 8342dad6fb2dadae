#include "midi/midi_output_win32.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/notify/gui_dispatcher.h"
#include "core/qarn_log_exception.h"
#include "kit/cout_buffer.h"
#include "midi/delayed_gui.h"
#include "midi/midi_buffer.h"
#include "midi/midi_clock.h"
#include "midi/midi_output_ports_win32.h"
#include "midi/qarn_midi_error.h"
#include "midi/win_synth.h"

MidiOutputWin32::MidiOutputWin32(unsigned char portCount, FillCallback fill, DownbeatCallback downbeat,
                                 StoppedCallback stopped, ClockIsActiveCallback clockIsActive,
                                 CheckCaesuraCallback checkCaesura, MidiClock& clock, std::recursive_mutex* playerLock,
                                 qarn::mme::MidiBackend& backend, qarn::mme::Timer* guiTimer)
    : MidiOutput(std::move(fill), downbeat, std::move(stopped), std::move(clockIsActive), std::move(checkCaesura),
                 clock, playerLock),
      m_backend(backend),
      m_ports(std::make_unique<MidiOutputPortsWin32>(portCount, backend)),
      m_clockGate(std::make_shared<qarn::mme::CallbackGate>()) {
  if (guiTimer == nullptr) {
    m_ownGuiTimer = std::make_unique<qarn::mme::ThreadTimer>(4, qarn::mme::ThreadPriority::Normal, "delayed_gui_timer");
    guiTimer = m_ownGuiTimer.get();
  }
  m_delayedGui = std::make_unique<DelayedGui>(std::move(downbeat), kInitialGuiDelaySeconds, *guiTimer);
  // The gate outlives the output inside the clock's callback: once closed, the
  // callback is a no-op.
  m_clock.SetMidiClockCallback(
      [gate = m_clockGate, this](double bpm) { gate->Run(gate->Epoch(), [this, bpm] { ProcessMidiClock(bpm); }); });
}

MidiOutputWin32::~MidiOutputWin32() {
  m_clock.DisarmPlayback();
  StopPlaybackForExit_();
  // A step waiting for the play buffer returns at once.
  if (MidiBuffer* play = GetRingBuffer(GetPlayBufferIndex())) {
    play->SetHasData(true);
  }
  m_clockGate->CloseAndWait();
  // A stopped thread waiting for positions to be shown stops waiting.
  m_delayedGui->Reset();
  ExitThreads();
  m_delayedGui.reset();
  std::unique_ptr<WinSynth> synth;
  {
    std::scoped_lock lock(m_synthMutex);
    synth = std::move(m_synth);
    m_connected = {nullptr, nullptr};
  }
  if (synth) {
    try {
      m_ports->DisconnectSynth(*synth);
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
  }
  // Closing the stream here, before the buffers go, means no "done" reaches them later.
  synth.reset();
}

void MidiOutputWin32::CreateSynthOutput() {
  std::scoped_lock lock(m_synthMutex);
  if (m_synth) {
    m_ports->DisconnectSynth(*m_synth);
    m_synth.reset();
    m_connected = {nullptr, nullptr};
  }
  auto synth = std::make_unique<WinSynth>(m_backend);
  try {
    m_ports->ConnectSynth(*synth);
  } catch (...) {
    // No port may keep a binding to a device that is about to close.
    try {
      m_ports->DisconnectSynth(*synth);
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
    throw;
  }
  m_synth = std::move(synth);
  m_connected = {m_synth.get(), m_ports.get()};
  // A device opened again holds nothing the record knows of.
  ForgetReceivers_();
}

WinSynth* MidiOutputWin32::GetSynth() {
  std::scoped_lock lock(m_synthMutex);
  return m_synth.get();
}

void MidiOutputWin32::DisarmPlayback() {
  DisarmKeepingPositions_();
  // A stop, pause or seek by the user: what was played before is not shown any more.
  m_delayedGui->Reset();
}

void MidiOutputWin32::DisarmKeepingPositions_() {
  MidiOutput::DisarmPlayback();
  std::scoped_lock lock(m_synthMutex);
  if (m_synth)
    m_ports->CleanUpQuarantinedDataBuffers(m_synth->GetHandle());
}

void MidiOutputWin32::WaitForPositionsBeforeStop_() {
  // Each when it is heard, as long as the delay lasts; the rest at once, so none is
  // shown after the position where playback rests.
  const auto delay = std::chrono::duration<double>(m_delayedGui->GetSecondsDelay());
  m_delayedGui->DeliverAllPending(
      std::chrono::duration_cast<std::chrono::milliseconds>(delay) + kPositionsPatienceMargin, kPositionsTimeout);
}

void MidiOutputWin32::ResetMidiOutput() {
  std::scoped_lock lock(GetMutex());
  m_delayedGui->Reset();
}

void MidiOutputWin32::SetGuiDelay_(double seconds) {
  // Kept on the 10 ms grid, so repeated steps do not collect rounding errors.
  const double delay = std::round(std::clamp(seconds, 0.0, kMaxGuiDelaySeconds) * 100.0) / 100.0;
  m_delayedGui->SetSecondsDelay(delay);
  notify::guiDispatcher.SendGuiDelayMessage(static_cast<int>(std::lround(delay * 1000.0)));
}

void MidiOutputWin32::DecreaseGuiDelay() { SetGuiDelay_(m_delayedGui->GetSecondsDelay() - kGuiDelayStepSeconds); }

void MidiOutputWin32::IncreaseGuiDelay() { SetGuiDelay_(m_delayedGui->GetSecondsDelay() + kGuiDelayStepSeconds); }

MidiOutputPorts& MidiOutputWin32::GetPorts() { return *m_ports; }

void MidiOutputWin32::ProcessMidiClock(double bpm) {
  try {
    ProcessMidiClock_(bpm);
  } catch (...) {
    QarnLogCurrentException(__FILE__, __LINE__);
  }
}

void MidiOutputWin32::StopAfterThisClock_(StopReason reason) {
  // The beats heard up to here are still shown: the stopped thread waits for them.
  DisarmKeepingPositions_();
  SignalAsyncStoppedCallback(reason);
}

void MidiOutputWin32::ProcessMidiClock_(double bpm) {
  std::unique_lock<std::recursive_mutex> playerLock;
  if (m_playerLock != nullptr)
    playerLock = std::unique_lock(*m_playerLock);
  DoClockIsActiveCallback();
  if (!PlaybackIsActive())
    return;

  MidiBuffer& buffer = GetPlayBuffer();
  if (!buffer.WaitUntilReadyForOutput())
    return;

  unsigned int tick = 0;
  {
    std::unique_lock output(GetMutex(), std::defer_lock);
    std::unique_lock bufferLock(buffer.GetMutex(), std::defer_lock);
    std::lock(output, bufferLock);
    if (!PlaybackIsActive())
      return;
    if (buffer.GetWasTakenBack()) {
      // A clock a jump took back: silent, and its old position is neither shown, nor
      // recorded, nor checked for a caesura.
      buffer.SetHasData(false);
      IncrementPlayBufferIndex();
      return;
    }
    const int clockNumber = buffer.GetClockNumber();

    if (buffer.GetIsLastBuffer()) {
      // The last buffer's own events are not sent: it only marks the end.
      AllNotesOff();
      bufferLock.unlock();
      output.unlock();
      StopAfterThisClock_(StopReason::EndOfSong);
      return;
    }

    if (buffer.GetShouldSendAllNotesOff()) {
      SendResetBeforeBuffer_();
    } else if (buffer.GetShouldSendAllCCsOff()) {
      AllCCsOff();
    }
    try {
      SendAndRecord_(buffer);
    } catch (const InvalidVoiceEvent&) {
      kit::CoutBuffer out;
      out << "InvalidVoiceEvent MidiOutputWin32::ProcessMidiClock" << kit::endl;
    }
    // Its programs are reported when the buffer is refilled (DoFillMidiBufferCallback):
    // the report's listeners take locks and allocate, which the clock step must not.
    buffer.SetWasSent();
    tick = buffer.GetTickIndex();
    SetBpmAtTickIndex(bpm, tick);
    if (clockNumber == 0) {
      m_delayedGui->SignalDelayedCallback(tick);
    }
    buffer.SetHasData(false);
    IncrementPlayBufferIndex();
  }
  if (DoCheckCaesuraCallback(tick)) {
    // The clock just sent is the last before the caesura: the stopped thread waits until
    // it is heard, so the beat before the caesura is shown for as long as it sounds and
    // where playback rests only once the music is heard to rest there.
    m_delayedGui->SignalDelayedCallback(tick);
    StopAfterThisClock_(StopReason::Caesura);
  }
}
