/*
 * Publishes the player's position, and the song values that hold there, on notify::guiDispatcher.
 * A wake-up makes the publishing thread ask the position provider for a tick, check it against a
 * pending seek, advance the cursor and send what changed; flow-control statuses due up to that
 * tick follow. An optional second thread supplies wake-ups at an interval and can be paused.
 * m_mutex guards the cursor, ticks and queue; m_wakeMutex and m_pauseMutex guard the wake-up and
 * pause flags. Where m_mutex and the scheduler's own mutex are held together, m_mutex is taken
 * first.
 */
#include "player_core/gui_update.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "core/qarn_log_exception.h"
#include "kit/thread_names.h"
#include "player_core/player.h"

namespace gui {

namespace {

struct Installed {
  std::mutex mutex;
  std::unique_ptr<GuiUpdate> update;
};

// A function-local static is built on first use with thread-safe initialisation, so callers depend
// on no start-up order.
Installed& TheInstalled() {
  static Installed installed;
  return installed;
}

}  // namespace

// The mutex covers the lookup, not the use: the reference is valid until SetGuiUpdate replaces the
// publisher, so don't keep it across that call.
GuiUpdate& GetGuiUpdate() {
  Installed& installed = TheInstalled();
  std::scoped_lock lock(installed.mutex);
  if (!installed.update)
    throw std::logic_error("No user-interface update publisher is installed.");
  return *installed.update;
}

bool HasGuiUpdate() {
  Installed& installed = TheInstalled();
  std::scoped_lock lock(installed.mutex);
  return installed.update != nullptr;
}

// A null pointer uninstalls the publisher. The exchange comes before the old one is destroyed, so
// a thread of the old one that calls GetGuiUpdate meanwhile finds the new one, or gets the
// logic_error.
void SetGuiUpdate(std::unique_ptr<GuiUpdate>&& update) {
  std::unique_ptr<GuiUpdate> previous;
  {
    Installed& installed = TheInstalled();
    std::scoped_lock lock(installed.mutex);
    previous = std::exchange(installed.update, std::move(update));
  }
  // Destroyed outside the lock: its threads may still reach GetGuiUpdate.
  previous.reset();
}

GuiUpdate::GuiUpdate(Player& player, PositionProvider positionProvider)
    : m_player(player), m_positionProvider(std::move(positionProvider)), m_cursor(player.GetUserControls()) {
  // Started in the body, once the members are constructed, because the thread uses them. An
  // exception leaving a thread function would call std::terminate; here it is logged and ends just
  // this thread.
  m_publishingThread = std::thread([this] {
    try {
      kit::threadNames.SetNameOfCurrentThread("GuiUpdate");
      RunLoop();
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
  });
}

GuiUpdate::~GuiUpdate() {
  Quit();
}

// Unlike Seek, this leaves no seek pending, so the next reported position is accepted as it
// stands. Reset has to come first, since it would wipe the tick and the resend flag set below.
void GuiUpdate::ResetAndSeekToTickIndex(unsigned tick) {
  Reset();
  std::scoped_lock lock(m_mutex);
  m_currentTick = tick;
  if (m_hasData)
    m_cursor.Seek(tick);
  m_scheduler.SendUntil(tick);
  // Tick 0 makes the scheduler forget a kept caesura without erasing any waiting entry.
  m_scheduler.ClearCaesura(0);
  m_tickQueue.clear();
  m_resend = true;
}

void GuiUpdate::Reset() {
  std::scoped_lock lock(m_mutex);
  m_currentTick = 0;
  m_previousTick = 0;
  m_forwardSeek = false;
  m_seekPending = false;
  m_resend = false;
  m_useCurrentPosition = false;
  m_tickQueue.clear();
}

void GuiUpdate::Seek(unsigned tick) {
  std::scoped_lock lock(m_mutex);
  m_seekPending = true;
  m_seekTime = Now();
  m_resend = true;
  // Direction and previous tick are taken before m_currentTick is overwritten; SetTickIndex_ needs
  // both to tell a stale position from a new one.
  m_forwardSeek = m_currentTick < tick;
  m_previousTick = m_currentTick;
  m_currentTick = tick;
  if (m_hasData)
    m_cursor.Seek(tick);
  // Positions queued before the seek belong to the old place.
  m_tickQueue.clear();
  m_scheduler.ClearFutureUpdates();
}

void GuiUpdate::SetData(const CL::SongLog& songLog, const TL::Timeline& timeline, unsigned ticksPerQuarter) {
  std::scoped_lock lock(m_mutex);
  m_cursor.SetData(songLog, timeline, ticksPerQuarter);
  m_hasData = true;
}

unsigned GuiUpdate::GetTickIndex() {
  std::scoped_lock lock(m_mutex);
  return m_currentTick;
}

// After a seek from 100 to 500, a reported 120 is refused and 500 accepted; after one from 500 to
// 100, 510 is refused and 100 accepted. A refused tick leaves m_currentTick as it was, and that is
// what the caller gets.
unsigned GuiUpdate::SetTickIndex_(unsigned tick) {
  std::scoped_lock lock(m_mutex);
  if (!m_seekPending) {
    m_currentTick = tick;
    return m_currentTick;
  }
  // Only a position on the new side of the old playhead confirms the seek; a stale
  // one would make the playhead flick back. A seek never confirmed lapses.
  const bool confirms = m_forwardSeek ? tick >= m_currentTick : tick < m_previousTick;
  if (confirms || Now() - m_seekTime >= seek_confirmation_timeout) {
    m_seekPending = false;
    m_currentTick = tick;
  }
  return m_currentTick;
}

unsigned GuiUpdate::AdvanceToCurrentPosition() {
  // The provider is called without m_mutex held. When it has no position, the last accepted tick
  // is returned and the cursor stays put.
  unsigned reported = 0;
  if (!m_positionProvider(&reported))
    return GetTickIndex();
  // SetTickIndex_ locks m_mutex again on this thread, so the mutex has to be a recursive one.
  std::scoped_lock lock(m_mutex);
  // The accepted tick, not the reported one: a rejected stale position moves nothing.
  const unsigned tick = SetTickIndex_(reported);
  if (m_hasData) {
    // A loop's turn or a jump back lands before events that the banner may still show
    // (a transposition of the bars just played): it is told them again, as at a seek.
    if (tick < m_cursor.GetTickIndex())
      m_resend = true;
    m_cursor.AdvanceToTickIndex(tick);
  }
  return tick;
}

// The flag records the wake-up even when the publishing thread is busy and not waiting; several
// calls before it looks again count as one.
void GuiUpdate::SendGuiUpdate() {
  {
    std::scoped_lock lock(m_wakeMutex);
    m_wakePending = true;
  }
  m_wakeCondition.notify_one();
}

void GuiUpdate::SendGuiUpdateWithTickIndex(unsigned tick) {
  {
    std::scoped_lock lock(m_mutex);
    m_tickQueue.push_back(tick);
  }
  SendGuiUpdate();
}

void GuiUpdate::SendGuiUpdateWithoutCaesura(unsigned tick) {
  // Cleared before the wake-up: while a caesura is kept at this tick, SendUntil sends it again and
  // returns without reaching the statuses waiting there.
  m_scheduler.ClearCaesura(tick);
  SendGuiUpdateWithTickIndex(tick);
}

void GuiUpdate::UpdateOnce() {
  {
    std::scoped_lock lock(m_mutex);
    m_useCurrentPosition = true;
  }
  SendGuiUpdate();
}

// Reading clears the request, so one UpdateOnce is honoured by a single caller.
bool GuiUpdate::UseCurrentPosition() {
  std::scoped_lock lock(m_mutex);
  return std::exchange(m_useCurrentPosition, false);
}

// Runs on the calling thread and sends the values whether or not they changed, which suits a
// display that has to be filled from nothing.
void GuiUpdate::UpdateAll() {
  const unsigned tick = AdvanceToCurrentPosition();
  {
    std::scoped_lock lock(m_mutex);
    auto& gui = notify::guiDispatcher;
    gui.SendPlayhead(static_cast<int>(tick));
    if (!m_hasData) {
      m_scheduler.SendUntil(tick);
      return;
    }
    m_cursor.SetMarkerUpdated(false);
    if (m_cursor.UpdateMarker())
      gui.SendMarker(m_cursor.GetMarkerTickIndex(), m_cursor.GetMarkerString());
    else
      gui.SendMarker(tick, "");
    gui.SendSongTitle(m_cursor.GetSongTitle());
    gui.SendBarBeat(m_cursor.GetBarString());
    gui.SendMeter(m_cursor.GetMeterString());
    gui.SendStatusClickResolution(m_cursor.GetNotated32PerClick());
    gui.SendKey(m_cursor.GetKeyString());
    gui.SendTransposition(m_cursor.GetTranspositionValue());
    gui.SendTempo(m_cursor.GetTempoString());
    gui.SendTempoScale(m_cursor.GetTempoScaleString());
    gui.SendStatusTargetTempo(m_cursor.GetTempoInteger());
    gui.SendPageNum(m_cursor.GetPageNumberValue());
  }
  m_scheduler.SendUntil(tick);
}

// Holds back the generator thread alone; a direct SendGuiUpdate is still published.
void GuiUpdate::Pause() {
  std::scoped_lock lock(m_pauseMutex);
  m_paused = true;
}

void GuiUpdate::Unpause() {
  {
    std::scoped_lock lock(m_pauseMutex);
    if (!m_paused)
      return;
    m_paused = false;
  }
  m_pauseCondition.notify_all();
}

bool GuiUpdate::GetIsPaused() {
  std::scoped_lock lock(m_pauseMutex);
  return m_paused;
}

void GuiUpdate::SetInterval(double seconds) {
  if (!std::isfinite(seconds))
    return;
  // Rounded to whole milliseconds and kept within 1 to 10000: 0.0004 s rounds to 0 and becomes 1,
  // so the generator never spins without a wait.
  const double milliseconds = std::clamp(std::round(seconds * 1000.0), 1.0, 10000.0);
  std::scoped_lock lock(m_mutex);
  m_intervalMilliseconds = static_cast<unsigned>(milliseconds);
}

unsigned GuiUpdate::GetIntervalMilliseconds() {
  std::scoped_lock lock(m_mutex);
  return m_intervalMilliseconds;
}

void GuiUpdate::Sleep() {
  const auto interval = std::chrono::milliseconds(GetIntervalMilliseconds());
  std::unique_lock lock(m_pauseMutex);
  // The predicate looks at shutdown alone, so Unpause does not cut the interval short but
  // PrepareForExit does.
  m_pauseCondition.wait_for(lock, interval, [this] { return !m_shouldRun.load(); });
}

void GuiUpdate::StartUpdateGenerator() {
  std::scoped_lock lock(m_mutex);
  // m_generatorStarted is not reset on exit, so a publisher starts its generator at most once, and
  // not after shutdown has begun.
  if (m_generatorStarted || !m_shouldRun)
    return;
  m_generatorStarted = true;
  m_generatorThread = std::thread([this] {
    try {
      kit::threadNames.SetNameOfCurrentThread("update_generator");
      UpdateGeneratorRunLoop();
    } catch (...) {
      QarnLogCurrentException(__FILE__, __LINE__);
    }
  });
}

void GuiUpdate::PrepareForExit() {
  // The flag is set before each mutex is briefly taken. A waiter that has just seen the old value
  // is then already blocked when the notification comes, and cannot miss it.
  m_shouldRun = false;
  { std::scoped_lock lock(m_wakeMutex); }
  m_wakeCondition.notify_all();
  m_publishedCondition.notify_all();
  { std::scoped_lock lock(m_pauseMutex); }
  m_pauseCondition.notify_all();
}

void GuiUpdate::Quit() {
  // Ends both threads whatever PrepareForExit did before, so nothing is left joinable.
  PrepareForExit();
  // A thread cannot join itself, so a call from one of the two threads skips its own join.
  const auto self = std::this_thread::get_id();
  if (m_publishingThread.joinable() && m_publishingThread.get_id() != self)
    m_publishingThread.join();
  std::thread generator;
  {
    std::scoped_lock lock(m_mutex);
    // Moved out under m_mutex but joined without it: the generator takes that mutex in
    // GetIntervalMilliseconds, and joining while holding it could deadlock.
    generator = std::move(m_generatorThread);
  }
  if (generator.joinable() && generator.get_id() != self)
    generator.join();
  else if (generator.joinable())
    m_generatorThread = std::move(generator);
}

void GuiUpdate::AddFutureStatusFlowControl(const std::string& type, int count, unsigned tick) {
  m_scheduler.AddFutureStatusFlowControl(type, count, tick);
}

void GuiUpdate::RunLoop() {
  while (true) {
    {
      std::unique_lock lock(m_wakeMutex);
      m_wakeCondition.wait(lock, [this] { return m_wakePending || !m_shouldRun.load(); });
      if (!m_shouldRun) {
        m_publishing = false;
        m_publishedCondition.notify_all();
        return;
      }
      // Both flags change under one lock, so WaitUntilPublished cannot see a gap between a wake-up
      // taken and its publication begun.
      m_wakePending = false;
      m_publishing = true;
    }
    // Each position queued is published, in order: wake-ups coalesce, so one
    // publication per wake-up would leave positions waiting ever longer behind the
    // music (and a stop would drop them). Stops when the source leaves the queue alone.
    std::size_t queued = QueuedTicks_();
    while (true) {
      Publish_();
      ++m_publications;
      // With 3 queued and one taken per publication, left runs 2, 1, 0 and the loop ends. A tick
      // pushed meanwhile may end it early, but its own wake-up brings another round.
      const std::size_t left = QueuedTicks_();
      if (left == 0 || left >= queued || !m_shouldRun)
        break;
      queued = left;
    }
    {
      std::scoped_lock lock(m_wakeMutex);
      m_publishing = false;
    }
    m_publishedCondition.notify_all();
  }
}

// Returns false on timeout. True means idle or shutting down, so it does not prove that the last
// position went out.
bool GuiUpdate::WaitUntilPublished(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_wakeMutex);
  return m_publishedCondition.wait_for(lock, timeout, [this] {
    return (!m_wakePending && !m_publishing) || !m_shouldRun.load();
  });
}

std::size_t GuiUpdate::QueuedTicks_() {
  std::scoped_lock lock(m_mutex);
  return m_tickQueue.size();
}

void GuiUpdate::Publish_() {
  const unsigned tick = AdvanceToCurrentPosition();
  double tempo = 0.0;
  auto& gui = notify::guiDispatcher;
  {
    std::unique_lock lock(m_mutex);
    gui.SendPlayhead(static_cast<int>(tick));
    if (!m_hasData) {
      lock.unlock();
      m_scheduler.SendUntil(tick);
      return;
    }
    if (m_cursor.GetSendMarkerAndSongTitle()) {
      if (m_cursor.UpdateMarker())
        gui.SendMarker(m_cursor.GetMarkerTickIndex(), m_cursor.GetMarkerString());
      else
        gui.SendMarker(tick, "");
      gui.SendSongTitle(m_cursor.GetSongTitle());
    }
    if (m_cursor.UpdateBar())
      gui.SendBarBeat(m_cursor.GetBarString());
    // Both are asked before branching, so UpdateClick runs even when the meter changed; the click
    // resolution is sent once in either case.
    const bool meter = m_cursor.UpdateMeter();
    const bool click = m_cursor.UpdateClick();
    if (meter) {
      gui.SendMeter(m_cursor.GetMeterString());
      gui.SendStatusClickResolution(m_cursor.GetNotated32PerClick());
    } else if (click) {
      gui.SendStatusClickResolution(m_cursor.GetNotated32PerClick());
    }
    // Taken and cleared together: a seek arriving later in this publication sets the flag anew for
    // the next one.
    const bool resend = std::exchange(m_resend, false);
    if (m_cursor.UpdateTransposition()) {
      gui.SendTransposition(m_cursor.GetTranspositionValue());
      gui.SendKey(m_cursor.GetKeyString());
    } else {
      if (m_cursor.UpdateKey())
        gui.SendKey(m_cursor.GetKeyString());
      if (resend)
        gui.SendTransposition(m_cursor.GetTranspositionValue());
    }
    // This is the thread's single hold on m_mutex, so unlocking really frees it. A seek may slip
    // in before it is locked again: cursor reads after that show the new place, while tick and
    // resend keep their earlier values.
    auto notifyTempo = [&] {
      // Its listener may call back into the player: never under the publisher mutex.
      tempo = m_cursor.GetTempoDouble();
      lock.unlock();
      notify::callbackDispatcher.Notify(notify::names::reportTargetTempo, tempo);
      lock.lock();
    };
    if (m_cursor.UpdateTempoScale()) {
      gui.SendTempoScale(m_cursor.GetTempoScaleString());
      gui.SendTempo(m_cursor.GetTempoString());
      notifyTempo();
    } else if (m_cursor.UpdateTempo() || meter) {
      // The tempo is shown per click, which the meter sets: a 6/8 bar of dotted-quarter
      // clicks reads its tempo in dotted quarters however it was reached.
      gui.SendTempo(m_cursor.GetTempoString());
      notifyTempo();
      if (resend)
        gui.SendTempoScale(m_cursor.GetTempoScaleString());
    } else if (resend) {
      gui.SendTempoScale(m_cursor.GetTempoScaleString());
    }
    if (m_cursor.UpdateMarker())
      gui.SendMarker(m_cursor.GetMarkerTickIndex(), m_cursor.GetMarkerString());
    else if (resend)
      gui.SendMarker(tick, "");
    if (m_cursor.UpdatePageNumber())
      gui.SendPageNum(m_cursor.GetPageNumberValue());
  }
  // Sent after the song values and with m_mutex released, using the tick accepted at the start.
  m_scheduler.SendUntil(tick);
}

void GuiUpdate::UpdateGeneratorRunLoop() {
  while (m_shouldRun) {
    {
      std::unique_lock lock(m_pauseMutex);
      // Shutdown also satisfies the wait, so a paused generator can still leave; the check below
      // keeps it from sending one more wake-up.
      m_pauseCondition.wait(lock, [this] { return !m_paused || !m_shouldRun.load(); });
    }
    if (!m_shouldRun)
      return;
    SendGuiUpdate();
    Sleep();
  }
}

}  // namespace gui
