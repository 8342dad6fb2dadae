/*
 * Recognises file systems without file modes by their type number and words the note shown to the
 * user about a file on one.
 */
#include "security/private_file.h"

#include <sys/vfs.h>

#include "kit/format.h"

namespace qarn_sec {

namespace {

// As statfs(2) tells them.
constexpr long kFatType = 0x4d44;
constexpr long kExfatType = 0x2011BAB0;

}  // namespace

std::string FileSystemWithoutModes(int fd) {
  struct statfs info {};
  // A failed query gives the same empty answer as a file system that keeps modes.
  if (::fstatfs(fd, &info) != 0) {
    return {};
  }
  switch (static_cast<long>(info.f_type)) {
    case kFatType:
      return "FAT";
    case kExfatType:
      return "exFAT";
    default:
      return {};
  }
}

std::string NoPrivateModeNote(const std::string& what, const std::string& fileSystem, unsigned mode) {
  // Any group or world write bit selects the stronger wording: 0777 gives "read and change", 0755
  // gives "read".
  return kit::format(
      "%s cannot be made private: its file system (%s) keeps no file modes, so other users of this computer can "
      "%s it (mode %04o). To keep it private, mount the file system with the option umask=077.",
      what.c_str(), fileSystem.c_str(), (mode & 022) != 0 ? "read and change" : "read", mode);
}

}  // namespace qarn_sec
