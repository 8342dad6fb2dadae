#pragma once
// The publisher of user-interface updates: on every wake-up it asks the player for
// the current position, moves its own how-to-play cursor there and sends what
// changed (playhead always; marker, song title, bar and beat, meter, click, key,
// transposition, tempo, tempo scale and page when they changed) on
// notify::guiDispatcher, then the flow-control statuses scheduled up to that tick.
//
// Threads: the publishing thread "GuiUpdate" starts with the object and waits for
// wake-ups (SendGuiUpdate, UpdateOnce); the generator "update_generator", started
// only by StartUpdateGenerator, wakes it every interval (33 ms by default) while not
// paused. Wake-ups coalesce and are never lost: a pending flag is set under the wake
// mutex before the notify, and every wait has a predicate. A wake-up publishes every
// position queued (SendGuiUpdateWithTickIndex) that the position source takes. Quit always ends and
// joins both threads, also after PrepareForExit; it must not be called from either
// of them. The destructor calls Quit.
//
// After a Seek the published playhead stays at the target until the player reports
// a position on the new side of the old playhead (forward: at or after the target;
// backward: before the old playhead), or until a second has passed, so a stale
// position reported just after the seek never makes the playhead flick back.
//
// A subclass that overrides Sleep or Now must call Quit in its own destructor, so
// the threads never call into a half-destroyed object.
//
// One instance per process: SetGuiUpdate installs it, GetGuiUpdate reaches it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "midi/how_to_play.h"
#include "player_core/future_status_flow_control_updates.h"

class Player;

namespace gui {

class GuiUpdate {
 public:
  // Returns true and writes the current tick when a position is available.
  using PositionProvider = std::function<bool(unsigned*)>;
  static constexpr std::chrono::milliseconds seek_confirmation_timeout{1000};

  // Starts the publishing thread. The player must outlive the publisher.
  GuiUpdate(Player& player, PositionProvider positionProvider);
  GuiUpdate(const GuiUpdate&) = delete;
  GuiUpdate& operator=(const GuiUpdate&) = delete;
  virtual ~GuiUpdate();

  // Reset; then the tick becomes the playhead, the scheduler sends up to it, and the
  // next publication resends everything that depends on the user controls.
  virtual void ResetAndSeekToTickIndex(unsigned tick);
  virtual void Reset();
  // Moves the playhead to the tick at once, until the player confirms it.
  virtual void Seek(unsigned tick);

  void SetData(const CL::SongLog& songLog, const TL::Timeline& timeline, unsigned ticksPerQuarter);
  unsigned GetTickIndex();
  // The mutex the show control takes together with its own locks when it loads.
  std::recursive_mutex& GetMutex() { return m_mutex; }

  void SendGuiUpdate();
  void SendGuiUpdateWithTickIndex(unsigned tick);
  void SendGuiUpdateWithoutCaesura(unsigned tick);
  void UpdateOnce();
  bool UseCurrentPosition();
  // Sends every item once now, on the calling thread.
  void UpdateAll();

  // Pausing affects only the generator; UpdateOnce and SendGuiUpdate still publish.
  void Pause();
  void Unpause();
  // Seconds; clamped to 1 ms .. 10 s, non-finite values ignored.
  void SetInterval(double seconds);
  unsigned GetIntervalMilliseconds();
  void StartUpdateGenerator();
  void PrepareForExit();
  void Quit();

  void AddFutureStatusFlowControl(const std::string& type, int count, unsigned tick);
  FutureStatusFlowControlUpdates& GetScheduler() { return m_scheduler; }
  // How many publications the publishing thread has made (tests wait on it).
  uint64_t GetPublicationCount() const { return m_publications.load(); }
  // Waits until every wake-up sent so far has been answered: no wake-up pending and
  // no publication running. A driver that moves time faster than real time (the
  // command-line player's fast mode) calls it after delivering positions, so none is
  // still waiting when the song ends and the next load clears the queue. False when
  // the timeout passed first.
  bool WaitUntilPublished(std::chrono::milliseconds timeout);

 protected:
  bool GetIsPaused();
  unsigned SetTickIndex_(unsigned tick);
  unsigned AdvanceToCurrentPosition();
  // The generator's wait between wake-ups: the interval, ended early by Quit.
  // Tests override it to drive the generator by hand.
  virtual void Sleep();
  // The clock of the seek-confirmation timeout; tests override it.
  virtual std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::now(); }
  HowToPlay& GetCursor() { return m_cursor; }
  std::deque<unsigned>& GetTickQueue() { return m_tickQueue; }
  bool GetShouldRun() const { return m_shouldRun.load(); }

 private:
  void RunLoop();
  void UpdateGeneratorRunLoop();
  void Publish_();
  std::size_t QueuedTicks_();

  std::recursive_mutex m_mutex;
  Player& m_player;
  PositionProvider m_positionProvider;
  HowToPlay m_cursor;
  // The cursor has a song (SetData); before that only the playhead is published.
  bool m_hasData = false;
  uint32_t m_currentTick = 0;
  uint32_t m_previousTick = 0;
  bool m_forwardSeek = false;
  bool m_seekPending = false;
  std::chrono::steady_clock::time_point m_seekTime;
  bool m_resend = false;
  bool m_useCurrentPosition = false;
  std::deque<unsigned> m_tickQueue;
  // The generator waits here while paused and between wake-ups.
  std::mutex m_pauseMutex;
  std::condition_variable m_pauseCondition;
  bool m_paused = true;
  // The publishing thread waits here for a wake-up.
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeCondition;
  bool m_wakePending = false;
  // A publication round is running (guarded by m_wakeMutex); its end is told on
  // m_publishedCondition.
  bool m_publishing = false;
  std::condition_variable m_publishedCondition;
  unsigned m_intervalMilliseconds = 33;
  std::atomic<bool> m_shouldRun{true};
  bool m_generatorStarted = false;
  std::atomic<uint64_t> m_publications{0};
  FutureStatusFlowControlUpdates m_scheduler;
  std::thread m_publishingThread;
  std::thread m_generatorThread;
};

// The process-wide publisher; std::logic_error "No user-interface update publisher
// is installed." when there is none.
GuiUpdate& GetGuiUpdate();
bool HasGuiUpdate();
// Installs the publisher (an empty pointer removes it), then destroys the previous one.
void SetGuiUpdate(std::unique_ptr<GuiUpdate>&& update);

}  // namespace gui
