/*
 * Decides where the playhead goes in the loaded song. Loading files loops, cuts, fermatas and
 * caesura countdowns into a map by tick. During play, FindNextControlEventOnAdvance looks for the
 * next of them in a window and ProcessLoopEventsAtCurrentTickIndex acts where a loop ends; a seek
 * instead refills the loop list and caesura stack for its target. Outcomes are left in shared
 * members such as the search result, the jump flags and the current tick, guarded by a recursive
 * state mutex. Status messages are sent after a method has released its own hold on that mutex.
 */
#include "player_core/show_control.h"

#include <algorithm>
#include <shared_mutex>
#include <stdexcept>

#include "core/active_change_log.h"
#include "core/codes.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "player_core/gui_update.h"
#include "player_core/initializing_osc_callback.h"
#include "player_core/navigation.h"

namespace {

// Atomic because it is shared by all show controls and is set without any object's lock.
std::atomic<bool> g_sfxRangeDiagnostics{false};

}  // namespace

// Starts with a buffering callback, so that cues enqueued before the real one is set can be handed
// over by SetOscCallback.
ShowControl::ShowControl(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData)
    : m_activeSongNumber(activeSongNumber),
      m_showData(showData),
      m_oscCallback(std::make_shared<InitializingOscCallback>()),
      m_timeCodeConverter(showData) {}

ShowControl::~ShowControl() = default;

void ShowControl::SetSfxRangeDiagnostics(bool on) { g_sfxRangeDiagnostics = on; }

// ---------------------------------------------------------------------------
// Loading

void ShowControl::LoadSong() {
  {
    // Deferred, so that scoped_lock takes both locks together without risk of deadlock. GetLocked
    // below needs the song number's lock to be held.
    std::shared_lock<ActiveSongNumber> songLock(m_activeSongNumber, std::defer_lock);
    std::scoped_lock lock(m_stateMutex, songLock);
    m_songData = &m_showData.GetSongData(m_activeSongNumber.GetLocked());
    LoadStartAndEndTickIndices();
    // Another song: no vamp of it has been left, whatever holds the flow state.
    m_leftVamps.clear();
  }
  // Outside the block because it takes the song number's shared lock itself, and one thread must
  // not take that twice.
  FinishLoadingSongLog_();
}

void ShowControl::NotifyNewChangeLog() { FinishLoadingSongLog_(); }

void ShowControl::LoadStartAndEndTickIndices() {
  std::scoped_lock lock(m_stateMutex);
  if (m_songData == nullptr)
    throw std::logic_error("No song is loaded.");
  m_startTickIndex = m_songData->GetSongStartTickIndex();
  m_endTickIndex = m_songData->GetTimeline().GetLastTickIndex();
}

void ShowControl::FinishLoadingSongLog_() {
  gui::GuiUpdate& publisher = gui::GetGuiUpdate();
  std::shared_lock<std::shared_mutex> changeLogLock = GetActiveChangeLogSharedLock();
  std::shared_lock<ActiveSongNumber> songLock(m_activeSongNumber, std::defer_lock);
  // The four locks are taken in one step, so no thread that takes some of them in another order
  // can deadlock with this one. They stay held to the end: the publisher, the measure data and the
  // event structures all change to the new log together.
  std::scoped_lock lock(m_stateMutex, changeLogLock, songLock, publisher.GetMutex());
  if (m_songData == nullptr)
    throw std::logic_error("No song is loaded.");

  // Deferred because the change-log lock is already held above.
  ActiveChangeLogShared access(std::defer_lock);
  std::shared_ptr<const CL::ChangeLog> changeLog = access.GetShared();
  const std::string& songNumber = m_activeSongNumber.GetLocked();
  const CL::SongLog& songLog = changeLog->GetSongLog(songNumber);
  const TL::Timeline& timeline = m_songData->GetTimeline();
  const unsigned ticksPerQuarter = m_songData->GetTicksPerQuarterNote();

  publisher.SetData(songLog, timeline, ticksPerQuarter);
  GetHowToPlay().SetData(songLog, timeline, ticksPerQuarter);
  m_timeCodeConverter.UpdateToNewSong(songNumber, ticksPerQuarter);

  m_jump = false;
  m_jumpForLoop = false;
  // The list is emptied before the call below, so that call only decides whether the memory of
  // left vamps survives. The vamps themselves come back into the list with the next search, and a
  // seek marks them canceled again if they are still remembered.
  m_loopEvents.Clear();
  KeepOrForgetLeftVamps_();
  // The map holds plain pointers into the caesura counter and m_ownedEvents. Both are replaced by
  // the next call, so the old pointers must go first.
  m_controlEvents.clear();
  BuildPairedEventMap_(songLog);
  m_attacca = songLog.GetState() == CL::SongLog::state_attacca;
  BuildSfxEventStructures_(songLog);
  BuildAmbientEventStructures_(songLog);
  BuildOscEventStructures_(songLog);
  // The effect pointers point into this log: keep it until the next rebuild.
  m_heldChangeLog = std::move(changeLog);
}

void ShowControl::BuildPairedEventMap_(const CL::SongLog& songLog) {
  m_caesuraStack.clear();
  m_caesuraCounter = CaesuraCounter(songLog, m_songData->GetTimeline(), m_songData->GetTicksPerQuarterNote(),
                                    [this](unsigned tick) { return GetCaesuraTickIndexAlignedWithClock(tick); });
  // Filed under the first tick of the countdown, not under the caesura itself, so that an
  // advancing playhead puts it on the stack in time to count down.
  for (const auto& caesura : m_caesuraCounter.GetCountdownCaesuras())
    m_controlEvents[caesura.GetFirstCountdownTickIndex()].push_back(&caesura);

  m_ownedEvents.clear();
  auto file = [this](const auto& sequence) {
    for (const auto& event : sequence) {
      // A loop without length would never let ProcessLoopEventsAtCurrentTickIndex finish: an
      // endless vamp from 480 to 480 would jump from 480 to 480 again and again. The cut walk in
      // FindFirstNonCut_ also relies on an end after the start.
      if (event.end() <= event.start()) {
        kit::CoutBuffer out;
        out << "WARNING: " << codes::EditName(event.code()) << " " << event.EventId() << " from " << event.start()
            << " to " << event.end() << " has no length and is not played" << kit::endl;
        continue;
      }
      // A copy on the heap, so the pointer in the map stays good while the vector grows and does
      // not depend on the song log.
      m_ownedEvents.push_back(CL::CopyQarnEvent(event));
      m_controlEvents[event.abs_time()].push_back(m_ownedEvents.back().get());
    }
  };
  file(songLog.GetVamps());
  file(songLog.GetRepeats());
  file(songLog.GetCuts());
  file(songLog.GetFermatas());
  for (auto& [tick, events] : m_controlEvents) {
    // At one tick the event that ends first comes first. Equal ends keep the order of filing:
    // caesuras, vamps, repeats, cuts, fermatas.
    std::stable_sort(events.begin(), events.end(),
                     [](const cmn::QarnEvent* a, const cmn::QarnEvent* b) { return a->end() < b->end(); });
  }
}

void ShowControl::BuildSfxEventStructures_(const CL::SongLog& songLog) {
  m_sfxEvents.clear();
  for (const auto& effect : songLog.GetSfxs())
    m_sfxEvents.push_back(&effect);
  // Latest first, because GetSfxInTickRange_ returns its first match together with the tail behind
  // it.
  std::stable_sort(m_sfxEvents.begin(), m_sfxEvents.end(),
                   [](const CL::Sfx* a, const CL::Sfx* b) { return a->abs_time() > b->abs_time(); });
}

void ShowControl::BuildAmbientEventStructures_(const CL::SongLog& songLog) {
  m_ambientEvents.clear();
  for (const auto& effect : songLog.GetSfxAmbients())
    m_ambientEvents.push_back(&effect);
  std::stable_sort(m_ambientEvents.begin(), m_ambientEvents.end(),
                   [](const CL::SfxAmbient* a, const CL::SfxAmbient* b) { return a->abs_time() > b->abs_time(); });
}

void ShowControl::BuildOscEventStructures_(const CL::SongLog& songLog) {
  // Earliest first, equal ticks in change-log order: cues of one window go out in time order.
  m_oscEvents.assign(songLog.GetOscs().begin(), songLog.GetOscs().end());
  std::stable_sort(m_oscEvents.begin(), m_oscEvents.end(),
                   [](const CL::Osc& a, const CL::Osc& b) { return a.abs_time() < b.abs_time(); });
}

void ShowControl::ResetControlVariables() {
  std::scoped_lock lock(m_stateMutex);
  // m_caesuraReached is not reset here. Clearing m_caesuraPost is what lets the next Seek clear
  // it.
  m_caesuraTickIndex = 0;
  m_caesuraStack.clear();
  m_caesuraPost = false;
  m_caesuraReleasedHere = false;
  m_releaseTickIndex = 0;
  m_tickIndex = GetStartTickIndex();
  m_lastSeekTickIndex = 0;
  m_preJumpTickIndex = 0;
  m_lastJumpTargetTickIndex = 0;
  m_fermataActive = false;
  m_fermataCanceledCaesura = false;
  m_jump = false;
  m_jumpForLoop = false;
  m_loopEvents.Clear();
  KeepOrForgetLeftVamps_();
}

bool ShowControl::FullReset() {
  // The order matters: the reset lets the seek start without an old caesura or loop, and the seek
  // sets the tick that ResetGuiUpdate publishes. True means that the start lay in a cut and
  // internal_cut was sent.
  ResetControlVariables();
  const bool inCut = Seek(GetStartTickIndex());
  ResetGuiUpdate();
  return inCut;
}

// ---------------------------------------------------------------------------
// Plain accessors

bool ShowControl::GetConductorMode() { return false; }

unsigned ShowControl::GetEndTickIndex() {
  std::scoped_lock lock(m_stateMutex);
  return m_endTickIndex;
}

unsigned ShowControl::GetStartTickIndex() {
  std::scoped_lock lock(m_stateMutex);
  return m_startTickIndex;
}

unsigned ShowControl::GetMinStartTickIndex() {
  std::scoped_lock lock(m_stateMutex);
  return GetHowToPlay().RoundDownToNearestClock(m_startTickIndex);
}

unsigned ShowControl::GetTickIndex() {
  std::scoped_lock lock(m_stateMutex);
  return m_tickIndex;
}

unsigned ShowControl::GetCaesuraTickIndex() const {
  std::scoped_lock lock(m_stateMutex);
  return m_caesuraTickIndex;
}

unsigned ShowControl::GetLastSeekTickIndex() {
  std::scoped_lock lock(m_stateMutex);
  return m_lastSeekTickIndex;
}

bool ShowControl::GetJump() {
  std::scoped_lock lock(m_stateMutex);
  return m_jump;
}

bool ShowControl::GetJumpForVampRepeatOrCut() {
  std::scoped_lock lock(m_stateMutex);
  return m_jumpForLoop;
}

bool ShowControl::GetFermataCanceledCaesura() {
  std::scoped_lock lock(m_stateMutex);
  return m_fermataCanceledCaesura;
}

void ShowControl::ClearJump() {
  std::scoped_lock lock(m_stateMutex);
  m_jump = false;
  m_jumpForLoop = false;
}

void ShowControl::ClearFermataCanceledCaesura() {
  std::scoped_lock lock(m_stateMutex);
  m_fermataCanceledCaesura = false;
}

bool ShowControl::GetFermata() {
  std::scoped_lock lock(m_stateMutex);
  return m_fermataActive;
}

bool ShowControl::GetAttacca() {
  std::scoped_lock lock(m_stateMutex);
  return m_attacca;
}

LoopEventList ShowControl::GetLoopEventsCopy() {
  std::scoped_lock lock(m_stateMutex);
  return m_loopEvents;
}

std::deque<CountdownCaesura> ShowControl::GetCaesuraStackCopy() {
  std::scoped_lock lock(m_stateMutex);
  return m_caesuraStack;
}

FindNextControlEventResult ShowControl::GetSearchResult() {
  std::scoped_lock lock(m_stateMutex);
  return m_searchResult;
}

// Finds only a cut that begins exactly on the tick; CutStartHolding_ is the one that also finds a
// cut around it. cutEnd may be null and is left alone when the answer is false.
bool ShowControl::HasCutAtTickIndex(unsigned tick, unsigned* cutEnd) {
  std::scoped_lock lock(m_stateMutex);
  const auto found = m_controlEvents.find(tick);
  if (found == m_controlEvents.end())
    return false;
  for (const cmn::QarnEvent* event : found->second) {
    if (event->code() == codes::CUT) {
      if (cutEnd != nullptr)
        *cutEnd = event->end();
      return true;
    }
  }
  return false;
}

bool ShowControl::HasCaesuraAtTickIndex(unsigned tick) {
  std::scoped_lock lock(m_stateMutex);
  return m_caesuraCounter.HasCaesuraAtTickIndex(tick);
}

unsigned ShowControl::GetFirstCaesuraStackTickIndex() {
  std::scoped_lock lock(m_stateMutex);
  // 0 is also a possible tick, so callers that need to tell the two apart test the stack first.
  return m_caesuraStack.empty() ? 0 : m_caesuraStack.front().GetTickIndex();
}

int ShowControl::GetCaesuraCountdown() {
  std::scoped_lock lock(m_stateMutex);
  // Needs a caesura on the stack; front() of an empty deque is undefined.
  return m_caesuraStack.front().GetCountdownAtTickIndex(m_tickIndex);
}

// ---------------------------------------------------------------------------
// Searches

bool ShowControl::InsertLoopEvent_(const cmn::QarnEvent* event, unsigned /*tick*/) {
  // False means that an equal loop is already in the list, and its pass count goes on undisturbed.
  if (!m_loopEvents.InsertLoopEvent(LoopEvent(*event)))
    return false;
  if (event->code() == codes::FERMATA) {
    // The flag keeps the searches from entering a second fermata while this one runs. The event is
    // kept as well, because DoFlowControlExit_ later needs its end.
    m_fermataActive = true;
    static_cast<cmn::QarnEvent&>(m_currentFermata) = *event;
  }
  return true;
}

bool ShowControl::AdvanceToCaesura_(unsigned to, const unsigned* nextKey) {
  if (m_caesuraStack.empty() || m_caesuraReached)
    return false;
  // The limit is the nearer of the window's end and the next control event, and is itself
  // excluded. With a window to 960 and an event at 720, a caesura at 600 is reported, while one at
  // 720 leaves the event to be reported instead.
  const unsigned limit = (nextKey != nullptr && *nextKey < to) ? *nextKey : to;
  const unsigned caesuraTick = m_caesuraStack.front().GetTickIndex();
  if (caesuraTick >= limit)
    return false;
  m_searchResult.nextControlPointInWindow = true;
  m_searchResult.nextTickIndex = caesuraTick;
  return true;
}

// The answers are tried in order of weight: a caesura on the tick, a cut starting there, a loop
// newly entered there, and last the nearest point ahead. For a window from 0 to 100, an event at
// 60 is reported as in the window; one at 100 is not, and the next tick is then 100, where the
// following search finds it.
void ShowControl::FindNextControlEventOnAdvance(unsigned from, unsigned to) {
  {
    std::unique_lock lock(m_stateMutex);
    m_loopEvents.RemoveInactiveEvents(from);
    m_searchResult.Reset();
    // The mutex is recursive, so the unlock inside DetectCaesuraAtTickIndex_ would not free it
    // while this hold remained, and the publisher would be called under the lock.
    lock.unlock();
    const bool caesura = DetectCaesuraAtTickIndex_(from);
    lock.lock();
    if (!caesura) {
      auto key = m_controlEvents.lower_bound(from);
      bool searching = true;
      if (key != m_controlEvents.end() && key->first == from) {
        bool stacked = false;
        for (const cmn::QarnEvent* event : key->second) {
          // A cut outweighs whatever else starts on its tick, since that music is not played;
          // loops filed there are not entered.
          if (event->code() == codes::CUT) {
            m_searchResult.cutAtTick = true;
            m_searchResult.nextTickIndex = event->end();
            searching = false;
            break;
          }
          if (event->code() == codes::CAESURA) {
            // The cast holds because BuildPairedEventMap_ files caesuras only from the counter's
            // own list.
            const auto& caesura = static_cast<const CountdownCaesura&>(*event);
            // The same tick may be searched more than once, and each caesura must stand on the
            // stack only once.
            if (std::find(m_caesuraStack.begin(), m_caesuraStack.end(), caesura) == m_caesuraStack.end())
              m_caesuraStack.push_back(caesura);
            stacked = true;
          }
        }
        if (stacked) {
          // The map may be rebuilt while the lock is released: look the key up again.
          lock.unlock();
          SendCounts();
          lock.lock();
          key = m_controlEvents.lower_bound(from);
        }
        if (searching && key != m_controlEvents.end() && key->first == from) {
          bool inserted = false;
          for (const cmn::QarnEvent* event : key->second) {
            const unsigned char code = event->code();
            if (code == codes::CAESURA || code == codes::CUT || (code == codes::FERMATA && m_fermataActive))
              continue;
            // The call stands left of the || on purpose: the other way round, one success would
            // stop the remaining events from being inserted.
            inserted = InsertLoopEvent_(event, from) || inserted;
          }
          // When nothing was new, the loops here have already been entered. The search then steps
          // past this key; otherwise it would report the same tick again and playback would not
          // move on.
          if (inserted) {
            m_searchResult.loopEventAtTick = true;
            m_searchResult.nextTickIndex = from;
            searching = false;
          } else {
            ++key;
          }
        }
      }
      if (searching) {
        if (key != m_controlEvents.end()) {
          const unsigned next = key->first;
          // A caesura before the next event wins, and the call has then already filled in the
          // result.
          if (!AdvanceToCaesura_(to, &next)) {
            if (next < to) {
              m_searchResult.nextControlPointInWindow = true;
              m_searchResult.nextTickIndex = next;
            } else {
              m_searchResult.nextTickIndex = to;
            }
          }
        } else if (!AdvanceToCaesura_(to, nullptr)) {
          m_searchResult.nextTickIndex = to;
        }
      }
    }
  }
  CheckForRemainingVampRepeatOrFermata();
}

bool ShowControl::ReachCaesuraAtSongsEnd(unsigned tick) {
  {
    std::scoped_lock lock(m_stateMutex);
    // Window ends are excluded from the search, so a caesura on the last tick would not be met by
    // an advance. This asks about the tick itself, with the same result fields and flags as an
    // advance.
    m_searchResult.Reset();
  }
  return DetectCaesuraAtTickIndex_(tick);
}

std::pair<bool, unsigned> ShowControl::FindNextControlEventOnSeek(unsigned tick, bool fromLoop) {
  std::scoped_lock lock(m_stateMutex);
  // A seek can land in the middle of a range, so every event starting at or before the tick is
  // looked at and those still running are taken up. Seeking to 480 enters a vamp from 0 to 960 but
  // not one from 0 to 480, whose end is excluded.
  for (auto key = m_controlEvents.begin(); key != m_controlEvents.end() && key->first <= tick; ++key) {
    for (const cmn::QarnEvent* event : key->second) {
      if (event->end() <= tick)
        continue;
      const unsigned char code = event->code();
      if (code == codes::CAESURA) {
        const auto& caesura = static_cast<const CountdownCaesura&>(*event);
        if (std::find(m_caesuraStack.begin(), m_caesuraStack.end(), caesura) == m_caesuraStack.end())
          m_caesuraStack.push_back(caesura);
      } else if (code == codes::CUT) {
        // The search stops here because the playhead will not stay: the caller has to search again
        // from the cut's end.
        return {true, event->end()};
      } else if (!(code == codes::FERMATA && m_fermataActive)) {
        InsertLoopEvent_(event, tick);
      }
    }
  }
  // A loop's jump back skips this, so a caesura on the loop's first tick is not marked as reached
  // by the jump.
  if (!fromLoop && m_caesuraCounter.HasCaesuraAtTickIndex(tick)) {
    const CountdownCaesura& caesura = m_caesuraCounter.GetCountdownCaesuraAtTickIndex(tick);
    // The caesura is put at the front because the other methods look at the front only.
    if (!m_caesuraPost) {
      if (m_caesuraStack.empty())
        m_caesuraStack.push_back(caesura);
      else if (!(m_caesuraStack.front() == caesura))
        m_caesuraStack.push_front(caesura);
      m_caesuraReached = true;
      m_caesuraTickIndex = tick;
    } else {
      // The caesura was just released: seeking onto it does not stop again.
      m_caesuraReached = false;
      m_caesuraPost = false;
      if (!m_caesuraStack.empty() && m_caesuraStack.front() == caesura) {
        // Lets SendCaesuraCount keep showing the caesura's status for as long as the playhead
        // stands on this tick.
        m_caesuraReleasedHere = true;
        m_releaseTickIndex = tick;
        m_caesuraStack.pop_front();
      }
    }
  }
  return {false, 0};
}

unsigned ShowControl::FindFirstNonCut_(unsigned tick) {
  std::scoped_lock lock(m_stateMutex);
  // A cut ends after it starts, so each step moves forward and the walk ends.
  while (true) {
    const auto [inCut, cutEnd] = FindNextControlEventOnSeek(tick, false);
    if (!inCut)
      return tick;
    tick = cutEnd;
  }
}

// ---------------------------------------------------------------------------
// Loops, jumps and flow control

void ShowControl::ProcessLoopEventsAtCurrentTickIndex() {
  // Several loops can end on one tick, so each round handles the first active one and looks again.
  // A jump back changes m_tickIndex, and the end test then finishes the walk unless another loop
  // ends at the new place. Loops that were left are canceled and not seen here, so playback runs
  // past their ends.
  while (true) {
    std::unique_lock lock(m_stateMutex);
    if (m_loopEvents.IsEmpty())
      return;
    LoopEvent& event = m_loopEvents.GetFirstLoopEvent();
    if (event.end != m_tickIndex)
      return;
    if (event.code == codes::FERMATA) {
      // Released because the expiry reports to the GUI; the next round takes the lock again.
      lock.unlock();
      DoExpireFermata();
      continue;
    }
    // With maxCount 3, the count is 1 on entry. The first end makes it 2 and the second makes it
    // 3, each with a jump back; at the third end 3 < 3 fails and the loop is removed below. A
    // maxCount of 0 jumps back until the performer leaves.
    if (event.maxCount == 0 || event.count < event.maxCount) {
      ++event.count;
      const unsigned start = event.start;
      // A loop back before a vamp that was left enters it anew: it holds again.
      std::erase_if(m_leftVamps, [start](const LoopEvent& left) { return left.start >= start; });
      // Brings back inner loops dropped earlier in this pass. For a repeat from 0 to 960 around a
      // vamp from 0 to 480, the jump to 0 enters the vamp again with its count at 1.
      FindNextControlEventOnSeek(start, true);
      SetJump(start, kit::LockReference<std::unique_lock<std::recursive_mutex>>(lock), true);
      continue;
    }
    if (event.code == codes::VAMP) {
      // A vamp whose passes are used up is removed and playback goes on, also inside
      // an active fermata or skip (leaving that is the performer's decision).
      m_loopEvents.RemoveCanceledEventsEndingOnOrBefore(m_tickIndex);
      m_loopEvents.RemoveCanceledVamps();
      m_loopEvents.RemoveVamp();
      lock.unlock();
      CheckForRemainingVampRepeatOrFermata();
      continue;
    }
    lock.unlock();
    DoRepeatOff();
  }
}

// The lock argument is not read; it makes the caller present a lock. The mutex is recursive, so
// taking it again here does no harm.
void ShowControl::SetJump(unsigned tick, const kit::LockInterface& /*heldLock*/, bool forLoop) {
  std::scoped_lock lock(m_stateMutex);
  // Saved before m_tickIndex is overwritten below.
  m_preJumpTickIndex = m_tickIndex;
  m_jump = true;
  m_jumpForLoop = forLoop;
  m_tickIndex = tick;
  m_lastJumpTargetTickIndex = tick;
  GetHowToPlay().Seek(tick);
  // InsertLoopEvent refuses an event equal to one in the list, even a canceled one. If left there,
  // a vamp lying ahead of the target could not hold again when the playhead reached it.
  m_loopEvents.RemoveCanceledEventsStartingAfter(tick);
  ExpireOutOfRangeCaesuras(tick);
}

void ShowControl::DoRepeatOff() {
  {
    std::scoped_lock lock(m_stateMutex);
    // RemoveFirstLoopEvent takes the front node even when it is canceled. Dropping canceled loops
    // that end here first makes sure that the front is the finished repeat.
    m_loopEvents.RemoveCanceledEventsEndingOnOrBefore(m_tickIndex);
    if (!m_loopEvents.IsEmpty())
      m_loopEvents.RemoveFirstLoopEvent();
  }
  CheckForRemainingVampRepeatOrFermata();
}

void ShowControl::DoExpireFermata() {
  {
    std::scoped_lock lock(m_stateMutex);
    // Flag and list entry go together: while the flag is set, the searches pass over other
    // fermatas.
    m_fermataActive = false;
    m_loopEvents.RemoveFermata();
  }
  CheckForRemainingVampRepeatOrFermata();
}

void ShowControl::DoSkipAhead(unsigned tick) {
  std::scoped_lock lock(m_stateMutex);
  // Moves like SetJump but leaves the jump flags and the remembered jump ticks alone.
  m_tickIndex = tick;
  GetHowToPlay().Seek(tick);
  m_loopEvents.RemoveCanceledEventsStartingAfter(tick);
  ExpireOutOfRangeCaesuras(tick);
}

void ShowControl::FlowControlExit() {
  // One press releases one thing. An active fermata comes first; otherwise it is the caesura or
  // the vamp, whichever the playhead meets sooner. With a vamp ending at 960, a caesura at 480 is
  // released, but for a caesura at 960 the vamp is left and the caesura stays.
  if (GetFermata()) {
    DoFlowControlExit_();
    return;
  }
  {
    std::scoped_lock lock(m_stateMutex);
    bool releaseCaesura = false;
    if (!m_caesuraStack.empty()) {
      if (!m_loopEvents.GetHasVamp())
        releaseCaesura = true;
      else
        releaseCaesura = m_loopEvents.GetFirstVampLoopEvent().end > GetFirstCaesuraStackTickIndex();
    }
    if (releaseCaesura)
      m_caesuraStack.pop_front();
    else
      LeaveVamp_(false);
  }
  CheckForRemainingVampRepeatOrFermata();
}

void ShowControl::FlowControlExitWhileStanding() {
  // With a fermata active or a caesura pending, nothing is released here; only the status is sent
  // again.
  if (!GetFermata() && !HasPendingCaesura()) {
    std::scoped_lock lock(m_stateMutex);
    LeaveVamp_(false);
  }
  CheckForRemainingVampRepeatOrFermata();
}

void ShowControl::DoFlowControlExit_() {
  std::unique_lock lock(m_stateMutex);
  // GetFermata gave up the lock before this method took it, so the fermata may have ended
  // meanwhile. The press then leaves the vamp, removing it at once.
  if (!m_fermataActive) {
    m_loopEvents.RemoveCanceledEventsEndingOnOrBefore(m_tickIndex);
    m_loopEvents.RemoveCanceledVamps();
    LeaveVamp_(true);
    lock.unlock();
    CheckForRemainingVampRepeatOrFermata();
    return;
  }
  // Skipping out of the fermata also does away with the caesura waiting there. The flag keeps that
  // fact for the output, which asks through GetFermataCanceledCaesura.
  if (HasPendingCaesura()) {
    m_fermataCanceledCaesura = true;
    m_caesuraReached = false;
    m_caesuraPost = false;
  }
  // Cleared before the seek, so that Seek does not expire the fermata a second time. Its list
  // entry goes in that seek, because the range does not hold its own end.
  m_fermataActive = false;
  const unsigned tick = m_currentFermata.end();
  lock.unlock();
  notify::guiDispatcher.SendVampOff();
  Seek(tick);
}

void ShowControl::LeaveVamp_(bool remove) {
  if (m_loopEvents.GetHasVamp()) {
    // Remembered by value, since the list entry can vanish in a seek or rebuild.
    // KeepOrForgetLeftVamps_ uses the copy to cancel the vamp again; equality ignores counts, so
    // each vamp is noted once.
    const LoopEvent& vamp = m_loopEvents.GetFirstVampLoopEvent();
    if (std::find(m_leftVamps.begin(), m_leftVamps.end(), vamp) == m_leftVamps.end())
      m_leftVamps.push_back(vamp);
  }
  // Removal ends the vamp now; canceling leaves the entry in place so that the music plays to its
  // end once more.
  if (remove)
    m_loopEvents.RemoveVamp();
  else
    m_loopEvents.CancelVamp();
}

void ShowControl::KeepOrForgetLeftVamps_() {
  // The hold is the thread's: a seek another thread makes meanwhile (a jump while a
  // pause runs) is a move, whatever this thread is doing.
  if (std::find(m_flowStateHolders.begin(), m_flowStateHolders.end(), std::this_thread::get_id()) ==
      m_flowStateHolders.end()) {
    m_leftVamps.clear();
    return;
  }
  // Cancel marks only entries already in the list, so a seek has to call this after its search has
  // refilled it.
  for (const LoopEvent& left : m_leftVamps)
    m_loopEvents.Cancel(left);
}

ShowControl::FlowStateHold::FlowStateHold(ShowControl& control) : m_control(control) {
  std::scoped_lock lock(m_control.m_stateMutex);
  // One entry for each hold: a thread with nested holds keeps its flow state until the last is
  // gone.
  m_control.m_flowStateHolders.push_back(std::this_thread::get_id());
}

ShowControl::FlowStateHold::~FlowStateHold() {
  std::scoped_lock lock(m_control.m_stateMutex);
  auto& holders = m_control.m_flowStateHolders;
  // The id is looked up again here, so a hold must be destroyed on the thread that made it. Just
  // one entry is erased, which leaves an outer hold in force.
  holders.erase(std::find(holders.begin(), holders.end(), std::this_thread::get_id()));
}

void ShowControl::CheckForRemainingVampRepeatOrFermata() {
  bool vampOn = false;
  {
    std::scoped_lock lock(m_stateMutex);
    vampOn = m_loopEvents.GetHasVampOrFermata();
  }
  if (vampOn)
    notify::guiDispatcher.SendVampOn();
  else
    notify::guiDispatcher.SendVampOff();
  // True means that the caesura status stands, and loop text sent after it would replace it.
  if (SendCounts())
    return;
  std::string text;
  int count = 0;
  unsigned tick = 0;
  {
    // Text, count and tick are copied under one lock so that they belong together, then sent after
    // it is released.
    std::scoped_lock lock(m_stateMutex);
    tick = m_tickIndex;
    if (!m_loopEvents.IsEmpty()) {
      const LoopEvent& first = m_loopEvents.GetFirstLoopEvent();
      if (first.code == codes::VAMP) {
        text = status_vamp;
        count = first.count;
      } else if (first.code == codes::REPEAT) {
        text = status_repeat;
        count = first.count;
      } else if (first.code == codes::FERMATA) {
        text = status_skip;
      }
    }
  }
  gui::GetGuiUpdate().AddFutureStatusFlowControl(text, count, tick);
}

// ---------------------------------------------------------------------------
// Seeking

bool ShowControl::Seek(unsigned tick) {
  unsigned cutEnd = 0;
  // On false the seek is complete. On true the playhead has not been moved: the listener to
  // internal_cut makes a new seek to the cut's end. By then SeekOrFindCut_ has released its locks,
  // which matters because the listener runs on this same thread.
  if (!SeekOrFindCut_(tick, &cutEnd))
    return false;
  const uint32_t end = cutEnd;
  notify::callbackDispatcher.Notify(notify::names::internal_cut, end);
  return true;
}

bool ShowControl::SeekOrFindCut_(unsigned tick, unsigned* cutEnd) {
  std::unique_lock state(m_stateMutex, std::defer_lock);
  std::unique_lock seek(m_seekMutex, std::defer_lock);
  auto locks = kit::MakeLockCollection(state, seek);
  locks.lock();
  // After OnCaesuraStop the post mark is set, and the search below has to deal with both marks
  // itself.
  if (!m_caesuraPost)
    m_caesuraReached = false;
  tick = std::max(tick, GetStartTickIndex());
  m_lastSeekTickIndex = tick;
  if (m_fermataActive) {
    // The expiry sends status to the GUI, so both locks are given up for it.
    locks.unlock();
    DoExpireFermata();
    locks.lock();
  }
  // The list is cleaned before the search: canceled loops go, then loops that do not hold the
  // target. A loop around both old and new position stays, with its pass count.
  m_loopEvents.RemoveCanceledEvents();
  m_loopEvents.RemoveInactiveEvents(tick);
  ExpireOutOfRangeCaesuras(tick);
  const auto [inCut, end] = FindNextControlEventOnSeek(tick, false);
  // Called before the cut test, so that vamps taken up by a search that ended in a cut are treated
  // alike.
  KeepOrForgetLeftVamps_();
  if (inCut) {
    *cutEnd = end;
    return true;
  }
  locks.unlock();
  // The publisher has its own mutex and is called with neither of these held. SetJump follows
  // under fresh locks.
  gui::GetGuiUpdate().Seek(tick);
  locks.lock();
  SetJump(tick, locks, false);
  locks.unlock();
  CheckForRemainingVampRepeatOrFermata();
  return false;
}

unsigned ShowControl::RecoverySeek(unsigned tick) {
  std::unique_lock seek(m_seekMutex, std::defer_lock);
  std::unique_lock state(m_stateMutex, std::defer_lock);
  std::lock(seek, state);
  tick = std::max(tick, GetStartTickIndex());
  // Unlike Seek, this steps over cuts itself and sends no internal_cut; the returned tick is where
  // it landed. Loops already in the list are not cleared first, so an active one keeps its pass
  // count.
  tick = FindFirstNonCut_(tick);
  KeepOrForgetLeftVamps_();
  m_lastSeekTickIndex = tick;
  state.unlock();
  gui::GetGuiUpdate().Seek(tick);
  state.lock();
  SetJump(tick, kit::LockReference<std::unique_lock<std::recursive_mutex>>(state), false);
  state.unlock();
  CheckForRemainingVampRepeatOrFermata();
  return tick;
}

// With no earlier marker the target is 0, which Seek raises to the song's start.
void ShowControl::SeekLeft() { Seek(GetSeekLeft()); }

void ShowControl::SeekRight() {
  unsigned tick = 0;
  try {
    tick = GetSeekRight();
  } catch (const qarn_ext::NoNextMarker&) {
    return;
  }
  Seek(tick);
}

unsigned ShowControl::GetSeekLeft() {
  const unsigned playhead = gui::GetGuiUpdate().GetTickIndex();
  ActiveChangeLogShared access(std::defer_lock);
  std::shared_lock<ActiveSongNumber> songLock(m_activeSongNumber, std::defer_lock);
  std::scoped_lock lock(m_stateMutex, access, songLock);
  const CL::SongLog& songLog = access.Get().GetSongLog(m_activeSongNumber.GetLocked());
  unsigned marker = qarn_ext::get_previous_marker_time(playhead, songLog);
  // Lets repeated presses walk back. With markers at 1000 and 4000 and a window of 480, playhead
  // 4600 goes to 4000, but 4200 is only 200 past it and goes to 1000. The test for 0 keeps marker
  // - 1 from wrapping around.
  if (marker > 0 && playhead - marker < GetSeekBackWindow())
    marker = qarn_ext::get_previous_marker_time(marker - 1, songLog);
  return marker;
}

unsigned ShowControl::GetSeekRight() {
  const unsigned playhead = gui::GetGuiUpdate().GetTickIndex();
  ActiveChangeLogShared access(std::defer_lock);
  std::shared_lock<ActiveSongNumber> songLock(m_activeSongNumber, std::defer_lock);
  std::scoped_lock lock(access, songLock);
  return qarn_ext::get_next_marker_time(playhead, access.Get().GetSongLog(m_activeSongNumber.GetLocked()));
}

unsigned ShowControl::GetNextMeasureTickIndex() {
  const unsigned playhead = gui::GetGuiUpdate().GetTickIndex();
  std::scoped_lock lock(m_stateMutex);
  return GetHowToPlay().GetNextMeasureTickIndex(playhead);
}

unsigned ShowControl::GetPreviousMeasureTickIndex() {
  const unsigned playhead = gui::GetGuiUpdate().GetTickIndex();
  std::scoped_lock lock(m_stateMutex);
  const HowToPlay& howToPlay = GetHowToPlay();
  unsigned previous = howToPlay.GetPreviousMeasureTickIndex(playhead);
  // The window is for a press just after the playhead passed a downbeat. On a downbeat
  // the bar before is already one bar back; a bar shorter than the window would
  // otherwise be skipped.
  if (previous > 0 && playhead - previous < GetSeekBackWindow() && !howToPlay.IsMeasureTickIndex(playhead))
    previous = howToPlay.GetPreviousMeasureTickIndex(previous - 1);
  // A bar inside a cut is never played: a seek there would land on the cut's end, where
  // the press came from. The bar played before is the one before the cut. Each step
  // goes back, so the walk ends (at the song's start, SongBegin).
  for (unsigned cutStart = 0; CutStartHolding_(previous, &cutStart);)
    previous = howToPlay.GetPreviousMeasureTickIndex(cutStart);
  return previous;
}

bool ShowControl::CutStartHolding_(unsigned tick, unsigned* start) {
  std::scoped_lock lock(m_stateMutex);
  bool found = false;
  // Keys rise, so of several cuts holding the tick the one that starts earliest is found. The
  // break leaves only the inner loop; the found flag ends the outer one. start is not written when
  // there is none.
  for (auto key = m_controlEvents.begin(); key != m_controlEvents.end() && key->first <= tick && !found; ++key) {
    for (const cmn::QarnEvent* event : key->second) {
      if (event->code() == codes::CUT && event->end() > tick) {
        *start = key->first;
        found = true;
        break;
      }
    }
  }
  return found;
}

uint32_t ShowControl::GetSeekBackWindow() {
  std::scoped_lock lock(m_stateMutex);
  // The window is musical time: a fixed number of ticks would be a sliver at a fine
  // resolution and several bars at a coarse one.
  const uint32_t ticksPerQuarter = m_songData != nullptr ? m_songData->GetTicksPerQuarterNote() : 480u;
  return seek_back_quarters * ticksPerQuarter;
}

void ShowControl::ResetGuiUpdate() {
  unsigned tick = 0;
  {
    std::scoped_lock lock(m_stateMutex);
    // After a reset the last seek tick is 0, which may lie before the song; the start then takes
    // its place.
    tick = std::max(m_startTickIndex, m_lastSeekTickIndex);
  }
  gui::GetGuiUpdate().ResetAndSeekToTickIndex(tick);
}

// ---------------------------------------------------------------------------
// Caesuras

void ShowControl::OnCaesuraStop() {
  // Set before the seek to the caesura's own tick, so that the search takes the caesura for
  // released and drops it. Without the mark, the seek would reach it anew and playback could not
  // go on.
  SetCaesuraPost_(true);
  unsigned tick = 0;
  {
    std::scoped_lock lock(m_stateMutex);
    tick = m_caesuraTickIndex;
  }
  Seek(tick);
  ResetGuiUpdate();
}

bool ShowControl::HasPendingCaesura() {
  std::scoped_lock lock(m_stateMutex);
  // True from the moment the caesura is reached until OnCaesuraStop marks it as done.
  return m_caesuraReached && !m_caesuraPost;
}

void ShowControl::ResetCaesuraState(unsigned tick) {
  std::scoped_lock lock(m_stateMutex);
  m_caesuraReached = false;
  m_caesuraPost = false;
  m_caesuraStack.clear();
  m_fermataCanceledCaesura = false;
  // If playback resumes on the tick of the release, the caesura status still belongs there and is
  // kept.
  if (tick != m_releaseTickIndex)
    m_caesuraReleasedHere = false;
}

void ShowControl::ClearCaesuraReleasedHere() {
  std::scoped_lock lock(m_stateMutex);
  m_caesuraReleasedHere = false;
}

void ShowControl::SetCaesuraPost_(bool post) {
  std::scoped_lock lock(m_stateMutex);
  m_caesuraPost = post;
}

void ShowControl::ExpireOutOfRangeCaesuras(unsigned tick) {
  std::scoped_lock lock(m_stateMutex);
  std::erase_if(m_caesuraStack, [tick](const CountdownCaesura& caesura) {
    // The second test keeps a caesura that stands on the tick itself, whatever its countdown range
    // says.
    return !caesura.WithinCountdownRange(tick) && caesura.GetTickIndex() != tick;
  });
}

bool ShowControl::DetectCaesuraAtTickIndex_(unsigned tick) {
  std::unique_lock lock(m_stateMutex);
  if (m_caesuraStack.empty())
    return false;
  const unsigned first = GetFirstCaesuraStackTickIndex();
  // For a caesura at 960, the first call with 960 gives true and a second gives false, so playback
  // stops there once. Tick 970 is past it: the caesura leaves the stack and its marks are cleared.
  // At 900 it is still ahead and only the counts are sent.
  if (tick == first) {
    if (m_caesuraReached)
      return false;
    m_caesuraReached = true;
    m_caesuraPost = false;
    m_caesuraTickIndex = tick;
    m_searchResult.caesuraAtTick = true;
    lock.unlock();
    SendCounts();
    return true;
  }
  if (first < tick) {
    m_caesuraStack.pop_front();
    m_caesuraPost = false;
    m_caesuraReached = false;
    return false;
  }
  lock.unlock();
  SendCounts();
  return false;
}

bool ShowControl::SendCounts() { return SendCaesuraCount(); }

bool ShowControl::SendCaesuraCount() {
  std::unique_lock lock(m_stateMutex);
  if (m_caesuraReleasedHere) {
    if (m_tickIndex == m_releaseTickIndex) {
      const unsigned tick = m_releaseTickIndex;
      lock.unlock();
      gui::GetGuiUpdate().AddFutureStatusFlowControl(status_caesura, 0, tick);
      return true;
    }
    // The playhead has left the released caesura, so its status need not be held any longer.
    m_caesuraReleasedHere = false;
  }
  if (!m_caesuraStack.empty() && m_tickIndex == m_caesuraStack.front().GetTickIndex()) {
    if (m_caesuraStack.front().GetZeroCountHasBeenReported())
      return true;
    // Marks the stack's copy, not the counter's original: the zero goes out once for this entry,
    // and a caesura stacked anew reports it again.
    m_caesuraStack.front().SetZeroCountHasBeenReported();
    const unsigned tick = m_tickIndex;
    lock.unlock();
    gui::GetGuiUpdate().AddFutureStatusFlowControl(status_caesura, 0, tick);
    return false;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Cues, effects, volume and songs

void ShowControl::TriggerOsc_(unsigned from, unsigned to, int delayMilliseconds) {
  std::scoped_lock lock(m_stateMutex);
  if (!m_oscCallback || from >= to)
    return;
  // The window includes from and excludes to, so adjoining windows send each cue once: with 0 to
  // 100 and then 100 to 200, a cue at 100 goes out in the second.
  auto cue = std::lower_bound(m_oscEvents.begin(), m_oscEvents.end(), from,
                              [](const CL::Osc& event, unsigned tick) { return event.abs_time() < tick; });
  // Negative delays become 0 before the cast, which would otherwise turn them into huge unsigned
  // values.
  for (; cue != m_oscEvents.end() && cue->abs_time() < to; ++cue)
    m_oscCallback->EnqueueEvent(*cue, static_cast<unsigned>(std::max(delayMilliseconds, 0)));
}

void ShowControl::SetOscCallback(std::shared_ptr<qarn::PlayerOscCallback> callback) {
  std::scoped_lock lock(m_stateMutex);
  // The old callback is kept in a local so that its buffer can still be read. The lock is held
  // through the handover, so TriggerOsc_ cannot put a new cue ahead of the buffered ones. A null
  // replacement receives nothing.
  std::shared_ptr<qarn::PlayerOscCallback> previous = std::exchange(m_oscCallback, std::move(callback));
  const auto* placeholder = dynamic_cast<const InitializingOscCallback*>(previous.get());
  if (placeholder == nullptr || !m_oscCallback)
    return;
  for (const auto& [cue, delay] : placeholder->GetBufferedEvents())
    m_oscCallback->EnqueueEvent(cue, delay);
}

std::shared_ptr<qarn::PlayerOscCallback> ShowControl::GetOscCallback() {
  std::scoped_lock lock(m_stateMutex);
  return m_oscCallback;
}

// Both ends of the range are included. The result is the latest effect in range and all those
// before it in time: for effects at 900, 500 and 100, a range from 400 to 600 gives 500 and 100.
// The pointers hold until the next rebuild replaces the held change log.
std::vector<const CL::Sfx*> ShowControl::GetSfxInTickRange_(long long from, long long to) {
  std::scoped_lock lock(m_stateMutex);
  const bool diagnostics = g_sfxRangeDiagnostics;
  for (auto it = m_sfxEvents.begin(); it != m_sfxEvents.end(); ++it) {
    const long long tick = (*it)->abs_time();
    const bool inRange = from <= tick && tick <= to;
    if (diagnostics) {
      kit::CoutBuffer out;
      out << "Start Index" << from << ", End Index" << to << "SFX: " << tick << "Result: " << inRange << kit::endl;
    }
    if (inRange)
      return std::vector<const CL::Sfx*>(it, m_sfxEvents.end());
  }
  return {};
}

std::vector<const CL::SfxAmbient*> ShowControl::GetAmbientSfxInTickRange_(long long from, long long to) {
  std::scoped_lock lock(m_stateMutex);
  for (auto it = m_ambientEvents.begin(); it != m_ambientEvents.end(); ++it) {
    const long long tick = (*it)->start();
    if (from <= tick && tick <= to)
      return std::vector<const CL::SfxAmbient*>(it, m_ambientEvents.end());
  }
  return {};
}

double ShowControl::VolumeAtTick(const std::string& songNumber, unsigned tick) {
  if (!m_volumeAutomationOn)
    return 1.0;
  ActiveChangeLogShared access;
  return access.Get().VolumeAtTick(songNumber, tick);
}

double ShowControl::VolumeAtTick(unsigned tick) {
  // The number is copied under the state lock, which is released before the change-log lock is
  // taken.
  std::string songNumber;
  {
    std::scoped_lock lock(m_stateMutex);
    if (m_songData == nullptr)
      return 1.0;
    songNumber = m_songData->GetSongNumber();
  }
  return VolumeAtTick(songNumber, tick);
}

void ShowControl::SetAttaccaState(const std::string& songNumber, unsigned char state) {
  {
    // The exclusive lock ends with this block, so it is not held while the state mutex is taken.
    ActiveChangeLogExclusive access;
    access.Get().GetSongLog(songNumber).SetState(state);
  }
  if (songNumber == m_activeSongNumber.Get()) {
    // Follows the state both ways: turning attacca off must stop the song running on.
    std::scoped_lock lock(m_stateMutex);
    m_attacca = state == CL::SongLog::state_attacca;
  }
}

bool ShowControl::SongIsAttacca(const std::string& songNumber) {
  ActiveChangeLogShared access;
  return access.Get().GetSongLog(songNumber).GetState() == CL::SongLog::state_attacca;
}

bool ShowControl::SongIsNotSkip(const std::string& songNumber) {
  ActiveChangeLogShared access;
  return access.Get().GetSongLog(songNumber).GetState() != CL::SongLog::state_skip;
}

double ShowControl::ConvertTickIndexToSeconds(unsigned tick) {
  std::scoped_lock lock(m_stateMutex);
  return m_timeCodeConverter.ConvertTickIndexToSeconds(tick);
}

std::pair<double, double> ShowControl::GetTimeCodeSecondsPair(unsigned tick) {
  std::scoped_lock lock(m_stateMutex);
  return m_timeCodeConverter.GetTimeCodeSecondsPair(tick);
}
