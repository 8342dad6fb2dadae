#pragma once
// The player of a MIDI show: the sound comes from the show's instrument tracks,
// played through a MidiOutput (a ring of buffers the show control fills one MIDI
// clock at a time) paced by a MIDI clock. Transport operations arm, disarm and
// refill the output; the output's five callbacks reach the show control and the
// update publisher. It also carries the mixer's entry points (track volume, pan,
// program and mute) to the output and the stream.
//
// Abstract: a concrete player supplies the show control (GetShowControl and
// GetMidiShowControl answer the same MidiShowControl) and the clock (GetMidiClock),
// then creates the output through CreateMidiOutput.
//
// Locks: the transport operations (the performer's and the program's commands, and
// the output's stop) take turns, one at a time in the order they asked: a fair,
// recursive lock ahead of the MIDI player lock, so a "go on" waiting while the player
// finishes a hold runs before a Stop or a Play asked after it. The MIDI player lock
// (recursive) is handed to the output, whose per-clock step runs under it, so no buffer
// plays while a transport operation holds it; nothing waits for a device under it
// where the output is disarmed (a hold's sweep and refill run in the hold's turn with
// it released). NextSong releases both before it takes Player's state lock. Order: the
// turn, the player lock, then the show control's stream lock, then the output's lock
// (MidiShowControl states the rest). A thread that holds the player lock without a
// turn (the clock step) never calls a command: it would wait for a turn whose holder
// waits for the player lock.
//
// Threads: the fill runs on the output's queue thread (and on the caller's while
// priming) under the show control's stream lock, which FillBuffers takes before the
// output's lock; the fill never takes the player lock, and the player neither seeks nor
// primes from inside it. The stopped callback runs on the output's stopped thread. The end-of-song
// work (stopped_at_end_of_song, which loads the next song) is posted to the player's
// own "song end" thread, so nothing it reaches can wait for or join the output's
// stopped thread from that thread itself.
//
// Shut-down: PrepareForExit, Stop, then Shutdown: the song-end thread and the
// output's threads end first with no player lock held (a stopped callback in flight
// may be waiting for one), then the output goes, then (StandardMidiPlayer) the clock
// the output used. PrepareForExit and Shutdown each send an all-notes-off once nothing
// plays (the Stop between them finds the player stopped). No operation that uses the
// output may be called after Shutdown.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_output.h"
#include "midi_app_core/tempo_difference.h"
#include "player_core/player.h"

class MidiBuffer;
class MidiClock;
class MidiStream;
class MidiShowControl;

class MidiPlayer : public Player {
 public:
  ~MidiPlayer() override;

  // --- Player ---
  void EnsureGuiIsCurrent() override;
  // kit::NotImplementedError: a MIDI show has no elapsed time of its own.
  double GetElapsedSeconds() override;
  double GetTotalDurationSeconds() override;
  bool GetOutputShouldRun() const override;
  bool GetPlaybackIsArmed() const { return GetOutputShouldRun(); }
  void LoadSong(const std::string& songNumber) override;
  // True at the end of the show (the current song then rests at its start).
  bool NextSong() override;
  // The flag is not used.
  void Pause(bool keepFade) override;
  void PreviousSong() override;
  void Seek(unsigned tick) override;
  void SeekLeft() override;
  // Nothing when no marker follows the playhead.
  void SeekRight() override;
  void SeekToPreviousMeasure() override;
  void SeekToNextMeasure() override;
  void SetTempoScale(double scale) override;
  void SetTransposition(int semitones) override;
  void PrepareForExit() override;
  void Shutdown() override;
  void Stop() override;
  void StopAndReset() override;
  void Continue() override;
  // The performer's "go on", in its turn with the other commands and under the player
  // lock, as every other move of the music (a fermata's release jumps).
  void FlowControlExit() override;
  void SetTimeCodeCallback(std::function<void(double, double, double)> callback) override;
  // An empty function keeps a callback that does nothing.
  void SetFullFrameTimeCodeCallback(std::function<void(double)> callback) override;

  // --- what the output asks ---
  void ResetPlayer() override;
  void Play() override;

  virtual MidiShowControl& GetMidiShowControl() = 0;
  virtual MidiClock& GetMidiClock() = 0;

  // --- user controls and conductor ---
  void IncreaseTempo();
  void DecreaseTempo();
  void SetHighSpeed();
  void SetConductorMode(bool on);
  void SetConductorModeIdle(bool idle);
  bool GetConductorMode();
  bool GetConductorModeIdle();
  bool IsWaitingForConductor();
  bool GetHasConductBeat();
  void SetHasConductBeat(bool has);

  // --- output and mixer entry points ---
  void AllNotesOff();
  // Null before CreateMidiOutput and after Shutdown.
  MidiOutput* GetMidiOutput() { return m_midiOutput.get(); }
  std::vector<std::string> GetTrackManuAndSubType(unsigned short track);
  void SetTrackVolume(unsigned short track, unsigned char value);
  void SetTrackPan(unsigned short track, unsigned char value);
  void SetTrackProgramId(unsigned short track, unsigned char program);
  void SetTrackIsMuted(unsigned short track, bool muted);
  void SetAllTracksVolume(const std::map<unsigned short, unsigned char>& values);
  void SetAllTracksPan(const std::map<unsigned short, unsigned char>& values);
  void SetAllTracksProgramId(const std::map<unsigned short, unsigned char>& programs);
  void SetMutedTracks(const std::map<unsigned short, bool>& muted);

  TempoDifference& GetTempoDifference() { return m_tempoDifference; }
  std::recursive_mutex& GetMidiPlayerLock() { return m_midiPlayerLock; }
  // Returns once every command asked before it has run, a hold's sweep and refill
  // included (what they send has been sent).
  void WaitForCommands();
  // Commands waiting for their turn right now (diagnostics).
  int GetCommandsWaiting();

 protected:
  // Installs the update publisher over this player and listens for jumpToCaesura.
  explicit MidiPlayer(const std::string& showDirectory);

  // Creates the output over GetMidiClock (replacing any earlier one) and initialises
  // it with the port count. `makeOutput` builds the platform output from the five
  // callbacks, the clock and the player lock.
  using OutputFactory = std::function<std::unique_ptr<MidiOutput>(
      std::function<void(MidiBuffer&)>, std::function<void(unsigned)>, MidiOutput::StoppedCallback,
      std::function<void()>, std::function<bool(unsigned)>, MidiClock&, std::recursive_mutex*)>;
  void CreateMidiOutput(unsigned char portCount, const OutputFactory& makeOutput);

  void DoSeek_(unsigned tick) override;
  // Also drops the output's undelivered downbeats.
  void ResetPlayerNoFillBuffers() override;
  // Callback 3: the output has stopped, at a caesura or at the end of the song. Under
  // the player lock, and only while the player still plays and the output is still
  // stopped: at a pending caesura the player rests there; at the song's end (the
  // position still there) it stops and the next song follows; when a seek has moved the
  // position since, it rests where the seek went.
  virtual void NotifyOutputHasStopped(MidiOutput::StopReason reason);

  // The songs around the active one; qarn_ext::EndOfShow / qarn_ext::StartOfShow.
  std::string GetNextSong();
  std::string GetPreviousSong();
  bool DoLoadSongAndGetIsFinished_(const std::string& songNumber);
  // The show control's callbacks: the next song without a stop (false at the end of
  // the show); stop the running output at a caesura (false when nothing played).
  bool LoadNextSongAttacca();
  bool SeekToCaesuraStop();

  void FillBuffers();
  void ArmPlayback();

  // Ends the song-end thread and the output's threads (no player lock may be held),
  // then destroys the output.
  void ShutdownOutput_();
  // What a concrete player's destructor runs before its show control goes: the bus
  // callbacks and the update publisher go, then the output. Idempotent.
  void EndPlayback_();

 private:
  // Turns of the transport commands: granted in the order asked, recursive on the
  // thread that holds one.
  class Turns {
   public:
    void lock();
    void unlock();
    int Waiting();

   private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_serving = 0;
    std::thread::id m_owner;
    int m_depth = 0;
  };
  // A command's turn, then the player lock; the player lock may be let go first (a
  // hold's work that waits for the device).
  class CommandLock {
   public:
    explicit CommandLock(MidiPlayer& player) : m_turn(player.m_turns), m_player(player.m_midiPlayerLock) {}
    void ReleasePlayerLock() { m_player.unlock(); }

   private:
    std::unique_lock<Turns> m_turn;
    std::unique_lock<std::recursive_mutex> m_player;
  };
  // How a seek to where the music stands goes on: the show control alone (the caller
  // sweeps and fills), or as a seek while standing does (the ring filled again there).
  enum class InPlace : std::uint8_t { ShowControl, Refill };
  // The one way the player seeks to where the music stands (a pause, a stop, the
  // output's stop, a change of the mixer, a program, a mute, the tempo scale or the
  // transposition while standing): the music does not move, so the flow state stays as
  // the performer left it (a vamp left stays left). True when the tick lies in a cut.
  bool SeekWhereTheMusicStands_(unsigned tick, InPlace how);
  MidiOutput& Output_();
  // Changes a level of the current song's stream (see SetTrackVolume).
  void SetLevel_(const std::function<void(MidiStream&)>& change);
  void ProcessJumpToCaesura();
  void PostSongEnd_();
  void SongEndRunLoop_();

  std::unique_ptr<MidiOutput> m_midiOutput;
  bool m_hasConductBeat = false;
  TempoDifference m_tempoDifference;
  // First in the lock order (see the class comment), then the player lock.
  Turns m_turns;
  std::recursive_mutex m_midiPlayerLock;
  std::function<void(double)> m_fullFrameTimeCodeCallback = [](double) {};

  // The song-end thread and its queue of pending end-of-song notices.
  std::mutex m_songEndMutex;
  std::condition_variable m_songEndSignal;
  int m_pendingSongEnds = 0;
  bool m_songEndExiting = false;
  std::thread m_songEndThread;
};
