#include "midi/midi_time_code_controller.h"

#include <cerrno>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "core/abrupt_end.h"
#include "core/file_lock.h"
#include "core/keep_file.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/path.h"
#include "midi/midi_settings_file.h"
#include "midi/qarn_midi_error.h"

namespace {

// The pause before a failed save (a full disk) is tried again.
constexpr std::chrono::milliseconds kPauseAfterFailure{2000};
// Where the file form holds the active flag: after the header's length and its 20 bytes.
constexpr std::size_t kActiveFlagAt = 21;

}  // namespace

MidiTimeCodeController::MidiTimeCodeController(const std::string& settingsPath) : m_settingsPath(settingsPath) {
  // What the last run could not save as it ended (its display gone).
  qarn::core::TellNoticesOfLastClose(m_settingsPath);
  // Looked at before the read: a file another copy makes after this look is merged with
  // as one made after this start, never taken for one that cannot be read.
  bool hasFile = qarn::core::PathExists(m_settingsPath);
  try {
    if (hasFile)
      LoadFromFile();
  } catch (const std::exception& error) {
    hasFile = qarn::core::PathExists(m_settingsPath);
    if (hasFile) {
      kit::CoutBuffer out;
      out << "MidiTimeCodeController::MidiTimeCodeController"
          << "::LoadFromFile failed with " << error.what() << kit::endl;
      // What the user chose may be in the part that could not be read: the file is
      // kept before a save replaces it (told once, also after an unknown frame rate).
      const bool told = m_keepBeforeSave;
      m_keepBeforeSave = true;
      const std::string name = kit::path::basename(m_settingsPath);
      // A folder (or a device) is not kept, nor replaced: the save fails, which is said
      // here, once.
      const std::string inPlace = midi_settings::NotAFile(m_settingsPath);
      if (!told)
        notify::guiDispatcher.SendStatusNotice(
            "The MIDI time code settings in " + m_settingsPath + " could not be read, so the defaults are used" +
            (!inPlace.empty() ? "; they cannot be saved, as " + inPlace + " stands in place of " + name + "."
                              : "; the file is kept beside itself before it is saved over."));
    }
    // Otherwise there are no settings yet: the defaults stand.
  }
  // Time code is never active after loading, whatever the file says.
  m_active = false;
  // With no file yet, the first close writes the defaults, as the mix does.
  if (!m_keepBeforeSave && hasFile) {
    m_fileSettings = SettingsBytes_();
  } else if (!m_keepBeforeSave) {
    m_defaultsWithoutFile = SettingsBytes_();
  } else if (const std::string thing = midi_settings::NotAFile(m_settingsPath); !thing.empty()) {
    // A folder, a pipe or a loop stays: a run that changed nothing has nothing to save
    // over it, and one that did is told why it cannot.
    m_fileSettings = SettingsBytes_();
    m_saveProblem.Note(qarn::core::NotAFileProblem("The MIDI time code settings", m_settingsPath, thing));
  }
  m_saver = std::make_unique<qarn::core::SettingsSaver>(
      [this] {
        std::string own;
        {
          std::scoped_lock lock(m_fileMutex);
          own = m_toSave;
        }
        return Save_(own, std::nullopt);
      },
      kPauseAfterFailure);
  m_abruptEnd = std::make_unique<qarn::core::AbruptEndSave>(qarn::core::AbruptEndSettings{
      "the MIDI time code settings", m_settingsPath, [this] { SaveLater(); }, [this] { return SavesPending(); },
      [this] { return PendingSaveProblem(); }});
}

std::string MidiTimeCodeController::SettingsBytes_(bool withActive) const {
  midi_settings::TimeCodeSettings settings;
  settings.active = withActive && m_active;
  settings.hasOutputPort = m_hasOutputPort;
  settings.outputPortIndex = m_outputPortIndex;
  settings.frameRate = m_frameRate;
  std::ostringstream out;
  midi_settings::WriteTimeCodeSettings(out, settings);
  return out.str();
}

MidiTimeCodeController::~MidiTimeCodeController() {
  m_abruptEnd.reset();
  m_saver->Stop();
}

void MidiTimeCodeController::LoadFromFile() {
  midi_settings::TimeCodeSettings settings;
  settings.frameRate = m_frameRate;
  // Apply whatever was read, also when the file ends early.
  auto apply = [&] {
    m_hasOutputPort = settings.hasOutputPort;
    m_outputPortIndex = settings.outputPortIndex;
    if (IsValidFrameRate(settings.frameRate)) {
      m_frameRate = settings.frameRate;
    } else {
      kit::CoutBuffer out;
      out << "WARNING: Unsupported frame rate " << unsigned{static_cast<uint8_t>(settings.frameRate)} << " in "
          << m_settingsPath << "; using " << ConvertFrameRateToString(kDefaultFrameRate) << kit::endl;
      m_frameRate = kDefaultFrameRate;
      // The save would write the default over what the file held: it is kept first.
      if (!m_keepBeforeSave) {
        m_keepBeforeSave = true;
        notify::guiDispatcher.SendStatusNotice("The MIDI time code settings in " + m_settingsPath +
                                               " hold an unknown frame rate, so " +
                                               ConvertFrameRateToString(kDefaultFrameRate) +
                                               " is used; the file is kept beside itself before it is saved over.");
      }
    }
  };
  try {
    midi_settings::ReadSettingsFile(m_settingsPath,
                                    [&](std::istream& in) { midi_settings::ReadTimeCodeSettings(in, settings); });
  } catch (const midi_settings::SettingsFileEndsEarly&) {
    apply();
    throw;
  }
  apply();
}

namespace {

// The output port and the frame rate of `mine` not changed from `base` (the file form
// this copy read) take their values in `saved` (the file as another copy of the program
// left it), and so do the base's: what was changed here stays changed.
void TakeUnchangedFrom(midi_settings::TimeCodeSettings& mine, midi_settings::TimeCodeSettings& base,
                       const midi_settings::TimeCodeSettings& saved) {
  const auto port = [](const midi_settings::TimeCodeSettings& s) {
    return std::make_pair(s.hasOutputPort, s.outputPortIndex);
  };
  if (port(mine) == port(base)) {
    for (midi_settings::TimeCodeSettings* to : {&mine, &base}) {
      to->hasOutputPort = saved.hasOutputPort;
      to->outputPortIndex = saved.outputPortIndex;
    }
  }
  if (qarn::core::TakeUnchanged(mine.frameRate, base.frameRate, saved.frameRate))
    base.frameRate = saved.frameRate;
}

}  // namespace

void MidiTimeCodeController::ReloadFromFile() {
  std::optional<std::string> read;
  {
    std::scoped_lock lock(m_fileMutex);
    read = m_fileSettings ? m_fileSettings : m_defaultsWithoutFile;
  }
  const auto settings = midi_settings::MergeForReload<midi_settings::TimeCodeSettings>(
      m_settingsPath, read, SettingsBytes_(),
      [](auto& merge) { TakeUnchangedFrom(merge.mine, merge.base, merge.saved); },
      [](const midi_settings::TimeCodeSettings& saved) {
        if (!IsValidFrameRate(saved.frameRate))
          throw std::runtime_error("it holds an unknown frame rate");
      },
      "MIDI time code", "time code settings");
  if (!settings)
    return;
  const midi_settings::TimeCodeSettings& mine = settings->mine;
  if (mine.frameRate != m_frameRate)
    SetFrameRate(mine.frameRate);
  if (!mine.hasOutputPort) {
    m_hasOutputPort = false;
  } else if (!m_hasOutputPort || mine.outputPortIndex != m_outputPortIndex) {
    try {
      SetOutputPortIndex(mine.outputPortIndex);
    } catch (const std::exception& error) {
      kit::CoutBuffer() << "WARNING: the MIDI time code output port " << mine.outputPortIndex
                        << " cannot be used: " << error.what() << kit::endl;
    }
  }
  // From now on Shutdown writes only what differs from this, over the file as it is then.
  std::scoped_lock lock(m_fileMutex);
  m_fileSettings = midi_settings::SettingsText(settings->base);
  m_defaultsWithoutFile.reset();
}

void MidiTimeCodeController::SaveToFile(const std::string& own, std::chrono::milliseconds wait) {
  // Read, merged and replaced while no other copy does the same; no lock to be had at all
  // holds nothing up.
  const std::string withoutLock = qarn::core::WithSettingsFileLockIfAny(m_settingsPath, wait, [&] {
    std::scoped_lock lock(m_fileMutex);
    SaveUnderLock_(own);
    // This copy's own settings as saved are what the next save compares with: what it
    // took from another copy's file stays unchanged here, and is taken again.
    m_fileSettings = own;
    m_defaultsWithoutFile.reset();
  });
  if (!withoutLock.empty())
    midi_settings::SaySavedWithoutLock("MIDI time code", withoutLock);
}

void MidiTimeCodeController::SaveLater() {
  const std::string own = SettingsBytes_();
  {
    std::scoped_lock lock(m_fileMutex);
    // Nothing to save, and no save under way: nothing is pending, so a close is not held
    // up for it.
    // The file a first run makes of its defaults is Shutdown's, made only when it can be
    // made at once.
    const bool defaultsOnly = m_defaultsWithoutFile && *m_defaultsWithoutFile == own;
    if (!m_saver->Pending() && ((m_fileSettings && *m_fileSettings == own) || defaultsOnly))
      return;
    m_toSave = own;
  }
  m_saver->Request();
}

bool MidiTimeCodeController::SavesPending() const { return m_saver->Pending(); }

std::string MidiTimeCodeController::PendingSaveProblem() const {
  return SavesPending() ? m_saveProblem.Told() : std::string();
}

void MidiTimeCodeController::CloseWithoutWaiting() {
  std::scoped_lock lock(m_fileMutex);
  m_closeWait = std::chrono::milliseconds(0);
}

qarn::core::SettingsSaver::Attempt MidiTimeCodeController::Save_(const std::string& own,
                                                                 std::optional<std::chrono::milliseconds> wait) {
  using Attempt = qarn::core::SettingsSaver::Attempt;
  bool overAnotherCopys = false;
  bool defaultsOnly = false;
  const bool asked = wait.has_value();
  {
    std::scoped_lock lock(m_fileMutex);
    // A copy that changed nothing leaves the file to whoever did.
    defaultsOnly = m_defaultsWithoutFile && *m_defaultsWithoutFile == own;
    if ((m_fileSettings && *m_fileSettings == own) || (defaultsOnly && qarn::core::PathExists(m_settingsPath)))
      return Attempt::Saved;
    // Nothing changed in a first run: the defaults make the file only when the lock is
    // free at once; a copy that holds it is saving, and makes the file itself.
    if (defaultsOnly)
      wait = std::chrono::milliseconds(0);
    // Making a missing file, or replacing one that could not be read, writes over
    // nothing another copy changed; nor does time code left on, which no file keeps on.
    const auto& read = m_fileSettings ? m_fileSettings : m_defaultsWithoutFile;
    std::string off = own;
    if (off.size() > kActiveFlagAt)
      off[kActiveFlagAt] = 0;
    overAnotherCopys = read && *read != off && m_saveProblem.Told().empty();
  }
  if (overAnotherCopys)
    qarn::core::TellBeforeSettingsWrite("MIDI time code settings");
  try {
    if (wait) {
      SaveToFile(own, *wait);
    } else if (!qarn::core::SaveOnceTheLockIsFree(
                   *m_saver, [&](std::chrono::milliseconds step) { SaveToFile(own, step); },
                   [&] {
                     m_saveProblem.Tell(
                         "The MIDI time code settings are not saved yet: another copy of the program holds their "
                         "lock " +
                         qarn::core::SettingsLockPath(m_settingsPath) + "; they are saved once it lets go.");
                   })) {
      return Attempt::LockHeld;
    }
  } catch (const std::exception& error) {
    const auto* lockError = dynamic_cast<const qarn::core::FileLockError*>(&error);
    if (defaultsOnly && lockError != nullptr && lockError->Error() == EWOULDBLOCK)
      return Attempt::Saved;
    // A folder, a pipe or a loop in the file's place: said once as such.
    if (const std::string thing = midi_settings::NotAFile(m_settingsPath); !thing.empty())
      m_saveProblem.Tell(qarn::core::NotAFileProblem("The MIDI time code settings", m_settingsPath, thing));
    else if (!asked)
      m_saveProblem.Tell("The MIDI time code settings cannot be saved: " + std::string(error.what()));
    if (asked)
      throw;
    return Attempt::Failed;
  }
  m_saveProblem.Clear();
  return Attempt::Saved;
}

void MidiTimeCodeController::SaveUnderLock_(const std::string& own) {
  std::string bytes = own;
  if (m_keepBeforeSave) {
    // When the file cannot be kept, this throws and the file is not written over.
    midi_settings::KeepUnreadableSettingsFile(m_settingsPath, "MIDI time code");
    m_keepBeforeSave = false;
  } else if (const auto& read = m_fileSettings ? m_fileSettings : m_defaultsWithoutFile) {
    // Never a whole file from what was read at the start: another copy may have saved since.
    bytes = midi_settings::OverFileAsItIsNow<midi_settings::TimeCodeSettings>(
        m_settingsPath, *read, bytes,
        [](auto& merge) {
          qarn::core::TakeUnchanged(merge.mine.active, merge.base.active, merge.saved.active);
          TakeUnchangedFrom(merge.mine, merge.base, merge.saved);
        },
        "MIDI time code");
  }
  midi_settings::WriteSettingsFile(m_settingsPath, [&](std::ostream& out) { out << bytes; });
}

void MidiTimeCodeController::ActivateMidiTimeCode() {}

void MidiTimeCodeController::CancelMidiTimeCode() {
  PrepareForExit();
  notify::guiDispatcher.SendMtcActiveStateNotification(m_active);
}

void MidiTimeCodeController::PrepareForExit() {
  if (!m_active) {
    return;
  }
  m_active = false;
  m_intervalCallback = [](double, double, double) {};
  m_secondsCallback = [](double) {};
  m_thread.reset();
}

void MidiTimeCodeController::SendMidiTimeCodeWithSeconds(double seconds) { m_secondsCallback(seconds); }

void MidiTimeCodeController::SetMidiTimeCodeInterval(double startSeconds, double endSeconds, double durationSeconds) {
  m_intervalCallback(startSeconds, endSeconds, durationSeconds);
}

void MidiTimeCodeController::SetFrameRate(FrameRate rate) {
  // Validate before storing, so a refused rate never reaches the settings file.
  const std::string text = ConvertFrameRateToString(rate);
  m_frameRate = rate;
  if (m_thread) {
    m_thread->SetFrameRate(rate);
  }
  notify::guiDispatcher.SendMtcFrameRateNotification(text);
}

void MidiTimeCodeController::SetOutputPortIndex(uint32_t index) {
  m_outputPortIndex = index;
  m_hasOutputPort = true;
  if (!m_thread) {
    return;
  }
  try {
    m_thread->SetOutputPortIndex(index);
  } catch (const QarnMidiError&) {
    m_hasOutputPort = false;
    throw;
  }
  notify::guiDispatcher.SendMtcOutputPortNotification(static_cast<int>(index));
}

void MidiTimeCodeController::Shutdown() {
  // What the saver was making is made here, or given up when the user closed without it.
  m_saver->Stop();
  try {
    std::chrono::milliseconds wait{};
    {
      std::scoped_lock lock(m_fileMutex);
      wait = m_closeWait;
    }
    Save_(SettingsBytes_(), wait);
  } catch (const std::exception& error) {
    kit::CoutBuffer out;
    out << "WARNING: Unable to save settings to " << m_settingsPath << ": " << error.what() << kit::endl;
  } catch (...) {
    kit::CoutBuffer out;
    out << "WARNING: Unable to save settings to " << m_settingsPath << kit::endl;
  }
  CancelMidiTimeCode();
}
