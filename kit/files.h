#pragma once
// Directory listing and sleeping.

#include <string>
#include <vector>

namespace kit {

// The names of the entries of a directory (no path, no "." or ".."), sorted by
// byte order so the result does not depend on the file system. Throws kit::IoError
// when the directory cannot be read.
std::vector<std::string> listdir(const std::string& directory);

// Blocks the calling thread for the given number of milliseconds.
void Sleep(unsigned milliseconds);

}  // namespace kit
