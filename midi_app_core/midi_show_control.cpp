#include "midi_app_core/midi_show_control.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>

#include "core/codes.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/notify/names.h"
#include "midi/midi_buffer.h"
#include "midi/midi_output.h"
#include "player_core/gui_update.h"

namespace {

constexpr const char* status_pickup_beat = "PickupBeat";
constexpr const char* status_clear_pickup_beat = "ClearPickupBeat";

// Marks the current thread as the filling one for the scope of a fill.
class FillingScope {
 public:
  explicit FillingScope(std::atomic<std::thread::id>& filling)
      : m_filling(filling), m_previous(filling.exchange(std::this_thread::get_id())) {}
  ~FillingScope() { m_filling.store(m_previous); }
  FillingScope(const FillingScope&) = delete;
  FillingScope& operator=(const FillingScope&) = delete;

 private:
  std::atomic<std::thread::id>& m_filling;
  std::thread::id m_previous;
};

}  // namespace

MidiShowControl::MidiShowControl(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData,
                                 UserControls& userControls, MidiClock& midiClock,
                                 std::function<bool()> loadNextSongAttacca, std::function<bool()> stopForCaesura,
                                 std::function<void()> conductorCaesura)
    : ShowControl(activeSongNumber, showData),
      m_midiClock(midiClock),
      m_userControls(userControls),
      m_loadNextSongAttacca(std::move(loadNextSongAttacca)),
      m_stopForCaesura(std::move(stopForCaesura)),
      m_conductorCaesura(std::move(conductorCaesura)) {
  notify::callbackDispatcher.AddCallback(this, notify::names::hit_caesura, [this] { ProcessHitCaesura(); });
  notify::callbackDispatcher.AddCallback(this, notify::names::statusPulse, [this] { ProcessConductorPulse(); });
}

MidiShowControl::~MidiShowControl() { notify::callbackDispatcher.RemoveCallbacksForTarget(this); }

// --- loading ------------------------------------------------------------------------------

void MidiShowControl::UpdateClockGrid_() {
  std::scoped_lock lock(GetStateLock());
  if (const qarn_midi::SongData* song = GetSongData())
    m_clockGrid = song->GetClockGrid();
}

void MidiShowControl::LoadSong() {
  {
    std::scoped_lock streamLock(m_streamMutex);
    ShowControl::LoadSong();
    std::string songNumber;
    {
      std::shared_lock<ActiveSongNumber> songLock(GetActiveSongNumber());
      songNumber = GetActiveSongNumber().GetLocked();
    }
    MidiStream& stream = GetMidiStreamCollection().GetStream(songNumber);
    std::scoped_lock lock(GetStateLock());
    m_currentStream = &stream;
  }
  UpdateClockGrid_();
  SeekForLoadSong(GetStartTickIndex());
}

bool MidiShowControl::SeekForLoadSong(unsigned tick) {
  unsigned cutEnd = 0;
  {
    std::scoped_lock streamLock(m_streamMutex);
    if (!SeekOrFindCut_(tick, &cutEnd))
      return false;
  }
  const uint32_t end = cutEnd;
  notify::callbackDispatcher.Notify(notify::names::internal_cut, end);
  return true;
}

void MidiShowControl::FinishLoadingSongLog_() {
  ShowControl::FinishLoadingSongLog_();
  UpdateClockGrid_();
  m_midiClock.SetClockGrid(GetClockGrid());
}

void MidiShowControl::NotifyNewChangeLog() {
  {
    std::scoped_lock streamLock(m_streamMutex);
    ShowControl::NotifyNewChangeLog();
  }
  Seek(GetStartTickIndex());
}

bool MidiShowControl::FullReset() {
  const bool result = ShowControl::FullReset();
  m_midiClock.SetClockGrid(GetClockGrid());
  std::scoped_lock lock(GetStateLock());
  m_lastBufferTickIndex = 0;
  m_lastBuffersFilled = 0;
  m_caesuraStopTickIndex = 0;
  m_caesuraStopTickSet = false;
  m_expectsPickupBeat = false;
  m_pickupCountdown = 0;
  m_conductorMode = false;
  m_conductorModeIdle = false;
  m_hitCaesuraInAutoPilot = false;
  return result;
}

unsigned MidiShowControl::GetStartTickIndex() {
  std::scoped_lock lock(GetStateLock());
  return GetHowToPlayWithMidiClock().RoundDownToNearestClock(ShowControl::GetStartTickIndex());
}

unsigned MidiShowControl::GetEndTickIndex() {
  std::scoped_lock lock(GetStateLock());
  return GetHowToPlayWithMidiClock().RoundDownToNearestClock(ShowControl::GetEndTickIndex());
}

ClockGrid MidiShowControl::GetClockGrid() {
  std::scoped_lock lock(GetStateLock());
  return m_clockGrid;
}

MidiStream* MidiShowControl::GetCurrentMidiStream() {
  std::scoped_lock lock(m_streamMutex);
  return m_currentStream;
}

int MidiShowControl::GetClockNumber() {
  std::scoped_lock lock(GetStateLock());
  return GetHowToPlayWithMidiClock().GetClockNumber();
}

int MidiShowControl::GetClockNumberAtTickIndex(unsigned tick) {
  std::scoped_lock lock(GetStateLock());
  return GetHowToPlayWithMidiClock().GetClockNumberAtTickIndex(tick);
}

double MidiShowControl::GetClockTime() {
  std::scoped_lock lock(GetStateLock());
  return GetHowToPlayWithMidiClock().GetClockTime();
}

// --- advancing ------------------------------------------------------------------------------

bool MidiShowControl::AdvanceClock(unsigned ticks) {
  HowToPlayWithMidiClock& howToPlay = GetHowToPlayWithMidiClock();
  // Where the clock stands when it plays the buffer being filled: its tick, or after a
  // jump earlier in this fill, the jump's target (the clock takes the jumps of one
  // buffer one after the other at that clock).
  unsigned clockTick = GetTickIndex();
  unsigned remaining = ticks;
  // The loops that end at the tick reached turn there. A jump from here lands in this
  // clock's buffer, so the clock relocates at the clock that plays it; the fill then
  // goes on a whole clock from the jump's target, as the clock does.
  const auto turnLoopsHere = [&](std::unique_lock<std::recursive_mutex>& lock) {
    const unsigned before = GetTickIndex();
    m_jumpClockTick = clockTick;
    lock.unlock();
    ProcessLoopEventsAtCurrentTickIndex();
    lock.lock();
    m_jumpClockTick.reset();
    // Only a jump moves the tick here (a loop is never empty).
    if (GetTickIndex() != before) {
      clockTick = GetTickIndex();
      remaining = 0;
    }
  };
  for (int round = 0; round < max_control_points_per_clock; ++round) {
    std::unique_lock lock(GetStateLock());
    // Before the song's end: a loop that ends there turns like any other.
    turnLoopsHere(lock);
    unsigned tick = GetTickIndex();
    const unsigned songEnd = GetEndTickIndex();
    if (tick >= songEnd) {
      // A loop in force that runs on past the song's last clock (to the song's last
      // tick, off the clock's grid) turns at the end of the song too.
      if (!GetLoopEvents().IsEmpty() && GetLoopEvents().GetFirstLoopEvent().end > tick) {
        SetTickIndex(GetLoopEvents().GetFirstLoopEvent().end);
        continue;
      }
      // A caesura on the song's end holds there, as anywhere; the song ends once it is
      // released.
      lock.unlock();
      const bool caesura = ReachCaesuraAtSongsEnd(tick);
      lock.lock();
      if (caesura) {
        lock.unlock();
        const unsigned aligned = ProcessCaesura(tick);
        lock.lock();
        SetTickIndex(aligned);
        return true;
      }
      if (ShouldStopForCaesura())
        return true;
      SetTickIndex(howToPlay.GetNextClockTickIndex(songEnd).second);
      return false;
    }

    const unsigned target = remaining != 0 ? tick + remaining : m_clockGrid.OneClockAfter(tick);
    if (!GetLoopEvents().IsEmpty()) {
      const LoopEvent& loop = GetLoopEvents().GetFirstLoopEvent();
      if (loop.end != tick && loop.end < target) {
        const unsigned loopEnd = loop.end;
        if (loop.code == codes::FERMATA) {
          lock.unlock();
          DoExpireFermata();
          lock.lock();
        } else {
          // The loop ends within this clock, between two clocks of the grid: go to its
          // end and turn there. The loop event stays as filed, so a pass back over its
          // start counts on rather than filing it again. Only the loop events are
          // processed: a fermata or skip around a vamp stays in force.
          SetTickIndex(loopEnd);
          howToPlay.AdvanceToTickIndex(loopEnd);
          remaining = target - loopEnd;
        }
        // On from there, with the rest of this clock or, after a jump, a whole clock:
        // a loop or a control point further on in the clock is met in its turn.
        continue;
      }
    }
    lock.unlock();
    FindNextControlEventOnAdvance(tick, target);
    const FindNextControlEventResult result = GetSearchResult();
    lock.lock();

    if (result.caesuraAtTick) {
      lock.unlock();
      const unsigned aligned = ProcessCaesura(tick);
      lock.lock();
      SetTickIndex(aligned);
      return true;
    }
    if (result.cutAtTick) {
      FindNextControlEventOnSeek(result.nextTickIndex, false);
      // As at a loop's turn: a cut met within this clock (its start off the grid)
      // lands in this clock's buffer, so the clock relocates at the clock that plays
      // it, and the fill goes on a whole clock from the cut's end, as the clock does.
      m_jumpClockTick = clockTick;
      SetJump(result.nextTickIndex, kit::LockReference<std::unique_lock<std::recursive_mutex>>(lock), true);
      m_jumpClockTick.reset();
      clockTick = GetTickIndex();
      remaining = 0;
      if (HasPendingCaesura()) {
        const unsigned at = GetTickIndex();
        lock.unlock();
        const unsigned aligned = ProcessCaesura(at);
        lock.lock();
        SetTickIndex(aligned);
        return true;
      }
      continue;
    }
    if (result.loopEventAtTick)
      continue;
    if (result.nextControlPointInWindow && result.nextTickIndex > tick && result.nextTickIndex < target) {
      SetTickIndex(result.nextTickIndex);
      howToPlay.AdvanceToTickIndex(result.nextTickIndex);
      remaining = target - result.nextTickIndex;
      continue;
    }
    SetTickIndex(target);
    howToPlay.AdvanceToTickIndex(target);
    return true;
  }
  // The change log keeps putting the advance back where it was: play on to the end
  // of the clock rather than hang the output.
  std::unique_lock lock(GetStateLock());
  const unsigned target = remaining != 0 ? GetTickIndex() + remaining : m_clockGrid.OneClockAfter(GetTickIndex());
  std::cout << "WARNING: control events at tick " << GetTickIndex() << " repeat without progress; playing on"
            << std::endl;
  SetTickIndex(target);
  howToPlay.AdvanceToTickIndex(target);
  return true;
}

void MidiShowControl::SetJump(unsigned tick, const kit::LockInterface& heldLock, bool forLoop) {
  ShowControl::SetJump(tick, heldLock, forLoop);
  HowToPlayWithMidiClock& howToPlay = GetHowToPlayWithMidiClock();
  int clocksPerClick = 0;
  double clockTime = 0.0;
  int clockNumber = 0;
  unsigned preJump = 0;
  ClockGrid clockGrid;
  {
    // The callers hold the stream lock (a seek, or a loop or cut inside a fill).
    std::scoped_lock lock(GetStateLock());
    if (m_currentStream != nullptr)
      m_currentStream->Seek(tick);
    howToPlay.UpdateClockTime();
    howToPlay.UpdateClocksPerClick();
    clocksPerClick = howToPlay.GetClocksPerClick();
    clockTime = howToPlay.GetClockTime();
    clockNumber = howToPlay.GetClockNumberAtTickIndex(tick);
    // After the song's end the clock plays a clock for each last buffer filled too.
    preJump = m_jumpClockTick.value_or(m_clockGrid.TickAfterClocks(GetPreJumpTickIndex(), m_lastBuffersFilled));
    m_lastBuffersFilled = 0;
    clockGrid = m_clockGrid;
  }
  heldLock.unlock();
  m_midiClock.SetTickIndex(tick, clockNumber, clockGrid, clocksPerClick, clockTime, preJump);
  heldLock.lock();
}

bool MidiShowControl::IsFillingOnThisThread() const { return m_fillingThread.load() == std::this_thread::get_id(); }

MidiShowControl::TranspositionSpan MidiShowControl::TranspositionSpan_(unsigned from, unsigned to) {
  HowToPlayWithMidiClock& howToPlay = GetHowToPlayWithMidiClock();
  TranspositionSpan span;
  span.first = howToPlay.GetTranspositionValueAtTickIndex(from);
  span.last = to > from ? howToPlay.GetTranspositionValueAtTickIndex(to - 1) : span.first;
  if (span.last == span.first)
    return span;
  // The first tick of the last one (a clock holds at most one change that matters).
  unsigned before = from;
  unsigned at = to - 1;
  while (at - before > 1) {
    const unsigned middle = before + (at - before) / 2;
    if (howToPlay.GetTranspositionValueAtTickIndex(middle) == span.last)
      at = middle;
    else
      before = middle;
  }
  span.change = at;
  return span;
}

void MidiShowControl::FillMidiBuffer(MidiBuffer& buffer) {
  std::scoped_lock streamLock(m_streamMutex);
  const FillingScope filling(m_fillingThread);
  if (ShouldStopForCaesura())
    return;
  unsigned start = GetTickIndex();
  bool attacca = false;
  HowToPlayWithMidiClock& howToPlay = GetHowToPlayWithMidiClock();
  // A last buffer still stands for one clock: a jump that takes it back leaves its clock
  // silent, and the clock relocates once it has played every clock filled before the jump.
  const auto endOfSong = [&] {
    {
      std::scoped_lock lock(GetStateLock());
      ++m_lastBuffersFilled;
    }
    buffer.SetIsLastBuffer(true);
    buffer.SetHasData(true);
  };

  if (!AdvanceClock(0)) {
    if (!GetAttacca()) {
      endOfSong();
      return;
    }
    // At the pitch the notes went out at: the transposition at the song's end may
    // differ from the one they were struck at.
    if (m_currentStream != nullptr)
      m_currentStream->AllNotesOff(m_sentTransposition, buffer);
    if (!m_loadNextSongAttacca()) {
      endOfSong();
      return;
    }
    AdvanceClock(0);
    attacca = true;
  }

  if (HasPendingCaesura()) {
    {
      std::scoped_lock lock(GetStateLock());
      m_caesuraStopTickIndex = m_lastBufferTickIndex;
      m_caesuraStopTickSet = true;
    }
    if (!AdvanceClock(0)) {
      endOfSong();
      return;
    }
  }

  const bool jump = GetJump();
  ClearJump();
  unsigned current = 0;
  MidiStream* stream = m_currentStream;
  TranspositionSpan span;
  {
    std::scoped_lock lock(GetStateLock());
    current = GetTickIndex();
    if (stream != nullptr)
      span = TranspositionSpan_(stream->GetStreamTick(), current);
  }
  if (stream != nullptr) {
    // Each event goes out at the transposition in force at its own tick: one that
    // starts within this clock splits it there.
    const unsigned upTo = span.change.value_or(current);
    const int first = span.first;
    // A transposition the user changed is in `first`: it takes the chase as one in the
    // change log does (keys released, pedals lifted, the state sent again).
    if (attacca) {
      stream->EnqueueAttacca(upTo, first, buffer);
    } else if (buffer.GetIsFirstBuffer()) {
      // The state is sent afresh at the transposition in force: one changed while
      // stopped is heard from the first note.
      stream->EnqueueInitialEvents(upTo, first, buffer);
    } else if (first == m_sentTransposition && !jump) {
      stream->EnqueueEvents(upTo, first, buffer, false);
    } else {
      stream->EnqueueEventsWithPersistence(upTo, first, m_sentTransposition, buffer, jump);
    }
    if (span.change)
      stream->EnqueueEventsWithPersistence(current, span.last, first, buffer, false);
    m_sentTransposition = span.last;
  }
  if (jump)
    start = GetLastJumpTargetTickIndex();

  // Read under the state lock, written to the buffer after it: a priming caller holds
  // the buffer's lock while it fills, so the buffer lock is never taken under ours.
  int clockNumber = 0;
  int clocksPerClick = 0;
  std::pair<double, double> seconds;
  {
    std::scoped_lock lock(GetStateLock());
    m_lastBuffersFilled = 0;
    m_lastBufferTickIndex = start;
    clockNumber = howToPlay.GetClockNumberAtTickIndex(start);
    clocksPerClick = howToPlay.GetClocksPerClickAtTickIndex(start);
    seconds = GetTimeCodeSecondsPair(start);
  }
  buffer.SetTickIndex(start);
  buffer.SetClockNumber(clockNumber);
  buffer.SetClocksPerClick(clocksPerClick);
  buffer.SetTimeCodeSeconds(seconds.first);
  buffer.SetNextTimeCodeSeconds(seconds.second);
  DoExtraBufferSettings_(buffer);
  // Every cue up to the tick reached: the next fill starts there.
  if (GetOscTriggeringOn() && current > start)
    TriggerOsc_(start, current, 0);
  buffer.SetHasData(true);
}

void MidiShowControl::DoExtraBufferSettings_(MidiBuffer&) {}

void MidiShowControl::ArmPlayback() {
  int clocksPerClick = 0;
  double clockTime = 0.0;
  unsigned tick = 0;
  int clockNumber = 0;
  ClockGrid clockGrid;
  {
    std::scoped_lock lock(GetStateLock());
    m_conductorMode = true;
    m_conductorModeIdle = true;
    HowToPlayWithMidiClock& howToPlay = GetHowToPlayWithMidiClock();
    clocksPerClick = howToPlay.GetLastSeekClocksPerClick();
    clockTime = howToPlay.GetLastSeekClockTime();
    tick = GetLastSeekTickIndex();
    clockNumber = howToPlay.GetClockNumberAtTickIndex(tick);
    clockGrid = m_clockGrid;
  }
  m_midiClock.ArmPlayback(clockGrid, clocksPerClick, clockTime, tick, clockNumber);
}

void MidiShowControl::SetHighSpeed() {
  std::scoped_lock lock(GetStateLock());
  GetHowToPlayWithMidiClock().SetHighSpeed();
}

void MidiShowControl::SetTempoScaleWhilePlaying(double scale) {
  // State lock, then the clock lock: the order of the fill's own tempo changes.
  std::scoped_lock lock(GetStateLock());
  const double previous = m_userControls.GetTempoScale();
  m_userControls.SetTempoScale(scale);
  GetHowToPlayWithMidiClock().RescaleClockTimes(previous);
}

// --- caesuras -------------------------------------------------------------------------------

bool MidiShowControl::CheckCaesura(unsigned tick) {
  if (!ShouldStopForCaesura())
    return false;
  std::scoped_lock lock(GetStateLock());
  // Also a later buffer: when the fill that found the caesura ran after the clock had
  // already played the buffer of the stop tick (a fill running late), the output
  // stops at the next buffer rather than wait for ever for fills that bring no data.
  return m_caesuraStopTickSet && tick >= m_caesuraStopTickIndex;
}

bool MidiShowControl::ShouldStopForCaesura() { return !GetConductorMode() && HasPendingCaesura(); }

unsigned MidiShowControl::ProcessCaesura(unsigned tick) {
  unsigned aligned = 0;
  double clockTime = 0.0;
  int clocksPerClick = 0;
  {
    std::scoped_lock lock(GetStateLock());
    aligned = GetCaesuraTickIndexAlignedWithClock(tick);
    HowToPlayWithMidiClock& howToPlay = GetHowToPlayWithMidiClock();
    try {
      howToPlay.GetCaesuraResumeParams(tick, &clockTime, &clocksPerClick);
    } catch (const std::out_of_range&) {
      // No beat follows the caesura: resume as the music stands at the caesura.
      clockTime = howToPlay.GetClockTime();
      clocksPerClick = howToPlay.GetClocksPerClickAtTickIndex(tick);
    }
  }
  m_midiClock.SetCaesura(aligned, clockTime, clocksPerClick);
  return aligned;
}

unsigned MidiShowControl::GetCaesuraTickIndexAlignedWithClock(unsigned tick) {
  std::scoped_lock lock(GetStateLock());
  return GetHowToPlayWithMidiClock().RoundDownToNearestClock(tick);
}

unsigned MidiShowControl::GetFirstCaesuraStackTickIndex() {
  return GetCaesuraTickIndexAlignedWithClock(ShowControl::GetFirstCaesuraStackTickIndex());
}

void MidiShowControl::OnCaesuraStop() {
  {
    std::scoped_lock lock(GetStateLock());
    m_caesuraStopTickSet = false;
  }
  ShowControl::OnCaesuraStop();
}

void MidiShowControl::SetCutWhilePlaying(std::function<void()> cut) {
  std::scoped_lock streamLock(m_streamMutex);
  m_cutWhilePlaying = std::move(cut);
}

bool MidiShowControl::Seek(unsigned tick) {
  // Inside a fill (a song loaded by the fill starts in a cut) only the position moves:
  // a caesura reached there is the fill's to stop at, while the player's caesura stop
  // or conductor re-arm would disarm and prime from inside the fill.
  const bool filling = IsFillingOnThisThread();
  bool jumpedToCaesura = false;
  const bool conductor = GetConductorMode();
  bool inCut = false;
  unsigned cutEnd = 0;
  {
    std::scoped_lock streamLock(m_streamMutex);
    {
      // A stop planned for a caesura of the old position no longer applies.
      std::scoped_lock lock(GetStateLock());
      m_caesuraStopTickSet = false;
    }
    if (conductor && !filling && HasCaesuraAtTickIndex(tick) && m_midiClock.GetPlaybackIsArmed()) {
      m_midiClock.DisarmPlayback();
      jumpedToCaesura = true;
    }
    inCut = SeekOrFindCut_(tick, &cutEnd);
    if (!inCut && !filling && m_cutWhilePlaying)
      m_cutWhilePlaying();
  }
  if (inCut) {
    // The notice makes the player seek to the cut's end with its own lock: sent after
    // the stream lock is released.
    const uint32_t end = cutEnd;
    notify::callbackDispatcher.Notify(notify::names::internal_cut, end);
    return true;
  }
  if (filling)
    return false;
  if (HasPendingCaesura()) {
    if (conductor) {
      m_conductorCaesura();
    } else if (!m_stopForCaesura()) {
      OnCaesuraStop();
    }
    if (!jumpedToCaesura)
      gui::GetGuiUpdate().UpdateOnce();
    if (!conductor) {
      std::scoped_lock lock(GetStateLock());
      m_hitCaesuraInAutoPilot = true;
    }
  }
  if (jumpedToCaesura) {
    notify::callbackDispatcher.Notify(notify::names::jumpToCaesura);
    ClearCaesuraReleasedHere();
    SendExpectsPickupBeat(0);
    gui::GetGuiUpdate().SendGuiUpdateWithoutCaesura(GetLastSeekTickIndex());
  }
  return false;
}

void MidiShowControl::ProcessHitCaesura() {
  unsigned caesura = 0;
  {
    std::scoped_lock lock(GetStateLock());
    if (!m_conductorMode) {
      m_hitCaesuraInAutoPilot = true;
      return;
    }
    caesura = GetCaesuraTickIndex();
  }
  SendExpectsPickupBeat(0);
  gui::GetGuiUpdate().SendGuiUpdateWithoutCaesura(caesura);
  m_conductorCaesura();
}

void MidiShowControl::ReceivedSeekFromUser() {
  std::scoped_lock lock(GetStateLock());
  m_hitCaesuraInAutoPilot = false;
}

bool MidiShowControl::GetHitCaesuraInAutoPilot() {
  std::scoped_lock lock(GetStateLock());
  return std::exchange(m_hitCaesuraInAutoPilot, false);
}

// --- conductor ------------------------------------------------------------------------------

void MidiShowControl::SetConductorMode(bool on) {
  std::scoped_lock lock(GetStateLock());
  m_conductorMode = on;
  if (!on)
    notify::guiDispatcher.SendStatusFlowControl(status_clear_pickup_beat, 0);
}

bool MidiShowControl::GetConductorMode() {
  std::scoped_lock lock(GetStateLock());
  return m_conductorMode;
}

void MidiShowControl::SetConductorModeIdle(bool idle) {
  std::scoped_lock lock(GetStateLock());
  m_conductorModeIdle = idle;
}

bool MidiShowControl::GetConductorModeIdle() {
  std::scoped_lock lock(GetStateLock());
  return m_conductorModeIdle;
}

bool MidiShowControl::IsWaitingForConductor() {
  std::scoped_lock lock(GetStateLock());
  return m_conductorMode && m_conductorModeIdle;
}

void MidiShowControl::SendExpectsPickupBeat(int count) {
  std::scoped_lock lock(GetStateLock());
  m_expectsPickupBeat = true;
  m_pickupCountdown = 0;
  notify::guiDispatcher.SendStatusFlowControl(status_pickup_beat, count);
}

void MidiShowControl::ClearExpectsPickupBeat() {
  std::scoped_lock lock(GetStateLock());
  m_expectsPickupBeat = false;
  m_pickupCountdown = 0;
  notify::guiDispatcher.SendStatusFlowControl(status_clear_pickup_beat, 0);
}

void MidiShowControl::ProcessConductorPulse() {
  std::scoped_lock lock(GetStateLock());
  if (!m_expectsPickupBeat)
    return;
  if (--m_pickupCountdown < 0) {
    m_expectsPickupBeat = false;
    m_pickupCountdown = 0;
    notify::guiDispatcher.SendStatusFlowControl(status_clear_pickup_beat, 0);
  }
}

// --- tracks ---------------------------------------------------------------------------------

void MidiShowControl::SetMutedTracks(const std::map<unsigned short, bool>& muted) {
  std::scoped_lock lock(m_streamMutex);
  GetMidiStreamCollection().SetMutedTracks(muted);
}

void MidiShowControl::SetTrackIsMuted(unsigned short track, bool muted) {
  std::scoped_lock lock(m_streamMutex);
  if (muted)
    GetMidiStreamCollection().MuteTrack(track);
  else
    GetMidiStreamCollection().UnmuteTrack(track);
}

void MidiShowControl::SetUserProgramChange(unsigned short track, unsigned char program) {
  std::scoped_lock lock(m_streamMutex);
  if (m_currentStream != nullptr)
    m_currentStream->SetUserProgramChange(track, program);
}

void MidiShowControl::SetUserProgramChanges(const std::map<unsigned short, unsigned char>& programs) {
  std::scoped_lock lock(m_streamMutex);
  if (m_currentStream != nullptr)
    m_currentStream->SetUserProgramChanges(programs);
}

void MidiShowControl::ChangeCurrentStream(const std::function<void(MidiStream&)>& change) {
  std::scoped_lock lock(m_streamMutex);
  if (m_currentStream != nullptr)
    change(*m_currentStream);
}

void MidiShowControl::SendChangedLevels(MidiOutput& output) {
  std::scoped_lock lock(m_streamMutex);
  if (m_currentStream != nullptr)
    output.SendNow([&](MidiBuffer& buffer) { m_currentStream->SendChangedLevels(buffer); });
}

void MidiShowControl::SendAllNotesOffForMutedTracks() {
  std::scoped_lock lock(m_streamMutex);
  if (m_currentStream != nullptr)
    m_currentStream->SendAllNotesOffForMutedTracks();
}

void MidiShowControl::FollowMidiProgramChanges() {
  std::scoped_lock lock(m_streamMutex);
  if (m_currentStream != nullptr)
    m_currentStream->FollowMidiProgramChanges();
}

std::map<unsigned short, std::string> MidiShowControl::GetTrackNamesByTrackId() {
  std::scoped_lock lock(m_streamMutex);
  return m_currentStream != nullptr ? m_currentStream->GetTrackNamesByTrackId()
                                    : std::map<unsigned short, std::string>{};
}
