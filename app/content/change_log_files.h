#pragma once
// The change-log files of a show folder, named "<text>-<major>.<minor>.logdata": their
// versions, the newest one, the next shared version, pruning of duplicate versions
// and the files the past-logs window lists. Folders are walked in kit::listdir order
// (names in byte order), so every machine picks the same file. Qt-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/change_log.h"
#include "core/log_file_name.h"
#include "core/versions.h"

namespace qarn::content {

inline constexpr std::string_view kLogExtension = CL::kLogFileExtension;

// The highest version among the folder's change-log files (CL::VersionOfLogFileName);
// none when no name carries one.
std::optional<cmn::FileVersion> LatestLocalVersion(const std::string& folder);
// The name of the file with the highest version; of several with that version the
// last in listing order. Empty when there is none.
std::string LatestLocalLogFileName(const std::string& folder);
// The versions of the folder's change-log files above `after` and below `before` (none:
// no upper bound), ascending, each once: the saves a log made from `after` lacks.
std::vector<cmn::FileVersion> LocalVersionsBetween(const std::string& folder, const cmn::FileVersion& after,
                                                   std::optional<cmn::FileVersion> before = std::nullopt);
// The first file (listing order) whose name ends with "-<versionText>.logdata".
std::string LocalLogFileNameForVersion(const std::string& folder, const std::string& versionText);

// The version a share saves: major 1 + the highest major on the server or on this
// computer (so nothing local is overwritten), minor 0. None when that would pass 255.
std::optional<cmn::FileVersion> NextShareVersion(const std::vector<std::uint8_t>& serverMajors,
                                                 std::optional<cmn::FileVersion> localHighest);

// Of the folder's change-log files that carry the same version text, keeps the one
// written last (whole seconds; of equal times the first in listing order) and deletes
// the others. Names without a '-' are never touched. Throws
// std::filesystem::filesystem_error for a folder or file it cannot read or delete.
void RemoveOutdatedLogs(const std::string& folder);

// The change logs of the folder, read with the show's key; a file that cannot be read
// (damaged, another show's key, a newer format) is skipped with one line naming it on
// standard error. Throws kit::IoError when the folder cannot be listed.
std::vector<CL::ChangeLog> ReadLocalLogs(const std::string& folder, const std::string& keyPath);

// Sets the file's modification time to now; false when it does not exist or cannot be set.
bool TouchFile(const std::string& path);

}  // namespace qarn::content
