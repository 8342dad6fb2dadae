#pragma once
// The names of change-log files: "<text>-<major>.<minor>.logdata", as CL::ChangeLog::Save
// names them after the log's version.

#include <optional>
#include <string_view>

#include "core/versions.h"

namespace CL {

inline constexpr std::string_view kLogFileExtension = ".logdata";

// The version a change-log file name carries: the text between its last '-' and the
// extension ".logdata" (in these letters), two decimal numbers of one to three digits
// and at most 255 with a '.' between them ("Show-3.12.logdata" is 3.12). None for any
// other name ("A-300.1.logdata", "A-a.b.logdata", "A.logdata"). Every scan for the
// newest log reads names through this, so the log the player loads, the number a save
// takes and the logs an install keeps all agree.
std::optional<cmn::FileVersion> VersionOfLogFileName(std::string_view name);

}  // namespace CL
