#pragma once
// Recovery copies of unsaved edits: when the program is told to end by a signal and
// its change log has edits that are not saved, they are written at once to a recovery
// copy in the data folder (core/log_file_name.h names it), so they outlive a prompt that
// no one answers. The next start offers to save the copy as a new version of the log.

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/versions.h"

namespace qarn::qt {

// Writes the active change log as it stands in memory, enciphered as a saved log is, to
// a new recovery copy of the show in the folder (never over a file, through a temporary
// file and a rename) and returns its path. Throws kit::IoError when it cannot be
// written, std::logic_error when no change log is active.
std::string WriteRecoveryCopy(const std::string& folder, const std::string& show, std::time_t now);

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
  // When it was made.
  std::time_t madeAt = 0;
  // How many recovery copies of the show the folder holds, this one among them (those
  // set aside as unreadable not counted).
  std::size_t count = 1;
};

// The show's newest recovery copy in the folder (by the moment each was made) that reads
// with the key path. A copy that can never be read (another show's key, damaged, a newer
// format) is set aside once, as "<name>.unreadable", so that no start offers it again;
// one that cannot be read just now (a read error, no key file) stays as it is. Each such
// copy adds a line to `notes` that names it and says why.
std::optional<KeptRecoveryCopy> FindRecoveryCopy(const std::string& folder, const std::string& show,
                                                 const std::string& keyPath, std::vector<std::string>& notes);

// The start's notice of the copy: where it is kept, the version its edits were made on
// and when, and, when there are others, how many copies there are; and when the show
// folder's newest version (`latest`) is newer than that version, that it has been saved
// since and what Restore then leaves out.
std::string RecoveryNoticeText(const KeptRecoveryCopy& copy, const std::optional<cmn::QARNVersion>& latest);

}  // namespace qarn::qt
