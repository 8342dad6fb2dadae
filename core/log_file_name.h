#pragma once
// The names of change-log files: "<text>-<major>.<minor>.logdata", as CL::ChangeLog::Save
// names them after the log's version.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Recovery copies: a change log with the edits that were not saved when the program was
// told to end (a signal) and no one answered, kept in the data folder until the user
// restores it: "<show folder>-unsaved-<YYYYMMDD>-<HHMMSS>Z[-<n>][.<writer>].recovery", in
// UTC, so copies made under different time zones still sort by the moment they were
// made. A copy kept current while its program edits carries that program's mark
// (kit::OwnWriterMark), so that no other copy of the program offers it while its writer
// runs. Names of earlier programs, without the "Z", are in local time and are still
// read. The name never ends in ".logdata", so no scan for saved versions takes it for one.
inline constexpr std::string_view kRecoveryFileExtension = ".recovery";

// The name of a recovery copy of the show's edits made at `when`; `n` above 1 tells
// apart copies made in the same second; `writer`, when not empty, is its writer's mark.
std::string RecoveryFileName(std::string_view show, std::time_t when, unsigned n = 1, std::string_view writer = {});
// Whether the name is one RecoveryFileName gives for the show.
bool IsRecoveryFileName(std::string_view name, std::string_view show);
// The moment a recovery copy of the show was made, as its name says; none for a name
// that is not one.
std::optional<std::time_t> RecoveryFileTime(std::string_view name, std::string_view show);
// The writer's mark a recovery copy's name carries; empty for one without, or for a name
// that is not the show's copy.
std::string RecoveryFileWriter(std::string_view name, std::string_view show);
// The show's recovery copies in the folder, oldest first (by RecoveryFileTime, then
// the number); none when the folder cannot be read.
std::vector<std::string> RecoveryFileNames(const std::string& folder, std::string_view show);

}  // namespace CL
