#pragma once
// The virtual MIDI backend: one output and one input device by default (names not
// beginning "QARN"), no hardware. Its output streams send each header at once (the
// MIDI clock is the only timing here: stream deltas are not waited for) and, while
// recording is on, record every event with its CLOCK_MONOTONIC time and port.
// Recording is off by default: the program plays on this backend for a whole show
// when no sequencer is present, and a record kept for ever would grow without end.
// Its inputs deliver
// messages that tests inject, on a thread other than the one that hands "done"
// back. Tests and benchmarks drive it through the test functions below.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/mme/callback_thread.h"
#include "platform/mme/midi_backend.h"

namespace qarn::mme {

class VirtualMidiStreamOut;
class VirtualMidiIn;

class VirtualMidiBackend : public MidiBackend {
 public:
  struct CapturedEvent {
    std::chrono::nanoseconds time{0};  // MonotonicNow() when the event was sent
    unsigned device = 0;
    std::uint8_t port = 0;     // the header's port
    std::uint64_t stream = 0;  // MidiStreamOut::Id()
    StreamEvent event;

    std::uint8_t Type() const { return EventType(event.event); }
    std::uint8_t Status() const { return static_cast<std::uint8_t>(event.event); }
    std::uint8_t Data1() const { return static_cast<std::uint8_t>(event.event >> 8); }
    std::uint8_t Data2() const { return static_cast<std::uint8_t>(event.event >> 16); }
  };

  VirtualMidiBackend();
  ~VirtualMidiBackend() override;

  std::string Name() const override { return "virtual"; }
  unsigned OutputDeviceCount() override;
  Result GetOutputDeviceCaps(unsigned device, OutputDeviceCaps& caps) override;
  unsigned InputDeviceCount() override;
  Result GetInputDeviceCaps(unsigned device, InputDeviceCaps& caps) override;
  Result OpenStreamOut(unsigned device, MidiStreamOut::DoneCallback done,
                       std::unique_ptr<MidiStreamOut>& stream) override;
  Result OpenIn(unsigned device, MidiIn::DataCallback callback, std::unique_ptr<MidiIn>& input) override;

  // --- test functions ---

  // Replaces the device lists (devices already open keep working).
  void SetOutputDevices(std::vector<std::string> names);
  void SetInputDevices(std::vector<std::string> names);

  // A message arriving at an input device; false when no input is open on it.
  // Delivered on the callback thread if the input is started by then.
  bool Inject(unsigned inputDevice, std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0);

  // Recording of sent events, off until a test or tool asks for it. Turning it off
  // keeps what was recorded; nothing sent meanwhile is recorded.
  void SetRecording(bool on);
  bool Recording() const { return m_recording.load(); }

  // Every event recorded and not yet taken, in sending order.
  std::vector<CapturedEvent> Captured() const;
  std::size_t CapturedCount() const;
  void ClearCaptured();
  // Appends the events recorded since the last take (or clear) to `into`, in sending
  // order, and forgets them here: a collector that takes after every clock step
  // copies each event once. The record keeps its room, so the clock's thread does
  // not allocate again for it.
  void TakeCaptured(std::vector<CapturedEvent>& into);

  // While set, output streams refuse every header (kError), as a device that failed.
  void SetRefuseSends(bool refuse) { m_refuse.store(refuse); }
  bool RefuseSends() const { return m_refuse.load(); }

  // While set, output streams send headers but keep their "done" back, as a driver
  // that holds on to buffers; clearing it hands the held ones back.
  void SetWithholdDone(bool withhold);
  bool WithholdDone() const { return m_withhold.load(); }

  // Returns once every callback posted so far has run.
  void WaitForCallbacks() {
    m_inputCallbacks.WaitUntilDelivered();
    m_outputCallbacks.WaitUntilDelivered();
  }

 private:
  friend class VirtualMidiStreamOut;
  friend class VirtualMidiIn;

  void Record_(unsigned device, std::uint64_t stream, const StreamHeader& header);
  void Released_(VirtualMidiStreamOut* stream);
  void Released_(VirtualMidiIn* input);
  void Destroyed_(VirtualMidiStreamOut* stream);

  // Output "done" and input data on threads of their own (see callback_thread.h).
  CallbackThread m_outputCallbacks;
  CallbackThread m_inputCallbacks;
  std::atomic<bool> m_withhold{false};
  std::atomic<bool> m_refuse{false};
  std::atomic<bool> m_recording{false};

  // Lock order: m_streamsMutex, then a stream's own lock, then m_openMutex,
  // m_captureMutex (the last two are never held together with anything else taken
  // after them).
  std::mutex m_streamsMutex;
  std::set<VirtualMidiStreamOut*> m_streams;  // alive, for releasing withheld "done"

  std::mutex m_openMutex;
  std::vector<std::string> m_outputNames;
  std::vector<std::string> m_inputNames;
  std::set<unsigned> m_openOutputs;
  std::map<unsigned, VirtualMidiIn*> m_openInputs;

  mutable std::mutex m_captureMutex;
  std::vector<CapturedEvent> m_captured;
};

}  // namespace qarn::mme
