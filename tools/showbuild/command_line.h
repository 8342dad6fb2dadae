#pragma once
// The command line of qarn-showbuild:
//
//   qarn-showbuild build DESCRIPTION.json OUTPUT_FOLDER [--encipher]
//   qarn-showbuild info SHOW_FOLDER [--json]
//   qarn-showbuild install SHOW_FOLDER [DATA_HOME] [--without-lock]
//
// install makes a built show the current show of DATA_HOME (default: XDG_DATA_HOME,
// else ~/.local/share), the data folder the program reads. Where the data folder cannot
// be locked it refuses unless --without-lock asks it to go on.
//
// Exit status 0 on success, 1 when the work failed (the reason on standard error),
// 2 for a command line that is not understood (with the usage).

#include <ostream>
#include <string>
#include <vector>

namespace qarn::showbuild {

// `args` without the program name. Installs the security library's content codec
// so enciphered shows can be read.
int RunShowBuild(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qarn::showbuild
