#pragma once
// The MIDI output of this platform: output ports feeding one stream device
// (WinSynth), the clock step that sends one buffer per MIDI clock, and the delayed
// downbeat delivery (DelayedGui, 0.22 seconds at first).
//
// Set-up: construct, Initialize(portCount), then CreateSynthOutput once before
// anything is heard. The constructor installs the clock step as the clock's callback.
//
// Destruction disarms the clock, closes the gate through which the clock reaches the
// clock step and waits for a step in progress, so the clock, which outlives the
// output, never calls into a destroyed one. Destroy the output without holding the
// player lock (a step in progress may be waiting for it).

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "midi/midi_output.h"
#include "platform/mme/callback_gate.h"
#include "platform/mme/midi_backends.h"
#include "platform/mme/thread_timer.h"

class DelayedGui;
class MidiOutputPortsWin32;
class WinSynth;

class MidiOutputWin32 : public MidiOutput {
 public:
  static constexpr double kInitialGuiDelaySeconds = 0.22;
  static constexpr double kMaxGuiDelaySeconds = 0.25;
  // How long past the delay the stopped thread lets positions come due before it
  // delivers the rest at once, and its bound on all of it.
  static constexpr std::chrono::milliseconds kPositionsPatienceMargin{50};
  static constexpr std::chrono::milliseconds kPositionsTimeout{5000};
  static constexpr double kGuiDelayStepSeconds = 0.01;

  // `backend` supplies the stream device and the port capabilities; `guiTimer` paces
  // the delayed downbeats (by default a timer thread of the output's own) and must
  // outlive the output.
  MidiOutputWin32(unsigned char portCount, FillCallback fill, DownbeatCallback downbeat, StoppedCallback stopped,
                  ClockIsActiveCallback clockIsActive, CheckCaesuraCallback checkCaesura, MidiClock& clock,
                  std::recursive_mutex* playerLock, qarn::mme::MidiBackend& backend = qarn::mme::GetMidiBackend(),
                  qarn::mme::Timer* guiTimer = nullptr);
  ~MidiOutputWin32() override;

  // Replaces the stream device: disconnects and closes the old one, opens output
  // device 0 (MidiDeviceUnavailable when it cannot), prepares every buffer for it and
  // restarts it.
  void CreateSynthOutput() override;
  void CreateKeysOutput() override {}
  void CreateAudioUnitOutput(const kit::ptr_map<unsigned short, qarn_midi::VoiceTrack>&) override {}
  // Also drops quarantined stream buffers that came back and undelivered downbeats.
  void DisarmPlayback() override;
  void ResetMidiOutput() override;
  // The downbeat delay in steps of 0.01 s within [0, 0.25], reported to the user
  // interface in whole milliseconds.
  void DecreaseGuiDelay() override;
  void IncreaseGuiDelay() override;
  MidiOutputPorts& GetPorts() override;

  // The clock step, once per MIDI clock on the clock's thread (see the class comment
  // of MidiOutput): under the player lock it sends the play buffer (after an
  // all-notes-off or all-controllers-off the buffer asks for), publishes its program
  // changes, records its tick, queues a downbeat for a clock that starts a click,
  // frees the buffer and moves on; a last buffer sends only an all-notes-off and stops
  // playback, and so does a caesura the check-caesura callback reports. A play buffer
  // not filled within 1 second is tried again at the next clock. Exceptions are
  // logged and end the step.
  void ProcessMidiClock(double bpm);

  DelayedGui& GetDelayedGui() { return *m_delayedGui; }
  // The stream device, null before CreateSynthOutput.
  WinSynth* GetSynth();

 protected:
  void WaitForPositionsBeforeStop_() override;

 private:
  void DisarmKeepingPositions_();
  void ProcessMidiClock_(double bpm);
  void StopAfterThisClock_(StopReason reason);
  void SetGuiDelay_(double seconds);

  qarn::mme::MidiBackend& m_backend;
  std::unique_ptr<MidiOutputPortsWin32> m_ports;
  std::mutex m_synthMutex;  // guards m_synth and m_connected
  std::unique_ptr<WinSynth> m_synth;
  std::pair<WinSynth*, MidiOutputPortsWin32*> m_connected{nullptr, nullptr};
  std::unique_ptr<qarn::mme::ThreadTimer> m_ownGuiTimer;
  std::unique_ptr<DelayedGui> m_delayedGui;
  std::shared_ptr<qarn::mme::CallbackGate> m_clockGate;
};
