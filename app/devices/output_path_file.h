#pragma once
// "outputpathdevices.json" in the show folder: which device of this machine each output
// path of the show plays on, by path id. No Qt, so the fuzz target can feed the reader.

#include "core/change_log.h"

#include <string>
#include <string_view>

namespace qarn::devices {

// Paths by id, each with only its id and device id ("hwid") set. Throws
// std::runtime_error with the reader's texts on a broken or mistyped document.
CL::ChangeLog::OutputPathMap ParseOutputPathFile(std::string_view text);
// Reads and parses the file; a file that cannot be opened is "The Output path config
// file <path> does not exist.".
CL::ChangeLog::OutputPathMap ReadOutputPathFile(const std::string& path);
// The compact document for the paths, in id order: {"outputpaths":[{"id":..,"hwid":..}]}.
std::string OutputPathFileText(const CL::ChangeLog::OutputPathMap& paths);
// Writes the document through a temporary file and a rename; throws kit::IoError.
void WriteOutputPathFile(const std::string& path, const CL::ChangeLog::OutputPathMap& paths);

}  // namespace qarn::devices
