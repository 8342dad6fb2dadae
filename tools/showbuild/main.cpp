// qarn-showbuild: makes show folders from MIDI files and a JSON description, and
// tells what a show folder holds. See command_line.h and the README.
#include <iostream>
#include <string>
#include <vector>

#include "tools/showbuild/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return qarn::showbuild::RunShowBuild(args, std::cout, std::cerr);
}
