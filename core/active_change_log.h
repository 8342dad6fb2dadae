#pragma once
// The process-wide active change log under its reader/writer lock.
//
// Readers hold ActiveChangeLogShared, writers ActiveChangeLogExclusive. Each access
// object keeps the log it found alive, so a reader's references stay valid for as
// long as it holds its access object even if CreateChangeLog replaces the log
// meanwhile (CreateChangeLog waits for the lock, so that only happens to a reader
// that reached the log through a deferred access object while another thread holds
// the lock it relies on). A thread that holds a shared access must not call
// CreateChangeLog: the exclusive lock it needs would wait on itself.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/change_log.h"

// Reads the change log at the path (key path for deciphering) and makes it the active
// one. When it cannot be read the previous active log stays and the error passes.
void CreateChangeLog(const std::string& path, const std::string& keyPath);

// Makes an already built log the active one (for show builders and tests).
void SetActiveChangeLog(std::shared_ptr<CL::ChangeLog> log);

// Whether a change log is active.
bool HasActiveChangeLog();

// An unlocked shared lock of the active change log's lock, for callers that take it
// together with other locks (std::scoped_lock / std::lock).
std::shared_lock<std::shared_mutex> GetActiveChangeLogSharedLock();

// Shared (reader) access: locked at construction, or deferred when the caller holds
// or will take the shared lock itself; lock, unlock and try_lock work as on a
// std::shared_lock.
class ActiveChangeLogShared {
 public:
  ActiveChangeLogShared();
  explicit ActiveChangeLogShared(std::defer_lock_t);
  ActiveChangeLogShared(const ActiveChangeLogShared&) = delete;
  ActiveChangeLogShared& operator=(const ActiveChangeLogShared&) = delete;
  ~ActiveChangeLogShared();

  void lock();
  void unlock();
  bool try_lock();
  bool owns_lock() const { return m_lock.owns_lock(); }

  // The active change log; throws std::logic_error "No active change log." when none
  // is active. Call only while the shared lock is held (by this object or the caller).
  const CL::ChangeLog& Get();
  // The log, shared: stays valid after this access object is gone.
  std::shared_ptr<const CL::ChangeLog> GetShared();

 private:
  std::shared_lock<std::shared_mutex> m_lock;
  std::shared_ptr<CL::ChangeLog> m_log;
};

// Whether the calling thread holds the active change log's lock exclusively, or at all,
// through the access objects below (the raw lock of GetActiveChangeLogSharedLock is
// not counted).
bool ActiveChangeLogHeldExclusivelyByThisThread();
bool ActiveChangeLogHeldByThisThread();

// Exclusive (writer) access for the whole lifetime of the object. A thread that holds
// it already may make another (an editor called by a writer): the inner one shares the
// outer one's lock instead of waiting on itself.
class ActiveChangeLogExclusive {
 public:
  ActiveChangeLogExclusive();
  ActiveChangeLogExclusive(const ActiveChangeLogExclusive&) = delete;
  ActiveChangeLogExclusive& operator=(const ActiveChangeLogExclusive&) = delete;
  ~ActiveChangeLogExclusive();

  // Throws std::logic_error "No active change log." when none is active.
  CL::ChangeLog& Get();

 private:
  std::unique_lock<std::shared_mutex> m_lock;
  std::shared_ptr<CL::ChangeLog> m_log;
};

namespace qarn_midi {
class ShowData;
}

namespace CL {

// Repairs the paired events of the active change log whose end lies before their
// start by swapping the two (and puts the sequence back in tick order). Returns how
// many it repaired and writes one line per repair into `description` (emptied first).
// Takes the exclusive lock.
int FixInvertedPairedEvents(const qarn_midi::ShowData& showData, std::string& description);

// The same on a given log.
int FixInvertedPairedEvents(ChangeLog& log, std::string& description);

// Gives the active change log an empty song log (no edits, played when cued) for each
// song of the show it lacks, as a log saved before songs were added to the show does:
// those songs play without edits and the others keep theirs. Returns the numbers
// added, in song order. Takes the exclusive lock.
std::vector<std::string> AddMissingSongLogs(const qarn_midi::ShowData& showData);

// The same on a given log.
std::vector<std::string> AddMissingSongLogs(const qarn_midi::ShowData& showData, ChangeLog& log);

}  // namespace CL
