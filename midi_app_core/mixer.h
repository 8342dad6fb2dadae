#pragma once
// The base of a show's mixer: the settings file "mixersettings" in the show folder,
// and the hook that runs whenever the player loads a song.
//
// Saving writes a temporary file and renames it over the old one, so a save that
// fails part way leaves the previous settings as they were. When the derived mixer
// has set aside what the file held (it could not be read, or parts of it no longer
// fit the show), the next save first keeps the old file beside it under a name of
// its own, so nothing the user mixed is lost to a damaged or outdated entry.
//
// The player never calls the mixer: the mixer follows the player through the bus
// (notify::names::songLoaded after every song load, currentProgramIds from the
// output) and sends its settings back through the player's track operations. The
// show's interface owns the mixer and destroys it before the player.

#include <chrono>
#include <exception>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "core/abrupt_end.h"
#include "core/file_lock.h"
#include "core/keep_file.h"
#include "core/settings_saver.h"

class Mixer {
 public:
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
  // Removes the song-loaded hook (waiting for a call in flight).
  virtual ~Mixer();

  virtual void ResetToDefaultSettings() = 0;

  // Reads the file through LoadFromStream. MixerIoError "Unable to read from mixer
  // settings file." when it cannot be opened, "Error occurred while reading mixer
  // settings from file." when it ends early or a read fails; what LoadFromStream
  // throws otherwise (MixerInvalidFileError among it) passes unchanged.
  void LoadFromFile();
  // Writes the file through WriteToStream. Only what was changed here since the file
  // was read (or last written, or reloaded) is written over the file as it is now:
  // settings another copy of the program saved meanwhile stay (MergeChangesOver_).
  // MixerIoError "Unable to write to mixer settings file." when the file cannot be
  // created or the old one cannot be kept, "Error occurred while writing mixer
  // settings to file." when writing fails (with the system's reason nested beneath it,
  // std::throw_with_nested); std::length_error from WriteToStream passes. On every
  // failure the old file stays. A file that cannot be read as it is now (damaged while
  // the program ran) is kept beside itself first, as one found at the start is, and
  // that is said in one log line and one status notice; and, as the save is made when
  // the program closes and its window goes, it is also left for the next start, or the
  // copy that takes editing over, to tell ("mixersettings.notice", TellCloseNotices_).
  // The read-merge-write holds the file's lock ("mixersettings.lock",
  // qarn::core::WithSettingsFileLockIfAny, waiting at most `wait`) so two copies saving
  // at once keep each other's changes; a lock held elsewhere past its wait is "Unable to
  // write to mixer settings file." with the reason beneath. Where no lock can be had at
  // all (a folder at its name), the save is made without it, and that is said in the log
  // and left for the next start to tell.
  void SaveToFile(std::chrono::milliseconds wait = qarn::core::kCloseLockWait);

  // The close's save, made before the window goes: the mix as it is now is saved by a
  // saver thread of the mixer's own as SaveOnClose_ saves it, however long another copy
  // holds the lock; a save that waits past a moment or fails is said on the status line,
  // once, and made as soon as it can be.
  void SaveLater();
  // A save not made yet.
  bool SavesPending() const;
  // Why the pending save is not made yet, as told; empty while none is pending, or while
  // it is just being made.
  std::string PendingSaveProblem() const;
  // The user closes without the pending save: SaveOnClose_ waits no longer for a lock.
  void CloseWithoutWaiting();

 protected:
  Mixer();

  // Registers OnSongLoaded on the song-loaded notification. The derived mixer calls
  // it once it is fully built, so that no notification reaches a half-built object.
  void ListenForSongLoads_();
  // Stops the notifications; the derived destructor calls it first.
  void StopListening_();

  // SaveToFile for the derived destructor, which calls it before its own parts go: the
  // saver is stopped first (a save waiting for another copy's lock gives up). Only when
  // the settings differ from what the file held when read (RememberFileSettings_; a file set aside does not count) or
  // last written, or when there is no file at all: a copy that changed nothing leaves the file to whoever did. Before
  // writing changes, it says so when another copy has the show open (qarn::core::TellBeforeSettingsWrite). Never
  // throws; a failure is said once, as one log line and one status notice (notify::GuiItem::StatusNotice).
  void SaveOnClose_();
  // The derived constructor calls it once its settings stand as read from the file.
  void RememberFileSettings_();
  // Takes the file as it is now (another copy of the program may have saved it), keeping
  // what was changed here since it was read: MergeChangesOver_. False when nothing was
  // taken (no file, a file that cannot be read, or settings not read from a file); the
  // settings then stay. A file that cannot be read is kept beside itself at once and
  // said, as one found at the start is (the close then replaces it by this mix). What
  // another copy's close left untold (TellCloseNotices_) is told first.
  bool TakeFileAsItIsNow_();
  // Tells (one log line and one status notice each) what closes found and could not
  // tell in a window (KeepCloseNotice_), and forgets it. The derived constructor calls
  // it before it reads the file.
  void TellCloseNotices_();
  // With the lock held: replaces every setting not changed here, i.e. equal in the
  // settings and in `baseline` (the file form of the settings as they stood when read,
  // reloaded or last written), by its value in `onDisk` (the file as it is now). Parts
  // that do not fit stay. Returns the baseline from now on: the same, with the values
  // taken; what was changed here stays changed.
  // Throws for a file form that cannot be read; the settings then are as they were.
  virtual std::string MergeChangesOver_(const std::string& baseline, const std::string& onDisk) = 0;
  // Throws for a file form that cannot be read; changes nothing.
  virtual void CheckFileForm_(const std::string& onDisk) = 0;

  virtual void LoadFromStream(std::istream& in) = 0;
  virtual void WriteToStream(std::ostream& out) = 0;
  virtual void OnSongLoaded() = 0;

  std::string GetMixerFileName() const;
  // Before the next save replaces the file, keep the file as it is now under
  // "mixersettings.<reason>" (".<reason>.2", ... when that name is taken); one log
  // line says where. Nothing happens when there is no file.
  void KeepFileBeforeNextSave_(const std::string& reason);
  // For a file that cannot be read at the start (`error` says why): keeps it now as
  // "mixersettings.unreadable" (or the next free name), so that the close replaces it by
  // the mix of this run, and says so, naming the file and the copy, in one log line and
  // one status notice. When it cannot be kept, it is kept before the next save instead
  // (KeepFileBeforeNextSave_), which fails rather than replace it, and that is said.
  void KeepUnreadableFileNow_(const std::exception& error);

  std::recursive_mutex m_mutex;

 private:
  // What a look at the file as it is now found.
  enum class FileNow { None, Taken, NotTaken, Unreadable };
  // TakeFileAsItIsNow_, telling a file that cannot be read (`why` says why) from none.
  FileNow TakeFile_(std::string& why);
  // The read-merge-write of SaveToFile to the file at `path`; run holding its lock.
  void SaveUnderLock_(const std::string& path);
  // The name it is kept under (empty: no file).
  std::string KeepOldFile_(const std::string& path, const std::string& reason);
  // KeepUnreadableFileNow_ with the reason and what follows ("so the mix starts from
  // defaults") as texts; nothing for the file already kept and still at its name.
  void KeepUnreadableFile_(const std::string& why, const std::string& consequence);
  // Leaves `line` for TellCloseNotices_, after what is there already; a failure is
  // logged only (the notice is then lost for the window).
  void KeepCloseNotice_(const std::string& line);
  // The settings as the file form; MixerIoError when they cannot be written.
  std::string Serialize_();
  // SaveOnClose_'s save (`wait` given; failures throw) and the saver's (none: waits as long
  // as it must, says a problem once).
  qarn::core::SettingsSaver::Attempt Save_(std::optional<std::chrono::milliseconds> wait);
  // Why the mix is not saved while `thing` (qarn::core::NotAFileAt) stands at its name.
  std::string NotAFileProblem_(const std::string& thing) const;
  // SaveToFile without its wrapping: a FileLockError passes as it is.
  void SaveToFileUnwrapped_(std::chrono::milliseconds wait);

  std::string m_keepReason;  // guarded by m_mutex
  // The settings as they stood when read from the file or written, with what a reload
  // took from the file, in the file form: what differs from it was changed here. None
  // before RememberFileSettings_, so the close always writes. Guarded by m_mutex.
  std::optional<std::string> m_fileSettings;
  // The unreadable file kept at the start, still at its name until the close replaces
  // it: not kept a second time. Guarded by m_mutex.
  std::optional<qarn::core::FileIdentity> m_keptAtStart;
  qarn::core::SaveProblemNotice m_saveProblem;
  // The close's wait for the lock. Guarded by m_closeWaitMutex, a leaf.
  mutable std::mutex m_closeWaitMutex;
  std::chrono::milliseconds m_closeWait = qarn::core::kCloseLockWait;
  std::unique_ptr<qarn::core::SettingsSaver> m_saver;
  // From ListenForSongLoads_ to StopListening_: the save an end without the window makes
  // (qarn::core::EndAbruptly).
  std::mutex m_abruptEndMutex;
  std::unique_ptr<qarn::core::AbruptEndSave> m_abruptEnd;
};
