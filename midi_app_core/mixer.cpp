#include "midi_app_core/mixer.h"

#include <exception>
#include <fstream>
#include <sstream>

#include "core/content_codec.h"
#include "core/directories.h"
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

Mixer::~Mixer() { StopListening_(); }

void Mixer::ListenForSongLoads_() {
  notify::callbackDispatcher.AddCallback(this, notify::names::songLoaded, [this] { OnSongLoaded(); });
}

void Mixer::StopListening_() { notify::callbackDispatcher.RemoveCallbacksForTarget(this); }

std::string Mixer::GetMixerFileName() const { return kit::path::Join(directories.GetShowDirectory(), kFileName); }

void Mixer::LoadFromFile() {
  // Read whole within a settings file's size: a device or a huge file in its place is
  // refused before it is read.
  std::string bytes;
  try {
    bytes = kit::ReadWholeFile(GetMixerFileName(), kit::kMaxSettingsFileSize);
  } catch (const kit::IoError&) {
    throw MixerIoError("Unable to read from mixer settings file.");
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
  // holds: the close replaces it, keeping it beside.
  if (m_keepReason.empty())
    m_fileSettings = std::move(bytes);
}

bool Mixer::TakeFileAsItIsNow_() {
  std::string onDisk;
  try {
    onDisk = kit::ReadWholeFile(GetMixerFileName(), kit::kMaxSettingsFileSize);
  } catch (const kit::IoError&) {
    return false;
  }
  std::scoped_lock lock(m_mutex);
  if (!m_fileSettings || !m_keepReason.empty())
    return false;
  try {
    m_fileSettings = MergeChangesOver_(*m_fileSettings, onDisk);
  } catch (const std::exception& error) {
    // Another copy wrote something this one cannot read: its own settings stay, and
    // are written whole at the close as before.
    kit::CoutBuffer() << "WARNING: the mixer settings file as it is now cannot be read (" << FailureText(error)
                      << "); this copy's mix stays" << kit::endl;
    return false;
  }
  return true;
}

void Mixer::SaveToFile() {
  const std::string path = GetMixerFileName();
  std::scoped_lock lock(m_mutex);
  // Never a whole file from what was read at the start: what another copy saved since
  // stays, under what was changed here.
  TakeFileAsItIsNow_();
  const std::string bytes = Serialize_();
  if (!m_keepReason.empty()) {
    KeepOldFile_(path);
    m_keepReason.clear();
  }
  try {
    qarn::core::WriteFileAtomically(path, bytes);
    m_fileSettings = bytes;
  } catch (const kit::IoError& error) {
    // Said once, by whoever catches it; the reason travels beneath the system's text.
    const bool notCreated = std::string(error.what()).find("cannot create a temporary file") != std::string::npos;
    std::throw_with_nested(MixerIoError(notCreated ? "Unable to write to mixer settings file."
                                                   : "Error occurred while writing mixer settings to file."));
  }
}

void Mixer::SaveOnClose_() {
  try {
    {
      const std::string bytes = Serialize_();
      std::scoped_lock lock(m_mutex);
      // Unchanged: left to whoever changed it, unless there still is no file at all (the
      // show's first run makes it).
      if (m_fileSettings == bytes && qarn::core::PathExists(GetMixerFileName())) {
        return;
      }
    }
    qarn::core::TellBeforeSettingsWrite("mixer settings");
    SaveToFile();
  } catch (const std::exception& error) {
    // A full disc, a show folder removed while running, a name too long for the file:
    // the old file stays, and the user is told once, in the window when one listens.
    kit::CoutBuffer() << "WARNING: mixer settings not saved: " << FailureText(error) << kit::endl;
    notify::guiDispatcher.SendStatusNotice("Mixer settings not saved: " + FailureText(error));
  }
}

void Mixer::KeepFileBeforeNextSave_(const std::string& reason) {
  std::scoped_lock lock(m_mutex);
  m_keepReason = reason;
}

void Mixer::KeepOldFile_(const std::string& path) {
  std::string kept;
  try {
    kept = qarn::core::KeepFileBeside(path, m_keepReason);
  } catch (const kit::IoError&) {
    // Not replaced: the file the user may still need stays where it is.
    std::throw_with_nested(MixerIoError("Unable to write to mixer settings file."));
  }
  if (!kept.empty())
    kit::CoutBuffer() << "WARNING: the previous mixer settings file is kept as " << kept << kit::endl;
}
