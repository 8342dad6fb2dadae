#include "midi_app_core/mixer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/content_codec.h"
#include "core/directories.h"
#include "core/notify/callback_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/path.h"
#include "midi_app_core/mixer_errors.h"

namespace {

constexpr const char* kFileName = "mixersettings";

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Copies the file under the new name, never replacing a file there; false when
// either cannot be done.
bool CopyFileExclusively(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in.is_open())
    return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || Exists(to))
    return false;
  try {
    qarn::core::WriteFileAtomically(to, bytes);
  } catch (const kit::IoError&) {
    return false;
  }
  return true;
}

}  // namespace

Mixer::~Mixer() { StopListening_(); }

void Mixer::ListenForSongLoads_() {
  notify::callbackDispatcher.AddCallback(this, notify::names::songLoaded, [this] { OnSongLoaded(); });
}

void Mixer::StopListening_() { notify::callbackDispatcher.RemoveCallbacksForTarget(this); }

std::string Mixer::GetMixerFileName() const { return kit::path::Join(directories.GetShowDirectory(), kFileName); }

void Mixer::LoadFromFile() {
  std::ifstream in(GetMixerFileName(), std::ios::binary);
  if (!in.is_open())
    throw MixerIoError("Unable to read from mixer settings file.");
  in.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
  try {
    LoadFromStream(in);
  } catch (const std::ios_base::failure&) {
    throw MixerIoError("Error occurred while reading mixer settings from file.");
  }
}

void Mixer::SaveToFile() {
  std::ostringstream out;
  out.exceptions(std::ios::badbit | std::ios::failbit);
  try {
    WriteToStream(out);
  } catch (const std::ios_base::failure&) {
    throw MixerIoError("Error occurred while writing mixer settings to file.");
  }
  const std::string path = GetMixerFileName();
  std::scoped_lock lock(m_mutex);
  if (!m_keepReason.empty()) {
    KeepOldFile_(path);
    m_keepReason.clear();
  }
  try {
    qarn::core::WriteFileAtomically(path, out.str());
  } catch (const kit::IoError& error) {
    kit::CoutBuffer() << "WARNING: mixer settings not saved: " << error.what() << kit::endl;
    const bool notCreated = std::string(error.what()).find("cannot create a temporary file") != std::string::npos;
    throw MixerIoError(notCreated ? "Unable to write to mixer settings file."
                                  : "Error occurred while writing mixer settings to file.");
  }
}

void Mixer::KeepFileBeforeNextSave_(const std::string& reason) {
  std::scoped_lock lock(m_mutex);
  m_keepReason = reason;
}

void Mixer::KeepOldFile_(const std::string& path) {
  if (!Exists(path))
    return;
  const std::string base = path + "." + m_keepReason;
  for (int n = 1; n <= 100; ++n) {
    const std::string keep = n == 1 ? base : base + "." + std::to_string(n);
    if (Exists(keep))
      continue;
    // A second name for the same file: atomic, and it never replaces another file.
    // Where links are refused, a copy; where the file cannot even be read, the file
    // itself moves to the new name.
    bool kept = link(path.c_str(), keep.c_str()) == 0;
    if (!kept && errno == EEXIST)
      continue;
    if (!kept)
      kept = CopyFileExclusively(path, keep) || rename(path.c_str(), keep.c_str()) == 0;
    if (!kept)
      break;
    kit::CoutBuffer() << "WARNING: the previous mixer settings file is kept as " << keep << kit::endl;
    return;
  }
  kit::CoutBuffer() << "WARNING: the previous mixer settings file cannot be kept, so it is not replaced: " << path
                    << kit::endl;
  throw MixerIoError("Unable to write to mixer settings file.");
}
