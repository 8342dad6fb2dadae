#pragma once
// Keeping a settings file that the program could not use before a save replaces it,
// so that what a user set up (learned pedals, a mix) is never lost to a damaged or
// outdated file: the file stays beside itself under a name of its own.

#include <string>

namespace qarn::core {

// Keeps the file at `path`, as it is now, under "<path>.<suffix>" (".<suffix>.2", ...
// up to ".<suffix>.100" when a name is taken), never replacing another file. It is
// given a second name where the file system allows (atomic, and the file itself is
// not touched); otherwise it is copied, and where it cannot even be read it moves to
// the new name. Returns the name it is kept under, or an empty text when there is no
// file at `path`. Throws kit::IoError naming the file when it cannot be kept; the
// caller must then not write over it.
std::string KeepFileBeside(const std::string& path, const std::string& suffix);

// Whether anything (a file, a folder, a link, even a dangling one) has this name.
bool PathExists(const std::string& path);

}  // namespace qarn::core
