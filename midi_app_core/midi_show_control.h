#pragma once
// The show control of a MIDI show: the ShowControl bound to a MIDI clock and to the
// song's MIDI stream. FillMidiBuffer, the output's fill callback, advances the song
// by one MIDI clock's worth of ticks, applying the change log's control events on
// the way (loops, fermatas, cuts, caesuras, jumps, attacca), and enqueues that
// stretch's MIDI events, transposed, with the buffer's tick, clock number, clocks per
// click and time code. It keeps the clock in step with the tick position and runs the
// conductor mode, in which playback waits for a conductor's beat after arming and at
// caesuras.
//
// Abstract: a concrete show control supplies the stream collection and the
// clock-aligned how-to-play, bound to the same clock.
//
// Locks: the stream lock serialises everything that reads or changes the song's
// stream (and which stream is the song's): a whole fill, every seek (it moves the
// tick position and seeks the stream), the mute and program operations, a song load.
// A seek, a mute or a program change from another thread therefore lands between two
// fills, never inside one. The other members are guarded by the base's state lock,
// which is released around each call into the base's control-event processing, the
// clock and the stream's enqueue operations.
//
// Lock order: the MIDI player lock, then the stream lock, then the output's lock and a
// buffer's lock, then the state lock (and the locks the base takes with it), then the
// clock's. The stream lock is recursive because a fill calls back in (an attacca load
// seeks the next song; the mixer's song-loaded hook mutes its tracks). While it is
// held nothing takes the player lock or waits for the output's queue thread (a
// disarm): the queue thread's fill holds it, and the clock step disarms under the
// player lock.
//
// Inside a fill (on the filling thread) the player neither seeks nor primes again: the
// fill in progress places and fills the song itself (IsFillingOnThisThread).
//
// The advance never recurses: control points met within one clock are taken one
// after the other in a loop with a bound, so a change log whose events would put the
// advance back where it was (a loop to itself) plays on instead of hanging the
// output.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "midi/how_to_play_with_midi_clock.h"
#include "midi/midi_clock.h"
#include "midi/midi_stream.h"
#include "midi/midi_stream_collection.h"
#include "midi/user_controls.h"
#include "player_core/show_control.h"

class MidiBuffer;
class MidiOutput;

class MidiShowControl : public ShowControl {
 public:
  // How many control points one clock's advance may take before it gives up on them
  // and plays on to the clock's end.
  static constexpr int max_control_points_per_clock = 256;

  MidiShowControl(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData, UserControls& userControls,
                  MidiClock& midiClock, std::function<bool()> loadNextSongAttacca, std::function<bool()> stopForCaesura,
                  std::function<void()> conductorCaesura);
  ~MidiShowControl() override;

  // --- ShowControl ---
  bool FullReset() override;
  bool GetConductorMode() override;
  unsigned GetEndTickIndex() override;
  unsigned GetStartTickIndex() override;
  void LoadSong() override;
  void NotifyNewChangeLog() override;
  void OnCaesuraStop() override;
  // A seek from outside a fill that lands outside a cut calls the cut (see
  // SetCutWhilePlaying) under the stream lock right after the position moved, before
  // any fill from the new position.
  bool Seek(unsigned tick) override;
  // What a jump while playing does to what was filled for the old position (the
  // player takes it back from the output's ring); called under the stream lock, it
  // decides itself whether the output plays.
  void SetCutWhilePlaying(std::function<void()> cut);
  void ReceivedSeekFromUser() override;

  bool SeekForLoadSong(unsigned tick);

  // --- the output's callbacks and the clock ---
  // Under the stream lock for the whole fill.
  void FillMidiBuffer(MidiBuffer& buffer);
  // True on the thread running FillMidiBuffer (the queue thread, or a priming caller),
  // while it runs.
  bool IsFillingOnThisThread() const;
  // See the class comment: a caller that primes the output takes it first, before the
  // output's lock.
  std::recursive_mutex& GetStreamLock() { return m_streamMutex; }
  // Arms the clock at the last seek position (conductor mode and idle on).
  void ArmPlayback();
  // The output's check per played buffer: stop here for a pending caesura (at the
  // buffer before the caesura, or the first one after it when that one was missed).
  bool CheckCaesura(unsigned tick);
  bool ShouldStopForCaesura();
  void SetHighSpeed();
  // The user's tempo scale while the clock runs: set, and the clock's current and
  // queued tempo changes (filled ahead at the old scale) brought to it, in one step
  // under the state lock so no fill in between is scaled twice.
  void SetTempoScaleWhilePlaying(double scale);
  int GetClockNumber();
  int GetClockNumberAtTickIndex(unsigned tick);
  // Seconds per MIDI clock now.
  double GetClockTime();

  // --- conductor ---
  void SetConductorMode(bool on);
  void SetConductorModeIdle(bool idle);
  bool GetConductorModeIdle();
  bool IsWaitingForConductor();
  void SendExpectsPickupBeat(int count);
  void ClearExpectsPickupBeat();
  // Returns the flag and clears it.
  bool GetHitCaesuraInAutoPilot();

  // --- tracks ---
  void SetMutedTracks(const std::map<unsigned short, bool>& muted);
  void SetTrackIsMuted(unsigned short track, bool muted);
  void SetUserProgramChange(unsigned short track, unsigned char program);
  void SetUserProgramChanges(const std::map<unsigned short, unsigned char>& programs);
  // Runs `change` on the current song's stream (none before a song is loaded), between
  // two fills: the mixer's volume and pan (MidiStream::SetUserVolume and the others).
  void ChangeCurrentStream(const std::function<void(MidiStream&)>& change);
  // The levels changed since the stream last sent them go out on the output at once.
  void SendChangedLevels(MidiOutput& output);
  void SendAllNotesOffForMutedTracks();
  void FollowMidiProgramChanges();
  std::map<unsigned short, std::string> GetTrackNamesByTrackId();

  virtual MidiStreamCollection& GetMidiStreamCollection() = 0;
  virtual HowToPlayWithMidiClock& GetHowToPlayWithMidiClock() = 0;

 protected:
  // --- ShowControl ---
  HowToPlay& GetHowToPlay() override { return GetHowToPlayWithMidiClock(); }
  unsigned GetFirstCaesuraStackTickIndex() override;
  unsigned GetCaesuraTickIndexAlignedWithClock(unsigned tick) override;
  void SetJump(unsigned tick, const kit::LockInterface& heldLock, bool forLoop) override;

  // One clock (ticks 0) or the given ticks further; false at the end of the song.
  bool AdvanceClock(unsigned ticks);
  // Hands the caesura to the clock; the caesura tick aligned with a clock.
  unsigned ProcessCaesura(unsigned tick);
  ClockGrid GetClockGrid();
  // Use the stream only while holding the stream lock.
  MidiStream* GetCurrentMidiStream();

 private:
  void FinishLoadingSongLog_() override;
  // A hook for subclasses; nothing here.
  virtual void DoExtraBufferSettings_(MidiBuffer& buffer);
  void ProcessHitCaesura();
  void ProcessConductorPulse();
  void UpdateClockGrid_();
  // The transpositions in force over the events from `from` up to `to`: at the first,
  // at the last, and where the last one starts when they differ. Under the state lock.
  struct TranspositionSpan {
    int first = 0;
    int last = 0;
    std::optional<unsigned> change;
  };
  TranspositionSpan TranspositionSpan_(unsigned from, unsigned to);

  MidiClock& m_midiClock;
  UserControls& m_userControls;
  // The stream lock. Order: MIDI player lock, stream lock, output lock and a buffer's
  // lock, state lock, clock (see the class comment).
  std::recursive_mutex m_streamMutex;
  // The thread running FillMidiBuffer; no thread while none does.
  std::atomic<std::thread::id> m_fillingThread{};
  MidiStream* m_currentStream = nullptr;  // guarded by the stream lock
  // The transposition the stream's last events went out at. Under the stream lock.
  int m_sentTransposition = 0;
  ClockGrid m_clockGrid{480};
  unsigned m_lastBufferTickIndex = 0;
  // Last buffers filled since the song's end was reached (each stands for a clock).
  // Under the state lock.
  unsigned m_lastBuffersFilled = 0;
  // While a loop turns within a clock: the tick of the clock that plays the buffer
  // being filled, where a jump relocates the clock. Under the state lock.
  std::optional<unsigned> m_jumpClockTick;
  unsigned m_caesuraStopTickIndex = 0;
  bool m_caesuraStopTickSet = false;
  bool m_expectsPickupBeat = false;
  int m_pickupCountdown = 0;
  std::function<bool()> m_loadNextSongAttacca;
  std::function<bool()> m_stopForCaesura;
  std::function<void()> m_conductorCaesura;
  std::function<void()> m_cutWhilePlaying;  // guarded by the stream lock
  bool m_conductorMode = false;
  bool m_conductorModeIdle = false;
  bool m_hitCaesuraInAutoPilot = false;
};
