#pragma once
// Recovery copies of unsaved edits: while the program's change log has edits that are
// not saved, they are kept in a recovery copy in the data folder (core/log_file_name.h
// names it), written a moment after each edit and at once when the program is told to
// end by a signal, so that they outlive a prompt that no one answers, a kill that no
// program can answer (SIGKILL, the system out of memory, a power cut) and the loss of
// the display. A save or a discard of the edits removes it. The next start offers to
// save the copy as a new version of the log; never a copy that another copy of the
// program still writes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/versions.h"

namespace qarn::qt {

// Writes the active change log as it stands in memory, enciphered as a saved log is, to
// a new recovery copy of the show in the folder (never over a file, through a temporary
// file and a rename) and returns its path. Throws kit::IoError when it cannot be
// written, std::logic_error when no change log is active.
std::string WriteRecoveryCopy(const std::string& folder, const std::string& show, std::time_t now);

// Keeps this run's recovery copy current while it edits. Each change of the edits is
// gathered for a moment (`gathering`) and then written by a thread of the keeper, off
// the window's thread, with the log read under its shared lock: the copy is named once,
// with this process's mark (kit::OwnWriterMark), and replaced whole (a temporary file and a
// rename) at each write after. What a SIGKILL or a power cut can lose is the edits of
// that last moment. A write that fails (a full disk, a folder that cannot be written) puts
// the edits at risk: it is said on the main window's status line (and standard error),
// where, why and what to do, once for each reason, and that line stays until a copy is
// made; the keeper tries again every `retry` on its own, and says when the copy is made
// again. Thread-safe.
class RecoveryCopyKeeper {
 public:
  static constexpr std::chrono::milliseconds kGathering{1000};
  static constexpr std::chrono::milliseconds kRetry{2000};

  RecoveryCopyKeeper(std::string folder, std::string show, std::chrono::milliseconds gathering = kGathering,
                     std::chrono::milliseconds retry = kRetry);
  // Ends the thread; an edit not written yet stays unwritten (Flush first).
  ~RecoveryCopyKeeper();
  RecoveryCopyKeeper(const RecoveryCopyKeeper&) = delete;
  RecoveryCopyKeeper& operator=(const RecoveryCopyKeeper&) = delete;

  // The edits changed and are not saved: written once the moment has passed. Returns at once.
  void EditsChanged();
  // Writes the edits as they stand now (after a write under way) and returns the copy's
  // path. Throws what WriteRecoveryCopy throws; an earlier copy then stays as it was.
  std::string KeepNow();
  // Edits changed and not written yet (or whose last write failed) are written now (a
  // failure is told and kept as Problem). For the end of a run that leaves its edits
  // unsaved.
  void Flush();
  // The edits are saved or given up: what is pending is forgotten and the copy removed
  // (after a write under way).
  void Drop();
  // The copy as last written; empty when there is none.
  std::string Path() const;
  // Why the last write failed; empty when it did not.
  std::string Problem() const;

  // For a process that must end at once (its display is gone): Flush for every keeper of
  // the process, waiting at most `deadline` (a write held up on the change log's lock is
  // not waited for). A line for each keeper that has a copy or failed, saying where the
  // edits are kept or why they could not be. Any thread.
  static std::vector<std::string> FlushAllBeforeAbruptEnd(std::chrono::milliseconds deadline);

 private:
  using Clock = std::chrono::steady_clock;

  void run_();
  // With m_writeMutex held: writes the log now; false after a failure, kept as Problem,
  // told and tried again after the retry pause.
  bool write_();
  // The status line for a write that failed with `problem`.
  std::string FailureLine_(const std::string& problem) const;

  const std::string m_folder;
  const std::string m_show;
  const std::chrono::milliseconds m_gathering;
  const std::chrono::milliseconds m_retry;
  // Held for each write or removal of the copy, before m_mutex.
  std::mutex m_writeMutex;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_dirty = false;
  Clock::time_point m_due;
  bool m_stop = false;
  std::string m_path;
  std::string m_problem;
  // The status line of the failure shown now, and the one that says the copy is made
  // again; each withdrawn once it no longer holds. Guarded by m_writeMutex.
  std::string m_toldLine;
  std::string m_againLine;
  std::thread m_thread;
};

// Reads the recovery copy (with the show's key path) and saves it in the show folder as
// "<stem>-<major>.<minor>.logdata", the next minor version after the newest of the
// folder and after its own, never over a file. Returns the file name. The copy is left
// as it is. Throws what reading the log throws, kit::IoError when it cannot be written
// and std::runtime_error "No further version number is available for this log." when
// the minor number would pass 255.
std::string SaveRecoveryCopyAsNewVersion(const std::string& recoveryPath, const std::string& showFolder,
                                         const std::string& stem, const std::string& keyPath);

// A recovery copy that an earlier run left, as the start offers it.
struct KeptRecoveryCopy {
  std::string path;
  // The version of the log its edits were made on.
  cmn::QARNVersion base;
  // When it was last written (a copy kept current while its program ran is written
  // again after each edit).
  std::time_t madeAt = 0;
  // How many recovery copies of the show the folder holds, this one among them (those
  // set aside as unreadable not counted).
  std::size_t count = 1;
};

// The show's newest recovery copy in the folder (by when each was last written, its
// file's modification time; by its name where two were written in the same moment) that
// reads with the key path. A copy that can never be read (another show's key, damaged, a
// newer format) is set aside once, as "<name>.unreadable", so that no start offers it
// again; one that cannot be read just now (a read error, no key file) stays as it is.
// Each such copy adds a line to `notes` that names it and says why. Passed over, and not
// counted: `own` (this run's copy), and each copy that another copy of the program may
// still write (WrittenByARunningCopy), listed in `writtenElsewhere` when it is given.
std::optional<KeptRecoveryCopy> FindRecoveryCopy(const std::string& folder, const std::string& show,
                                                 const std::string& keyPath, bool holdsDataFolderLock,
                                                 std::vector<std::string>& notes, const std::string& own = {},
                                                 std::vector<std::string>* writtenElsewhere = nullptr);

// Whether the show's recovery copy at `path` may be written by another copy of the
// program that still runs. Every copy of the program takes the data folder's lock before
// it edits, and the system lets go of it when the program ends in any way: a run that
// holds it (`holdsDataFolderLock`) knows that no other writes there, whatever process
// now has the pid a copy's name carries. Only where the lock cannot be had (a file system
// without locks) does the name's mark decide (kit::OtherWriterMayRun): a copy whose
// writer's pid runs is passed over, as it may be that writer.
bool WrittenByARunningCopy(const std::string& path, const std::string& show, bool holdsDataFolderLock);

// The start's notice of the copy: where it is kept, the version its edits were made on
// and when, and, when there are others, how many copies there are; and when the show
// folder's newest version (`latest`) is newer than that version, that it has been saved
// since and what Restore then leaves out.
std::string RecoveryNoticeText(const KeptRecoveryCopy& copy, const std::optional<cmn::QARNVersion>& latest);

}  // namespace qarn::qt
