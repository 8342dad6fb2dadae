#pragma once
// The command line of qarn-showbuild:
//
//   qarn-showbuild build DESCRIPTION.json OUTPUT_FOLDER [--encipher]
//   qarn-showbuild info SHOW_FOLDER [--json]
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
