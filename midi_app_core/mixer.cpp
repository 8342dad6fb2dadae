#include "midi_app_core/mixer.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/abrupt_end.h"
#include "core/content_codec.h"
#include "core/directories.h"
#include "core/file_lock.h"
#include "core/keep_file.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/path.h"
#include "midi_app_core/mixer_errors.h"

namespace {

constexpr const char* kFileName = "mixersettings";
// What a close found and could not tell, the window going: the next start tells it.
constexpr const char* kCloseNoticePrefix = qarn::core::kLastCloseNotice;

// The failure and, when it carries one, the system's reason beneath it.
std::string FailureText(const std::exception& error) {
  std::string text = error.what();
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& reason) {
    text += std::string(" (") + reason.what() + ")";
  } catch (...) {
  }
  return text;
}

}  // namespace

// The pause before a failed save (a full disk) is tried again.
constexpr std::chrono::milliseconds kPauseAfterFailure{2000};

Mixer::Mixer()
    : m_saver(std::make_unique<qarn::core::SettingsSaver>([this] { return Save_(std::nullopt); }, kPauseAfterFailure)) {
}

Mixer::~Mixer() {
  m_saver->Stop();
  StopListening_();
}

void Mixer::ListenForSongLoads_() {
  notify::callbackDispatcher.AddCallback(this, notify::names::songLoaded, [this] { OnSongLoaded(); });
  // Fully built now: an end without the window saves the mix as the close would.
  std::scoped_lock lock(m_abruptEndMutex);
  m_abruptEnd = std::make_unique<qarn::core::AbruptEndSave>(qarn::core::AbruptEndSettings{
      "the mixer settings", GetMixerFileName(), [this] { SaveLater(); }, [this] { return SavesPending(); },
      [this] { return PendingSaveProblem(); }});
}

void Mixer::StopListening_() {
  {
    std::scoped_lock lock(m_abruptEndMutex);
    m_abruptEnd.reset();
  }
  notify::callbackDispatcher.RemoveCallbacksForTarget(this);
}

std::string Mixer::GetMixerFileName() const { return kit::path::Join(directories.GetShowDirectory(), kFileName); }

void Mixer::LoadFromFile() {
  // Read whole within a settings file's size: a device or a huge file in its place is
  // refused before it is read.
  std::string bytes;
  try {
    bytes = kit::ReadWholeFile(GetMixerFileName(), kit::kMaxSettingsFileSize);
  } catch (const kit::IoError&) {
    std::throw_with_nested(MixerIoError("Unable to read from mixer settings file."));
  }
  std::istringstream in(bytes);
  in.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
  try {
    LoadFromStream(in);
  } catch (const std::ios_base::failure&) {
    throw MixerIoError("Error occurred while reading mixer settings from file.");
  }
}

std::string Mixer::Serialize_() {
  std::ostringstream out;
  out.exceptions(std::ios::badbit | std::ios::failbit);
  try {
    WriteToStream(out);
  } catch (const std::ios_base::failure&) {
    throw MixerIoError("Error occurred while writing mixer settings to file.");
  }
  return out.str();
}

void Mixer::RememberFileSettings_() {
  std::string bytes;
  try {
    bytes = Serialize_();
  } catch (const std::exception&) {
    return;  // unknown: the close writes
  }
  std::scoped_lock lock(m_mutex);
  // A file set aside (unreadable, or parts that no longer fit) is not what the mixer
  // holds: the close replaces it, keeping it beside (or having kept it).
  if (m_keepReason.empty() && !m_keptAtStart)
    m_fileSettings = std::move(bytes);
}

Mixer::FileNow Mixer::TakeFile_(std::string& why) {
  const std::string path = GetMixerFileName();
  if (!qarn::core::PathExists(path))
    return FileNow::None;
  std::string onDisk;
  try {
    onDisk = kit::ReadWholeFile(path, kit::kMaxSettingsFileSize);
  } catch (const kit::IoError& error) {
    why = error.what();
    return FileNow::Unreadable;
  }
  std::scoped_lock lock(m_mutex);
  try {
    if (!m_fileSettings || !m_keepReason.empty()) {
      CheckFileForm_(onDisk);
      return FileNow::NotTaken;
    }
    m_fileSettings = MergeChangesOver_(*m_fileSettings, onDisk);
  } catch (const std::exception& error) {
    why = FailureText(error);
    return FileNow::Unreadable;
  }
  return FileNow::Taken;
}

bool Mixer::TakeFileAsItIsNow_() {
  // What the other copy's close found is this copy's to tell now.
  TellCloseNotices_();
  std::string why;
  const FileNow now = TakeFile_(why);
  if (now == FileNow::Unreadable) {
    // Another copy wrote something this one cannot read: its own settings stay, and are
    // written whole at the close; the file is kept beside itself now, and told now,
    // while the window is there to show it.
    KeepUnreadableFile_(why, "so this copy's mix stays");
  }
  return now == FileNow::Taken;
}

void Mixer::SaveToFile(std::chrono::milliseconds wait) {
  try {
    SaveToFileUnwrapped_(wait);
  } catch (const qarn::core::FileLockError&) {
    std::throw_with_nested(MixerIoError("Unable to write to mixer settings file."));
  }
}

void Mixer::SaveToFileUnwrapped_(std::chrono::milliseconds wait) {
  const std::string path = GetMixerFileName();
  // Read, merged and replaced while no other copy does the same, so neither writes
  // over a change of the other's it has not read. The file's lock comes before the
  // mixer's own, which is then never held while another copy's save is waited for.
  const std::string withoutLock = qarn::core::WithSettingsFileLockIfAny(path, wait, [&] { SaveUnderLock_(path); });
  if (!withoutLock.empty()) {
    const std::string line = withoutLock + " The mixer settings were saved without it.";
    kit::CoutBuffer() << "WARNING: " << line << kit::endl;
    KeepCloseNotice_(std::string(kCloseNoticePrefix) + "t" + line.substr(1));
  }
}

void Mixer::SaveLater() {
  if (!m_saver->Pending()) {
    // Nothing to save, and no save under way: nothing is pending, so a close is not held
    // up for it. One that cannot be made into bytes is the saver's to tell.
    try {
      // With no file (a show's first run), the file of an unchanged mix is the close's
      // own, made only when it can be made at once.
      const std::string bytes = Serialize_();
      std::scoped_lock lock(m_mutex);
      if (m_fileSettings == bytes)
        return;
    } catch (const std::exception&) {
    }
  }
  m_saver->Request();
}

bool Mixer::SavesPending() const { return m_saver->Pending(); }

std::string Mixer::PendingSaveProblem() const { return SavesPending() ? m_saveProblem.Told() : std::string(); }

void Mixer::CloseWithoutWaiting() {
  std::scoped_lock lock(m_closeWaitMutex);
  m_closeWait = std::chrono::milliseconds(0);
}

qarn::core::SettingsSaver::Attempt Mixer::Save_(std::optional<std::chrono::milliseconds> wait) {
  using Attempt = qarn::core::SettingsSaver::Attempt;
  bool unchanged = false;
  const auto attempt = [&]() -> Attempt {
    {
      const std::string bytes = Serialize_();
      std::scoped_lock lock(m_mutex);
      // Unchanged: left to whoever changed it, unless there still is no file at all (the
      // show's first run makes it, when the lock is free at once: a copy that holds it
      // is saving, and makes the file itself).
      unchanged = m_fileSettings == bytes;
      if (unchanged && qarn::core::PathExists(GetMixerFileName()))
        return Attempt::Saved;
      if (unchanged)
        wait = std::chrono::milliseconds(0);
      // Only what was changed here is written over another copy's settings; making a
      // missing file, or replacing one that could not be read, is not. Said once for a
      // save tried again (a problem is told).
      if (m_fileSettings && *m_fileSettings != bytes && m_saveProblem.Told().empty())
        qarn::core::TellBeforeSettingsWrite("mixer settings");
    }
    if (wait) {
      SaveToFile(*wait);
    } else if (!qarn::core::SaveOnceTheLockIsFree(
                   *m_saver, [this](std::chrono::milliseconds step) { SaveToFileUnwrapped_(step); },
                   [this] {
                     m_saveProblem.Tell(
                         "The mixer settings are not saved yet: another copy of the program holds their lock " +
                         qarn::core::SettingsLockPath(GetMixerFileName()) + "; they are saved once it lets go.");
                   })) {
      return Attempt::LockHeld;
    }
    m_saveProblem.Clear();
    return Attempt::Saved;
  };
  const auto heldElsewhere = [](const std::exception& error) {
    try {
      std::rethrow_if_nested(error);
    } catch (const qarn::core::FileLockError& reason) {
      return reason.Error() == EWOULDBLOCK;
    } catch (...) {
    }
    const auto* lockError = dynamic_cast<const qarn::core::FileLockError*>(&error);
    return lockError != nullptr && lockError->Error() == EWOULDBLOCK;
  };
  const bool asked = wait.has_value();
  try {
    return attempt();
  } catch (const std::exception& error) {
    if (unchanged && heldElsewhere(error))
      return Attempt::Saved;
    const std::string path = GetMixerFileName();
    // A folder, a pipe or a loop in the file's place: said once as such.
    if (const std::string thing = qarn::core::NotAFileAt(path); !thing.empty()) {
      m_saveProblem.Tell(NotAFileProblem_(thing));
      if (asked)
        throw;
      return Attempt::Failed;
    }
    if (asked)
      throw;
    m_saveProblem.Tell("Mixer settings not saved: " + FailureText(error));
    return Attempt::Failed;
  }
}

std::string Mixer::NotAFileProblem_(const std::string& thing) const {
  return qarn::core::NotAFileProblem("The mixer settings", GetMixerFileName(), thing);
}

void Mixer::SaveUnderLock_(const std::string& path) {
  std::scoped_lock lock(m_mutex);
  // Never a whole file from what was read at the start: what another copy saved since
  // stays, under what was changed here.
  std::string why;
  const FileNow now = TakeFile_(why);
  // Nobody's mix: neither kept nor written over.
  if (const std::string thing = qarn::core::NotAFileAt(path); !thing.empty())
    throw MixerIoError(NotAFileProblem_(thing));
  const std::string bytes = Serialize_();
  std::string closeNotice;
  if (!m_keepReason.empty()) {
    KeepOldFile_(path, m_keepReason);
    m_keepReason.clear();
  } else if (now == FileNow::Unreadable && qarn::core::IdentityOf(path) != m_keptAtStart) {
    // Damaged since the program last looked at it: kept as one found at the start is.
    kit::CoutBuffer() << "WARNING: the mixer settings file " << path << " cannot be read (" << why << ")" << kit::endl;
    const std::string kept = KeepOldFile_(path, "unreadable");
    notify::guiDispatcher.SendStatusNotice("The mixer settings file " + path + " cannot be read (" + why +
                                           "); it is kept as " + kit::path::basename(kept) +
                                           " before this run's mix is saved over it.");
    closeNotice = std::string(kCloseNoticePrefix) + "the mixer settings file " + path + " could not be read (" + why +
                  "); it is kept as " + kit::path::basename(kept) + ", and that run's mix was saved in its place.";
  }
  try {
    qarn::core::WriteFileAtomically(path, bytes);
    m_fileSettings = bytes;
    m_keptAtStart.reset();
  } catch (const kit::IoError& error) {
    // Said once, by whoever catches it; the reason travels beneath the system's text.
    const bool notCreated = std::string(error.what()).find("cannot create a temporary file") != std::string::npos;
    std::throw_with_nested(MixerIoError(notCreated ? "Unable to write to mixer settings file."
                                                   : "Error occurred while writing mixer settings to file."));
  }
  if (!closeNotice.empty())
    KeepCloseNotice_(closeNotice);
}

void Mixer::KeepCloseNotice_(const std::string& line) {
  // The saves are made as the program closes, its window going: what was found then is
  // told by the next start (TellCloseNotices_).
  qarn::core::KeepNoticeForNextStart(GetMixerFileName(), line);
}

void Mixer::TellCloseNotices_() { qarn::core::TellNoticesOfLastClose(GetMixerFileName()); }

void Mixer::SaveOnClose_() {
  // What the saver was making is made here, or given up when the user closed without it;
  // stopped before the derived parts its saves use go.
  m_saver->Stop();
  try {
    std::chrono::milliseconds wait{};
    {
      std::scoped_lock lock(m_closeWaitMutex);
      wait = m_closeWait;
    }
    Save_(wait);
  } catch (const std::exception& error) {
    // A full disc, a show folder removed while running, a name too long for the file:
    // the old file stays, and the user is told once, in the window when one listens.
    const std::string thing = qarn::core::NotAFileAt(GetMixerFileName());
    const std::string why = thing.empty() ? FailureText(error) : NotAFileProblem_(thing);
    kit::CoutBuffer() << "WARNING: mixer settings not saved: " << why << kit::endl;
    if (thing.empty())
      notify::guiDispatcher.SendStatusNotice("Mixer settings not saved: " + why);
    // The window is going: the next start tells it too, unless the notice cannot be kept
    // either (a data folder that cannot be written), when the log is all there is. No
    // show folder (removed while running): no start of that show to tell.
    if (qarn::core::PathExists(kit::path::dirname(GetMixerFileName())))
      KeepCloseNotice_(std::string(kCloseNoticePrefix) + "the mixer settings were not saved: " + why);
  }
}

void Mixer::KeepFileBeforeNextSave_(const std::string& reason) {
  std::scoped_lock lock(m_mutex);
  m_keepReason = reason;
}

void Mixer::KeepUnreadableFileNow_(const std::exception& error) {
  KeepUnreadableFile_(FailureText(error), "so the mix starts from defaults");
}

void Mixer::KeepUnreadableFile_(const std::string& why, const std::string& consequence) {
  const std::string path = GetMixerFileName();
  const auto identity = qarn::core::IdentityOf(path);
  {
    std::scoped_lock lock(m_mutex);
    // Kept and told already, and still at its name until the close replaces it.
    if (identity && identity == m_keptAtStart)
      return;
  }
  std::string line = "The mixer settings file " + path + " cannot be read (" + why + "), " + consequence;
  if (const std::string thing = qarn::core::NotAFileAt(path); !thing.empty()) {
    // Nobody's mix, never kept nor replaced: a run that changes nothing has nothing to
    // save over it, and one that does is told why it cannot (said once, here).
    const std::string problem = NotAFileProblem_(thing);
    if (m_saveProblem.Told() == problem)
      return;
    m_saveProblem.Note(problem);
    line += "; it is not saved over while " + thing + " stands there.";
    kit::CoutBuffer() << "WARNING: " << line << kit::endl;
    notify::guiDispatcher.SendStatusNotice(line);
    return;
  }
  try {
    const std::string kept = qarn::core::KeepFileBeside(path, "unreadable");
    std::scoped_lock lock(m_mutex);
    m_keptAtStart = identity;
    // What was to be kept before the next save is the file now at the name: kept.
    m_keepReason.clear();
    // The close replaces it by this run's mix, even an unchanged one.
    m_fileSettings.reset();
    kit::CoutBuffer() << "WARNING: the previous mixer settings file is kept as " << kept << kit::endl;
    line += "; the file is kept as " + kit::path::basename(kept) + ".";
  } catch (const kit::IoError& notKept) {
    KeepFileBeforeNextSave_("unreadable");
    line += std::string("; it cannot be kept (") + notKept.what() + "), so it is not saved over.";
  }
  kit::CoutBuffer() << "WARNING: " << line << kit::endl;
  notify::guiDispatcher.SendStatusNotice(line);
}

std::string Mixer::KeepOldFile_(const std::string& path, const std::string& reason) {
  std::string kept;
  try {
    kept = qarn::core::KeepFileBeside(path, reason);
  } catch (const kit::IoError&) {
    // Not replaced: the file the user may still need stays where it is.
    std::throw_with_nested(MixerIoError("Unable to write to mixer settings file."));
  }
  if (!kept.empty())
    kit::CoutBuffer() << "WARNING: the previous mixer settings file is kept as " << kept << kit::endl;
  return kept;
}
