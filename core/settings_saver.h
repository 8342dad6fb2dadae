#pragma once
// The thread that makes a settings file's saves, so that the window's thread never waits
// on another copy's lock or a slow disk: a change is taken at once (Request), and the
// saver runs its attempt until the attempt says all is saved, again at once after an
// attempt that waited its share for a lock, after a pause after one that failed.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qarn::core {

class SettingsSaver {
 public:
  enum class Attempt {
    Saved,
    // Waited its share for the lock: tried again at once.
    LockHeld,
    // Failed (a full disk, a folder that cannot be written): tried again after a pause.
    Failed,
  };
  // `attempt` runs on the saver's thread only, one at a time; Stopping() tells it the
  // owner is going (a wait for a lock ends then). A failed attempt is tried again after
  // `pauseAfterFailure`, or at the next request.
  SettingsSaver(std::function<Attempt()> attempt, std::chrono::milliseconds pauseAfterFailure);
  // Stop.
  ~SettingsSaver();
  SettingsSaver(const SettingsSaver&) = delete;
  SettingsSaver& operator=(const SettingsSaver&) = delete;

  // Stops the saver and joins it: an attempt under way ends first (Stopping), and nothing
  // pending is made afterwards. The owner calls it before what the attempt uses goes; the
  // saver itself stays, so an attempt may ask for Stopping until the end.
  void Stop();
  // A change to save: the saver makes an attempt after every request; none once stopped.
  void Request();
  // A request not followed by a saved attempt yet; none once stopped.
  bool Pending() const;
  // Waits at most `wait` until nothing is pending; whether nothing is.
  bool WaitUntilSaved(std::chrono::milliseconds wait) const;
  // Whether the owner is going: an attempt waiting on a lock gives up.
  bool Stopping() const;

 private:
  void Run_();

  std::function<Attempt()> m_attempt;
  std::chrono::milliseconds m_pause;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_requested = false;
  // A request since the last attempt began.
  bool m_fresh = false;
  bool m_busy = false;
  bool m_stopping = false;
  std::thread m_thread;
};

// How a saver's attempt waits for another copy's lock on a settings file: `tryWithin`
// (a save that waits at most the step it is given for the lock, and throws FileLockError
// with EWOULDBLOCK past it) runs again and again until it gets the lock, as long as it
// must; `waiting` runs once when the wait has lasted kSettingsLockWait (to say so). False
// when the saver stopped first (its owner is going); what the save throws passes.
bool SaveOnceTheLockIsFree(const SettingsSaver& saver, const std::function<void(std::chrono::milliseconds)>& tryWithin,
                           const std::function<void()>& waiting);

// A settings file's save problem, said once (on the standard output and the status line)
// however often the saver tries again, until another problem or a save that succeeds;
// what the close names as not saved. Its lock is a leaf.
class SaveProblemNotice {
 public:
  void Tell(const std::string& problem);
  // Takes `problem` as told (it was said in other words, say at the start), so that a
  // later Tell of it says nothing.
  void Note(const std::string& problem);
  // The problem said last; empty once a save succeeded.
  std::string Told() const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::string m_told;
};

}  // namespace qarn::core
