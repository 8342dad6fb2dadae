#pragma once
// The per-song control-event engine that every concrete show control derives from.
//
// For the loaded song it files the change log's vamps, repeats, cuts, fermatas or
// skips and countdown caesuras by tick, keeps the loop events in force
// (LoopEventList) and the caesuras ahead (a stack of CountdownCaesura copies), and
// hands OSC cues to a qarn::PlayerOscCallback. The concrete show control advances
// its tick index window by window: before each window it calls
// ProcessLoopEventsAtCurrentTickIndex, then FindNextControlEventOnAdvance, and acts
// on the search result (caesura at tick: stop there; cut at tick: jump to the next
// tick; loop event at tick: apply it first; next in window: advance only to the next
// tick; otherwise advance to the window's end).
//
// Locks: the state lock guards every member but the seek lock. It is recursive
// because the operations call each other (and concrete show controls call back in
// while they hold it). The state lock, the seek lock, the active change log's
// shared lock, the song number's shared lock and the update publisher's mutex are
// only ever taken together through std::lock, and all of them are released before
// the engine notifies the bus, calls the update publisher or seeks again. OSC cues
// are handed to the callback under the state lock: EnqueueEvent must not block.
//
// The show control keeps its own copies of the control events it files, so an edit
// or a replaced change log never leaves it pointing at freed events; the sound-
// effect pointers stay valid because it holds the change log they point into until
// the next rebuild. Events whose end is not after their start are left out (with a
// warning): they would make a loop jump to itself for ever.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/change_log.h"
#include "core/show_data.h"
#include "kit/locks.h"
#include "midi/how_to_play.h"
#include "midi/time_code_converter.h"
#include "player_core/active_song_number.h"
#include "player_core/caesura_counter.h"
#include "player_core/loop_event_list.h"
#include "player_core/player_osc_callback.h"
#include "player_core/sfx_callback.h"

// What the advance search found in the window it was given.
struct FindNextControlEventResult {
  bool loopEventAtTick = false;
  bool nextControlPointInWindow = false;
  bool caesuraAtTick = false;
  bool cutAtTick = false;
  uint32_t nextTickIndex = 0;

  // Clears the four flags and keeps the tick.
  void Reset() { loopEventAtTick = nextControlPointInWindow = caesuraAtTick = cutAtTick = false; }
};

class ShowControl {
 public:
  static constexpr const char* status_vamp = "Vamp";
  static constexpr const char* status_repeat = "Repeat";
  static constexpr const char* status_skip = "Skip";
  static constexpr const char* status_caesura = "Caesura";
  // A press within this many quarter notes after a marker or downbeat goes one further
  // back (960 ticks at 480 ticks a quarter).
  static constexpr uint32_t seek_back_quarters = 2;

  // Both references must outlive the show control.
  ShowControl(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData);
  ShowControl(const ShowControl&) = delete;
  ShowControl& operator=(const ShowControl&) = delete;
  virtual ~ShowControl();

  // --- loading (the player has set the active song number) ---
  virtual void LoadSong();
  // Rebuilds everything from the active change log's song log; the tick stays.
  virtual void NotifyNewChangeLog();
  void LoadNewChangeLog() { NotifyNewChangeLog(); }
  // ResetControlVariables, Seek to the start tick, ResetGuiUpdate; what Seek returned.
  virtual bool FullReset();

  virtual bool GetConductorMode();
  virtual unsigned GetEndTickIndex();
  virtual unsigned GetStartTickIndex();
  unsigned GetMinStartTickIndex();
  unsigned GetTickIndex();
  unsigned GetLastSeekTickIndex();
  unsigned GetCaesuraTickIndex() const;
  std::recursive_mutex& GetSeekLock() { return m_seekMutex; }

  // While one lives, the seeks and rebuilds made on the thread that holds it are to
  // where the music stands, not moves: a pause, a stop, a change of the mixer, a
  // program, a mute, the tempo scale or the transposition while standing, the player
  // taking on a rebuilt change log (a save, an edit). A vamp the performer left stays
  // left there; a seek made without one (on any other thread too) arms every loop it
  // lands in.
  class FlowStateHold {
   public:
    explicit FlowStateHold(ShowControl& control);
    ~FlowStateHold();
    FlowStateHold(const FlowStateHold&) = delete;
    FlowStateHold& operator=(const FlowStateHold&) = delete;

   private:
    ShowControl& m_control;
  };

  // --- flow control ---
  // The loop events that end at the tick index: loop back, expire or remove them.
  // Runs on the output thread.
  void ProcessLoopEventsAtCurrentTickIndex();
  // The performer's "go on" for a vamp, fermata or skip, or a caesura ahead.
  void FlowControlExit();
  // Refreshes the vamp indicator and schedules the flow-control status.
  void CheckForRemainingVampRepeatOrFermata();
  // The "go on" while the output stands (stopped or paused): the vamp it stands in is
  // left, to play out once more as while playing. A held skip and a caesura it rests
  // at are left to Play as before (a skip's exit jumps, which a standing output has not
  // primed).
  void FlowControlExitWhileStanding();
  bool GetJump();
  bool GetJumpForVampRepeatOrCut();
  bool GetFermataCanceledCaesura();
  void ClearJump();
  void ClearFermataCanceledCaesura();

  // --- seeking ---
  // True when the tick lies inside a cut: the player is asked (internal_cut) to seek
  // to the cut's end instead, and the update publisher is not moved.
  virtual bool Seek(unsigned tick);
  void SeekLeft();
  // Nothing when no marker follows the playhead.
  void SeekRight();
  unsigned GetSeekLeft();
  // qarn_ext::NoNextMarker when no marker follows the playhead.
  unsigned GetSeekRight();
  // HowToPlay::SongEnd / SongBegin pass to the caller. The previous measure is the bar
  // played before: a bar inside a cut is stepped over to the bar before the cut.
  unsigned GetNextMeasureTickIndex();
  unsigned GetPreviousMeasureTickIndex();
  // seek_back_quarters in the loaded song's ticks (at 480 ticks a quarter without a song).
  uint32_t GetSeekBackWindow();
  virtual void ReceivedSeekFromUser() {}
  virtual void ResetGuiUpdate();

  // --- caesuras ---
  virtual void OnCaesuraStop();
  // Reached and not yet released.
  bool HasPendingCaesura();
  void ResetCaesuraState(unsigned tick);

  // --- cues and effects ---
  // Hands every OSC cue in [from, to) to the callback, earliest first (equal ticks
  // in change-log order). Callers pass the tick they have advanced to as `to`.
  void TriggerOsc_(unsigned from, unsigned to, int delayMilliseconds);
  // Replaces the callback; cues buffered by the placeholder are replayed into the
  // new one, in order, under the state lock.
  void SetOscCallback(std::shared_ptr<qarn::PlayerOscCallback> callback);
  std::shared_ptr<qarn::PlayerOscCallback> GetOscCallback();
  // Takes nothing and does nothing: the player core's show control holds no effect callback.
  void SetSfxCallback() {}
  bool GetOscTriggeringOn() const { return m_oscTriggeringOn; }
  // The per-cue console lines of GetSfxInTickRange_ (off by default: they run on the
  // audio fill thread).
  static void SetSfxRangeDiagnostics(bool on);

  // --- volume, songs, time ---
  virtual double VolumeAtTick(const std::string& songNumber, unsigned tick);
  virtual double VolumeAtTick(unsigned tick);
  // Switches the change log's volume automation on or off.
  void DoOscProcessing(bool on) { m_volumeAutomationOn = on; }
  // Stores the state in the active change log; for the loaded song the attacca flag
  // follows it at once (on for 1, off otherwise).
  void SetAttaccaState(const std::string& songNumber, unsigned char state);
  bool SongIsAttacca(const std::string& songNumber);
  bool SongIsNotSkip(const std::string& songNumber);
  // The loaded song's attacca flag.
  bool GetAttacca();
  double ConvertTickIndexToSeconds(unsigned tick);
  std::pair<double, double> GetTimeCodeSecondsPair(unsigned tick);

  // --- read-only views for the concrete players and tests ---
  LoopEventList GetLoopEventsCopy();
  std::deque<CountdownCaesura> GetCaesuraStackCopy();
  FindNextControlEventResult GetSearchResult();

 protected:
  virtual HowToPlay& GetHowToPlay() = 0;
  virtual void ResetControlVariables();
  virtual int GetCaesuraCountdown();
  virtual unsigned GetFirstCaesuraStackTickIndex();
  virtual void FinishLoadingSongLog_();
  virtual unsigned GetCaesuraTickIndexAlignedWithClock(unsigned tick) { return tick; }
  virtual void LoadStartAndEndTickIndices();
  // Moves the tick index to the tick (a loop or a seek). `heldLock` is what the
  // caller holds; an override may release and retake it. Called with the state lock held.
  virtual void SetJump(unsigned tick, const kit::LockInterface& heldLock, bool forLoop);
  // Seek without the cut notice: true, with the cut's end in `cutEnd` and nothing
  // moved, when the tick lies inside a cut. For an override that must release a lock
  // of its own before the notice (the player seeks again on it).
  bool SeekOrFindCut_(unsigned tick, unsigned* cutEnd);

  // The advance search over [from, to); the result is read with GetSearchResult.
  void FindNextControlEventOnAdvance(unsigned from, unsigned to);
  // At the song's end, where no advance search runs: true when a caesura on the end
  // is reached now; it then holds the song there as any caesura does, and the song
  // ends once it has been released.
  bool ReachCaesuraAtSongsEnd(unsigned tick);
  // With the state lock held: rebuilds the loop events and caesuras in force at the
  // tick; (true, cut end) when the tick lies inside a cut.
  std::pair<bool, unsigned> FindNextControlEventOnSeek(unsigned tick, bool fromLoop);
  bool HasCutAtTickIndex(unsigned tick, unsigned* cutEnd);
  bool HasCaesuraAtTickIndex(unsigned tick);
  // Forgets that the caesura at the tick was just released (a conductor seek re-arms there).
  void ClearCaesuraReleasedHere();
  void SetTickIndex(unsigned tick) { m_tickIndex = tick; }
  unsigned GetPreJumpTickIndex() const { return m_preJumpTickIndex; }
  unsigned GetLastJumpTargetTickIndex() const { return m_lastJumpTargetTickIndex; }
  unsigned RecoverySeek(unsigned tick);
  void DoRepeatOff();
  void DoExpireFermata();
  void DoSkipAhead(unsigned tick);
  // [from, to] over the effect cues, latest first (the caller filters again).
  std::vector<const CL::Sfx*> GetSfxInTickRange_(long long from, long long to);
  std::vector<const CL::SfxAmbient*> GetAmbientSfxInTickRange_(long long from, long long to);
  const qarn_midi::SongData* GetSongData() const { return m_songData; }
  const qarn_midi::ShowData& GetShowData() const { return m_showData; }
  ActiveSongNumber& GetActiveSongNumber() { return m_activeSongNumber; }
  std::recursive_mutex& GetStateLock() { return m_stateMutex; }
  LoopEventList& GetLoopEvents() { return m_loopEvents; }

  // Sound-effect callback: nothing in this library installs one.
  std::shared_ptr<qarn::SfxCallback> m_sfxCallback;

 private:
  bool InsertLoopEvent_(const cmn::QarnEvent* event, unsigned tick);
  bool AdvanceToCaesura_(unsigned to, const unsigned* nextKey);
  bool DetectCaesuraAtTickIndex_(unsigned tick);
  bool SendCounts();
  bool SendCaesuraCount();
  void ExpireOutOfRangeCaesuras(unsigned tick);
  void SetCaesuraPost_(bool post);
  void DoFlowControlExit_();
  // The performer leaves the first active vamp: it is canceled (or removed) and
  // remembered as left. Called with the state lock held.
  void LeaveVamp_(bool remove);
  // Called with the state lock held: on a thread inside a FlowStateHold, the vamps left
  // are marked canceled again where a rebuild or a seek armed them anew; elsewhere they
  // are forgotten (a seek or a new song arms every loop).
  void KeepOrForgetLeftVamps_();
  bool GetFermata();
  unsigned FindFirstNonCut_(unsigned tick);
  // The earliest start of the cuts that hold the tick; false when none does.
  bool CutStartHolding_(unsigned tick, unsigned* start);
  void BuildPairedEventMap_(const CL::SongLog& songLog);
  void BuildSfxEventStructures_(const CL::SongLog& songLog);
  void BuildAmbientEventStructures_(const CL::SongLog& songLog);
  void BuildOscEventStructures_(const CL::SongLog& songLog);

  bool m_oscTriggeringOn = true;
  mutable std::recursive_mutex m_stateMutex;
  ActiveSongNumber& m_activeSongNumber;
  const qarn_midi::SongData* m_songData = nullptr;
  const qarn_midi::ShowData& m_showData;
  uint32_t m_caesuraTickIndex = 0;
  CaesuraCounter m_caesuraCounter;
  std::deque<CountdownCaesura> m_caesuraStack;
  bool m_caesuraReached = false;
  bool m_caesuraPost = false;
  bool m_caesuraReleasedHere = false;
  uint32_t m_releaseTickIndex = 0;
  CL::Fermata m_currentFermata;
  LoopEventList m_loopEvents;
  // Caesura entries point into the caesura counter, the others into m_ownedEvents.
  std::map<uint32_t, std::vector<const cmn::QarnEvent*>> m_controlEvents;
  std::vector<std::unique_ptr<cmn::QarnEvent>> m_ownedEvents;
  // Point into m_heldChangeLog; latest first.
  std::vector<const CL::Sfx*> m_sfxEvents;
  std::vector<const CL::SfxAmbient*> m_ambientEvents;
  std::shared_ptr<const CL::ChangeLog> m_heldChangeLog;
  // Earliest first, equal ticks in change-log order.
  std::vector<CL::Osc> m_oscEvents;
  uint32_t m_tickIndex = 0;
  uint32_t m_lastSeekTickIndex = 0;
  uint32_t m_preJumpTickIndex = 0;
  uint32_t m_lastJumpTargetTickIndex = 0;
  std::shared_ptr<qarn::PlayerOscCallback> m_oscCallback;
  std::atomic<bool> m_volumeAutomationOn{false};
  bool m_attacca = false;
  bool m_fermataActive = false;
  bool m_fermataCanceledCaesura = false;
  bool m_jump = false;
  bool m_jumpForLoop = false;
  uint32_t m_startTickIndex = 0;
  uint32_t m_endTickIndex = 0;
  FindNextControlEventResult m_searchResult;
  // The vamps the performer left and the music has not moved from since (by a seek, a
  // new song or a loop back before them), and the FlowStateHolds alive.
  std::vector<LoopEvent> m_leftVamps;
  // The threads that hold a FlowStateHold, once per hold.
  std::vector<std::thread::id> m_flowStateHolders;
  std::recursive_mutex m_seekMutex;
  TimeCodeConverter m_timeCodeConverter;
};
