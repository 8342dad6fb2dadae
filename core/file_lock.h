#pragma once
// The lock a settings file's read-merge-write holds, so that two copies of the program
// saving at the same moment never lose each other's changes: each reads what the other
// wrote, merges and replaces the file while the other waits.

#include <chrono>
#include <functional>
#include <string>

#include "kit/errors.h"

namespace qarn::core {

// The lock could not be taken: in time, or at all (what stands at the lock's name
// cannot be opened or locked). The text names the lock file and the reason.
class FileLockError : public kit::IoError {
 public:
  FileLockError(const std::string& text, int error) : kit::IoError(text), m_error(error) {}
  // The system's errno value; EWOULDBLOCK when it stayed held by another past the wait.
  int Error() const { return m_error; }

 private:
  int m_error;
};

// Runs `readMergeWrite` holding an exclusive advisory lock (flock(2)) on the file at
// `lockPath`, made empty when missing; waits at most `wait` for another holder (another
// process, or another open of it in this process) to let go. The lock goes when the
// call returns or throws (its exception passes on), and the kernel drops it when a
// holder dies, so a stale lock file, empty or not, never holds anything up; the file is
// never removed, which would let two writers lock two files of one name.
// Throws FileLockError when the lock cannot be taken in time, or when the name holds
// something else than a regular file (a folder, a pipe, a link, which is not
// followed); `readMergeWrite` then does not run. Not reentrant: a call inside
// `readMergeWrite` for the same file waits out `wait` and throws. Any thread; it
// blocks, so keep it off the MIDI clock and audio paths.
void WithFileLock(const std::string& lockPath, std::chrono::milliseconds wait,
                  const std::function<void()>& readMergeWrite);

// How long a save waits for another copy's read-merge-write of the same settings file;
// one takes milliseconds, so only a writer held up (a stalled disk) waits this out.
inline constexpr std::chrono::milliseconds kSettingsLockWait{2000};

// The lock file of the settings file at `settingsPath`: "<settingsPath>.lock" beside it.
std::string SettingsLockPath(const std::string& settingsPath);

// WithFileLock on the settings file's lock file, waiting at most kSettingsLockWait.
void WithSettingsFileLock(const std::string& settingsPath, const std::function<void()>& readMergeWrite);

// How long a save made as the program closes waits for another copy's read-merge-write:
// nothing can be told once the program has ended, so it waits far past a moment.
inline constexpr std::chrono::milliseconds kCloseLockWait{30000};

// How every merging settings file takes its lock: WithFileLock on its lock file, waiting
// at most `wait` (FileLockError with EWOULDBLOCK past it); but where no lock can be had
// at all (a folder at its name, a folder that cannot be written), `readMergeWrite` runs
// without one, as the general settings do: a lock that cannot exist keeps no other
// copy's save out, and refusing would lose the save. Returns why it ran without the lock
// (said in the log by the caller, which tells the user); empty when the lock was held.
std::string WithSettingsFileLockIfAny(const std::string& settingsPath, std::chrono::milliseconds wait,
                                      const std::function<void()>& readMergeWrite);

}  // namespace qarn::core
