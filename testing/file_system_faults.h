#pragma once
// File systems whose locks fail, for tests of the data folder's lock, and others that
// lack what some file systems lack. Linking
// `qarn_test_flock` replaces the C library's flock in the test program with one that
// fails as such a file system does while a FlockFailure exists, and locks as usual
// otherwise. Forked children keep the failure their parent had.

#include <string>

namespace qarn::test {

enum class FlockFault {
  // Locks not offered at all: every call fails with EOPNOTSUPP.
  Unsupported,
  // A network folder's locks, which stand in for whole-file ones: an exclusive lock on
  // what is not open for writing fails with EBADF.
  WritersOnly,
};

// One at a time.
class FlockFailure {
 public:
  explicit FlockFailure(FlockFault fault);
  ~FlockFailure();
  FlockFailure(const FlockFailure&) = delete;
  FlockFailure& operator=(const FlockFailure&) = delete;
};

// Neither hard links nor a rename that refuses to replace or swaps two names (as on
// FAT or some network file systems): link fails with EPERM, renameat2 with flags with
// EINVAL. One at a time.
class NoExclusiveNaming {
 public:
  NoExclusiveNaming();
  ~NoExclusiveNaming();
  NoExclusiveNaming(const NoExclusiveNaming&) = delete;
  NoExclusiveNaming& operator=(const NoExclusiveNaming&) = delete;
};

// A file system that keeps no file modes, mounted at `folder`, as FAT or exFAT mounted
// with default options: statfs tells `type` for what is under it, and chmod there asks
// for nothing: whatever mode it asks, the file takes the mount's 0777 and the call
// succeeds, as those file systems do. Elsewhere nothing changes. One at a time.
inline constexpr long kExfatType = 0x2011BAB0;
// FUSE's type: a file system that may or may not keep modes, which cannot be told.
inline constexpr long kFuseType = 0x65735546;

class NoFileModes {
 public:
  NoFileModes(const std::string& folder, long type);
  ~NoFileModes();
  NoFileModes(const NoFileModes&) = delete;
  NoFileModes& operator=(const NoFileModes&) = delete;
};

// A file the file system keeps from any change, as one made immutable (chattr +i) is,
// for machines where that cannot be set: a rename of it or over it fails with EPERM, and
// its flags (FS_IOC_GETFLAGS) say it is immutable. Elsewhere nothing changes. One at a
// time.
class UnchangeableFile {
 public:
  explicit UnchangeableFile(const std::string& path);
  ~UnchangeableFile();
  UnchangeableFile(const UnchangeableFile&) = delete;
  UnchangeableFile& operator=(const UnchangeableFile&) = delete;
};

// A full disk under `folder`: write(2) to a file there takes the first `room` bytes in
// all, then writes what is left of the room and fails with ENOSPC, as a disk that fills
// does; every other write goes on as usual. Only write(2) itself (not sendfile or
// copy_file_range). One at a time.
class FullDisk {
 public:
  FullDisk(const std::string& folder, long long room);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
};

}  // namespace qarn::test
