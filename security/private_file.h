#pragma once
// Files that only their owner may read or change (the show key, the show server's
// credentials) are checked by their mode. A file system that keeps no file modes (FAT,
// exFAT) gives every file the mode its mount options set, and chmod changes nothing
// there: an open mode is then no one's doing and only the mount can close it, so such a
// file is used with a note instead of refused.

#include <string>

namespace qarn_sec {

// The name of the file system of the open file `fd` when it keeps no file modes ("FAT",
// "exFAT"); empty otherwise, and when it cannot be told.
std::string FileSystemWithoutModes(int fd);

// What the user is told of such a file: `what` names it ("The show key file <path>"),
// `fileSystem` is the name above and `mode` the mode the mount gives it.
std::string NoPrivateModeNote(const std::string& what, const std::string& fileSystem, unsigned mode);

}  // namespace qarn_sec
