#pragma once
// Records what the process flushes to disk, for tests of crash-safe writes. Linking
// `qarn_test_fsync` replaces the C library's fsync in the test program with one that
// notes the file or folder (and, for a folder, the names in it at that moment) and
// then flushes as usual.

#include <string>
#include <vector>

namespace qarn::test {

struct FsyncRecord {
  std::string path;  // what the descriptor names
  bool folder = false;
  std::vector<std::string> entries;  // a folder's names when it was flushed, sorted
};

// Records while it exists; one at a time.
class FsyncRecorder {
 public:
  FsyncRecorder();
  ~FsyncRecorder();
  FsyncRecorder(const FsyncRecorder&) = delete;
  FsyncRecorder& operator=(const FsyncRecorder&) = delete;

  std::vector<FsyncRecord> Records() const;
};

}  // namespace qarn::test
