#pragma once
// Records what the process flushes to disk, for tests of crash-safe writes. Linking
// `qarn_test_fsync` replaces the C library's fsync in the test program with one that
// notes the file or folder (and, for a folder, the names in it at that moment) and
// then flushes as usual.

#include <functional>
#include <string>
#include <vector>

namespace qarn::test {

struct FsyncRecord {
  std::string path;  // what the descriptor names
  bool folder = false;
  std::vector<std::string> entries;  // a folder's names when it was flushed, sorted
};

// Records while it exists; one at a time. `beforeFlush`, when given, is called with the
// path of each file or folder about to be flushed: a test's way to act at that moment,
// as another program would.
class FsyncRecorder {
 public:
  explicit FsyncRecorder(std::function<void(const std::string&)> beforeFlush = {});
  ~FsyncRecorder();
  FsyncRecorder(const FsyncRecorder&) = delete;
  FsyncRecorder& operator=(const FsyncRecorder&) = delete;

  std::vector<FsyncRecord> Records() const;
};

}  // namespace qarn::test
