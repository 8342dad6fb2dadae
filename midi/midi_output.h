#pragma once
// The platform-neutral, multi-buffered MIDI output. A ring of four MidiBuffers stays
// filled ahead of playback by the queue thread (MidiQueueThread), which asks the
// owner to fill the next free buffer through the fill callback; the MIDI clock calls
// the platform output's clock step once per MIDI clock, which sends exactly one
// buffer, frees it for refilling and moves the ring on. Three side buffers hold the
// prepared all-notes-off and all-controllers-off and the one-shot immediate events.
//
// Transport (the player's order): PrimeBuffers fills the four buffers, ArmPlayback
// starts the queue thread filling; DisarmPlayback stops it (the queue thread is
// parked when it returns) and PrimeBuffers must run again before the next arm. A
// seek or restart is disarm, Seek, PrimeBuffers, ArmPlayback.
//
// Threads and locks: the player's thread (transport, immediate events), the queue
// thread (fill), the clock step, the stopped thread (the stopped callback, never on
// the clock thread). Lock order: player lock, then the output lock together with one
// buffer's lock (taken as a pair), then the thread manager's mutex, then a buffer's
// hand-over mutex. The fill callback runs under no output lock. DisarmPlayback waits
// for the queue thread to park: never call it while holding the output lock.
//
// Lifetime: ExitThreads (called by the platform output's destructor, and again here
// harmlessly) stops and joins both threads, so the output must not be destroyed from
// its own fill or stopped callback. The clock must outlive the output.

#include <array>
#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/abrupt_end.h"
#include "core/voice_track.h"
#include "kit/ptr_map.h"
#include "midi/midi_thread_manager.h"
#include "midi/receiver_state.h"

class MidiBuffer;
class MidiClock;
class MidiOutputPorts;
class MidiQueueThread;

class MidiOutput : public ReceiverSource {
 public:
  using FillCallback = std::function<void(MidiBuffer& buffer)>;
  using DownbeatCallback = std::function<void(unsigned int tick)>;
  // Why the output stopped: its last buffer was played, or the check-caesura callback
  // asked for a stop.
  enum class StopReason : uint8_t { EndOfSong, Caesura };
  // The stopped callback is told the reason (the player decides under its own lock
  // what the stop means, whatever happened since). A callable that takes no reason
  // is accepted as well (both convert implicitly, as a std::function would).
  class StoppedCallback {
   public:
    template <std::invocable<StopReason> F>
    StoppedCallback(F callback) : m_callback(std::move(callback)) {}
    template <std::invocable F>
    StoppedCallback(F callback) : m_callback([callback = std::move(callback)](StopReason) mutable { callback(); }) {}
    void operator()(StopReason reason) const { m_callback(reason); }

   private:
    std::function<void(StopReason)> m_callback;
  };
  using ClockIsActiveCallback = std::function<void()>;
  using CheckCaesuraCallback = std::function<bool(unsigned int tick)>;
  using TimeCodeCallback = std::function<void(double, double, double)>;

  static constexpr int kRingSize = 4;
  // Event storage per port of every buffer the output creates.
  static constexpr unsigned short kBufferCapacityBytes = 65535;

  // Creates no buffers and no threads (Initialize does).
  MidiOutput(FillCallback fill, DownbeatCallback downbeat, StoppedCallback stopped, ClockIsActiveCallback clockIsActive,
             CheckCaesuraCallback checkCaesura, MidiClock& clock, std::recursive_mutex* playerLock);
  virtual ~MidiOutput();
  MidiOutput(const MidiOutput&) = delete;
  MidiOutput& operator=(const MidiOutput&) = delete;

  // Creates and registers the four ring buffers and the three side buffers, prepares
  // the reset buffers, then starts the queue and stopped threads. Once only.
  void Initialize(unsigned char portCount);

  virtual void CreateSynthOutput() = 0;
  virtual void CreateKeysOutput() = 0;
  virtual void CreateAudioUnitOutput(const kit::ptr_map<unsigned short, qarn_midi::VoiceTrack>& tracks) = 0;
  // Disarms the clock, stops the queue thread (waits until it is parked), marks the
  // buffers as needing priming and posts notify::names::disarmedPlayback.
  virtual void DisarmPlayback();
  virtual void ResetMidiOutput() {}
  virtual void DecreaseGuiDelay() {}
  virtual void IncreaseGuiDelay() {}
  virtual std::vector<std::string> GetTrackManuAndSubType(unsigned short track);
  // kit::NotImplementedError "Global Reverb Not Supported".
  virtual void SetGlobalReverb(float level);
  virtual MidiOutputPorts& GetPorts() = 0;

  // Fills the four ring buffers through the fill callback, the first marked as first.
  // The caller holds the output lock in `outputLock`; it is released while filling and
  // held again on return. While playback is active: std::logic_error "PrimeBuffers()
  // must only be called when playback is stopped." and nothing changes.
  void PrimeBuffers(std::unique_lock<std::recursive_mutex>& outputLock);
  // True when playback is (now) active; false, changing nothing, while priming or
  // before the buffers were primed since the last disarm.
  bool ArmPlayback();
  void PrepareForExit();
  bool PlaybackIsActive();
  bool GetPrimeBuffersInProgress();
  // True from a disarm (and construction) until the ring has been primed again.
  bool GetNeedsPriming();
  void Seek(unsigned int tick);
  unsigned int GetTickIndex();
  // The clock step records the tick of the buffer it has sent.
  void SetBpmAtTickIndex(double bpm, unsigned int tick);

  int GetFillBufferIndex();
  int GetPlayBufferIndex();
  // The ring element at the index; std::out_of_range before Initialize.
  MidiBuffer& GetFillBuffer();
  MidiBuffer& GetPlayBuffer();
  void IncrementFillBufferIndex();
  void IncrementPlayBufferIndex();
  // The ring element `index`, or null (before Initialize, or outside the ring).
  MidiBuffer* GetRingBuffer(int index);

  // Immediate events, sent at once outside the ring. A track whose port has no
  // storage is dropped with a warning; a value of 0x80 or more is never sent.
  //
  // The stop's sweep, a panic button: note-offs for the keys the receivers hold down,
  // then controllers 123 and 121 once per receiver channel, sent whole at every call.
  // The record then forgets what the ports that took it hold: whatever plays next sends
  // its whole state, so a synth changed while the show is stopped is set again. A port
  // whose send fails is unknown, and its keys count as down, so the next sweep
  // releases them again.
  void AllNotesOff();
  // The engine's own repeat of a stop: the sweep, unless the last one went out whole
  // and nothing went out since.
  void AllNotesOffIfOwed();
  void AllCCsOff();
  void SendAllNotesOff(unsigned short track);
  void SetTrackProgramId(unsigned short track, unsigned char program);
  void SetAllTracksProgramId(const std::map<unsigned short, unsigned char>& programs);
  // The events `fill` adds to the one-shot buffer, sent at once as one buffer.
  void SendNow(const std::function<void(MidiBuffer&)>& fill);

  // A jump while playing, made by the caller that has just moved the fill's position
  // (holding what keeps the next fill from running): every ring buffer filled and not
  // yet sent is taken back, the song's last one too, so nothing of the old position
  // goes out any more (its clocks still come, silent and without a position); then the
  // keys the receivers hold are released at once, with 123 and 121 once per receiver
  // channel, outside the ring. The record keeps the rest: the new position's first
  // fill sends what differs.
  void TakeBackUnsent();

  // Resets the buffer, marks it first when asked, then calls the fill callback.
  void DoFillMidiBufferCallback(MidiBuffer& buffer, bool first);
  // Call the stored callbacks; an empty one throws std::bad_function_call.
  void DoDownbeatCallback(unsigned int tick);
  void DoStoppedCallback(StopReason reason);
  void DoClockIsActiveCallback();
  bool DoCheckCaesuraCallback(unsigned int tick);
  void SetTimeCodeCallback(TimeCodeCallback callback);
  // Logs what the time-code callback throws.
  void DoTimeCodeCallback(double a, double b, double c);

  // One call of the stopped callback on the stopped thread per signal, with its
  // reason. Allocates nothing (the clock step signals).
  void SignalAsyncStoppedCallback(StopReason reason);
  void StartAsyncStoppedThread();
  // Ends playback and both threads; idempotent.
  void ExitThreads();

  std::recursive_mutex& GetMutex() { return m_outputLock; }

  // What the receivers hold from everything this output has sent (see ReceiverState).
  ReceiverState GetReceivers();
  // What they will hold when `current` goes out: the sent state, then the ring's buffers
  // filled before it and not yet sent, then its own events so far. On the filling thread.
  void ExpectedReceivers(MidiBuffer& current, ReceiverState& out) override;

  // For the queue thread: returns once playback is active or the thread must exit
  // (parking meanwhile), and whether it should fill now.
  void QueueWaitForPlayback();
  bool QueueShouldFill();

 protected:
  // Called on the stopped thread before the stopped callback: a platform output whose
  // positions reach the display late waits here until those of the music played
  // before the stop have been delivered, so the player's move of the display to where
  // it rests comes after them.
  virtual void WaitForPositionsBeforeStop_() {}
  // The prepared side buffers; null before Initialize.
  MidiBuffer* GetAllNotesOffBuffer() { return m_allNotesOffBuffer.get(); }
  // Ends playback for good before the platform output stops its clock step, and
  // tells the queue thread to end (it is joined by ExitThreads).
  void StopPlaybackForExit_();

  // What a sweep leaves in the record: a stop's forgets what the ports that took it
  // hold; a jump's keeps it (the next fill sends what differs).
  enum class Sweep : uint8_t { None, Stop, Jump };
  // Sends the buffer through the ports and records, port by port as each is sent, what
  // it carried on the receivers: a port whose send failed or timed out is unknown from
  // then on (its keys count as down), and a port with no device bound records nothing.
  // A ring buffer's fill is then done with (see ExpectedReceivers).
  void SendAndRecord_(MidiBuffer& buffer, Sweep sweep = Sweep::None);
  // The reset a buffer asks for before its events: 123 and 121 once per receiver
  // channel; the record applies it and keeps the rest.
  void SendResetBeforeBuffer_();
  // The port's device was opened again: what it held is not known.
  void ForgetReceivers_();

  MidiClock& m_clock;
  std::recursive_mutex* const m_playerLock;

 private:
  void InjectSingleEvent(unsigned char status, unsigned short track, unsigned char data1, unsigned char data2);
  bool AddTrackEvent_(MidiBuffer& buffer, unsigned char status, unsigned short track, unsigned char data1,
                      unsigned char data2);
  void SendSideBuffer_(MidiBuffer* buffer);
  // Note-offs for the keys the record holds, then 123 and 121 once per receiver channel.
  void SendSweep_(Sweep sweep);
  void AsyncStoppedRunLoop();
  bool OnQueueThread_() const;

  std::recursive_mutex m_outputLock;
  FillCallback m_fill;
  DownbeatCallback m_downbeat;
  StoppedCallback m_stopped;
  ClockIsActiveCallback m_clockIsActive;
  CheckCaesuraCallback m_checkCaesura;
  TimeCodeCallback m_timeCode;

  std::vector<std::shared_ptr<MidiBuffer>> m_ring;
  std::shared_ptr<MidiBuffer> m_allNotesOffBuffer;
  std::shared_ptr<MidiBuffer> m_allCCsOffBuffer;
  std::shared_ptr<MidiBuffer> m_oneShotBuffer;
  unsigned char m_portCount = 0;
  int m_playIndex = 0;
  int m_fillIndex = 0;
  bool m_playbackActive = false;
  unsigned int m_tickIndex = 0;
  bool m_exiting = false;
  bool m_primingInProgress = false;
  bool m_needsPriming = true;

  // Last in the lock order: taken alone, briefly, by the sends and the fill.
  std::mutex m_receiversMutex;
  ReceiverState m_receivers;        // guarded by m_receiversMutex
  uint64_t m_sentSequence = 0;      // the last ring fill sent, under m_receiversMutex
  int m_sending = 0;                // sends under way, under m_receiversMutex
  // Something went out, or a send failed, since the last stop's sweep went out whole.
  // Under m_receiversMutex.
  bool m_sweepOwed = true;
  std::atomic<uint64_t> m_fillSequence{0};
  // Fills before this were dropped by a disarm: they will never be sent.
  std::atomic<uint64_t> m_liveFillsFrom{1};

  MidiThreadManager m_threadManager;
  std::shared_ptr<MidiQueueThread> m_queueThread;

  std::mutex m_stoppedMutex;  // guards the four below
  std::condition_variable m_stoppedSignal;
  // Reasons of the stops not yet reported, oldest first from m_firstPendingStop. Each
  // stop disarms playback, so only a few can ever wait; when full the oldest goes.
  std::array<StopReason, 8> m_pendingStops{};
  std::size_t m_firstPendingStop = 0;
  std::size_t m_pendingStopCount = 0;
  bool m_stoppedExiting = false;
  std::thread m_stoppedThread;
  // From Initialize to ExitThreads: a program that must end at once (its display gone)
  // disarms the clock and sweeps every port first, so that no note sounds on after it.
  std::unique_ptr<qarn::core::AbruptEndDuty> m_abruptEnd;
};
