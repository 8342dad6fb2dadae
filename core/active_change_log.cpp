#include "core/active_change_log.h"

#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/show_data.h"

namespace {

struct ActiveLog {
  std::shared_mutex mutex;
  // Written only under the exclusive lock, read under either lock.
  std::shared_ptr<CL::ChangeLog> log;
};

ActiveLog& Active() {
  static ActiveLog active;
  return active;
}

// Access objects of this thread that hold the lock, so nested writers do not wait on
// themselves and the editor can tell which lock its caller holds.
thread_local int exclusiveDepth = 0;
thread_local int sharedDepth = 0;

std::shared_ptr<CL::ChangeLog> CurrentOrThrow() {
  auto log = Active().log;
  if (!log)
    throw std::logic_error("No active change log.");
  return log;
}

}  // namespace

void SetActiveChangeLog(std::shared_ptr<CL::ChangeLog> log) {
  std::shared_ptr<CL::ChangeLog> previous;
  {
    std::unique_lock lock(Active().mutex);
    previous = std::exchange(Active().log, std::move(log));
  }
  // The previous log is released outside the lock, after any holder lets go of it.
}

void CreateChangeLog(const std::string& path, const std::string& keyPath) {
  // Read before taking the lock: readers are not held up by file I/O, and a file that
  // cannot be read leaves the active log as it was.
  SetActiveChangeLog(std::make_shared<CL::ChangeLog>(path, keyPath));
}

bool HasActiveChangeLog() {
  std::shared_lock lock(Active().mutex);
  return Active().log != nullptr;
}

std::shared_lock<std::shared_mutex> GetActiveChangeLogSharedLock() {
  return std::shared_lock<std::shared_mutex>(Active().mutex, std::defer_lock);
}

bool ActiveChangeLogHeldExclusivelyByThisThread() { return exclusiveDepth > 0; }
bool ActiveChangeLogHeldByThisThread() { return exclusiveDepth > 0 || sharedDepth > 0; }

ActiveChangeLogShared::ActiveChangeLogShared() : m_lock(Active().mutex) { ++sharedDepth; }
ActiveChangeLogShared::ActiveChangeLogShared(std::defer_lock_t) : m_lock(Active().mutex, std::defer_lock) {}
ActiveChangeLogShared::~ActiveChangeLogShared() {
  if (m_lock.owns_lock())
    --sharedDepth;
}

// Retaking the lock looks the log up afresh: it may have been replaced meanwhile.
void ActiveChangeLogShared::lock() {
  m_lock.lock();
  ++sharedDepth;
  m_log.reset();
}
void ActiveChangeLogShared::unlock() {
  m_lock.unlock();
  --sharedDepth;
}
bool ActiveChangeLogShared::try_lock() {
  if (!m_lock.try_lock())
    return false;
  ++sharedDepth;
  m_log.reset();
  return true;
}

const CL::ChangeLog& ActiveChangeLogShared::Get() {
  if (!m_log)
    m_log = CurrentOrThrow();
  return *m_log;
}

std::shared_ptr<const CL::ChangeLog> ActiveChangeLogShared::GetShared() {
  Get();
  return m_log;
}

ActiveChangeLogExclusive::ActiveChangeLogExclusive() : m_lock(Active().mutex, std::defer_lock) {
  if (exclusiveDepth == 0)
    m_lock.lock();
  ++exclusiveDepth;
}
ActiveChangeLogExclusive::~ActiveChangeLogExclusive() { --exclusiveDepth; }

CL::ChangeLog& ActiveChangeLogExclusive::Get() {
  if (!m_log)
    m_log = CurrentOrThrow();
  return *m_log;
}

namespace CL {

namespace {

template <typename Sequence>
int FixSequence(const std::string& songNumber, Sequence& sequence, std::ostringstream& description) {
  int fixed = 0;
  for (auto& event : sequence) {
    if (event.end() < event.start()) {
      const uint32_t start = event.start();
      const uint32_t end = event.end();
      description << "Song " << songNumber << ": " << codes::EditName(event.code()) << " " << event.EventId()
                  << " started at " << start << " after its end " << end << "; start and end swapped" << '\n';
      event.SetStartEnd(end, start);
      ++fixed;
    }
  }
  if (fixed > 0)
    sequence.SortByTick();
  return fixed;
}

}  // namespace

int FixInvertedPairedEvents(ChangeLog& log, std::string& description) {
  std::ostringstream text;
  int fixed = 0;
  for (auto& entry : log.GetSongLogs()) {
    const std::string& number = entry.first;
    entry.second->ForEachSequence([&](auto& sequence) {
      using Event = typename std::remove_reference_t<decltype(sequence)>::value_type;
      if (cmn::QarnEvent::IsPairedCode(Event::evt_code))
        fixed += FixSequence(number, sequence, text);
    });
  }
  description = text.str();
  return fixed;
}

int FixInvertedPairedEvents(const qarn_midi::ShowData&, std::string& description) {
  ActiveChangeLogExclusive access;
  return FixInvertedPairedEvents(access.Get(), description);
}

std::vector<std::string> AddMissingSongLogs(const qarn_midi::ShowData& showData, ChangeLog& log) {
  std::vector<std::string> added;
  for (const auto& [number, song] : showData.GetSongs()) {
    if (!log.HasSongLog(number)) {
      log.SetSongLog(SongLog(number, song->GetSongName()));
      added.push_back(number);
    }
  }
  return added;
}

std::vector<std::string> AddMissingSongLogs(const qarn_midi::ShowData& showData) {
  ActiveChangeLogExclusive access;
  return AddMissingSongLogs(showData, access.Get());
}

}  // namespace CL
