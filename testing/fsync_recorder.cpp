/*
 * Each fsync call in the program passes through Record, which appends to one process-wide list
 * while a recorder exists, and then goes to the kernel. One mutex guards the list, the flag and
 * the callback, so calls from several threads are noted one after another.
 */
#include "testing/fsync_recorder.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace qarn::test {
namespace {

std::mutex recordsMutex;
bool recording = false;
std::vector<FsyncRecord> records;
std::function<void(const std::string&)> onFlush;

void Record(int fd) {
  std::scoped_lock lock(recordsMutex);
  if (!recording)
    return;
  FsyncRecord record;
  std::error_code error;
  // A descriptor that cannot be resolved leaves an empty path rather than throwing.
  record.path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
  struct stat status {};
  record.folder = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
  if (record.folder) {
    for (const auto& entry : std::filesystem::directory_iterator(record.path, error))
      record.entries.push_back(entry.path().filename().string());
    std::sort(record.entries.begin(), record.entries.end());
  }
  // Runs after the names are listed, so what the callback changes is missing from this record. The
  // mutex is held: a callback that calls fsync or Records on this thread would deadlock.
  if (onFlush)
    onFlush(record.path);
  records.push_back(std::move(record));
}

}  // namespace

FsyncRecorder::FsyncRecorder(std::function<void(const std::string&)> beforeFlush) {
  std::scoped_lock lock(recordsMutex);
  // Throwing before anything is changed leaves the first recorder's records and callback intact.
  if (recording)
    throw std::logic_error("an fsync recorder is already recording");
  recording = true;
  records.clear();
  onFlush = std::move(beforeFlush);
}

FsyncRecorder::~FsyncRecorder() {
  std::scoped_lock lock(recordsMutex);
  recording = false;
  onFlush = nullptr;
}

std::vector<FsyncRecord> FsyncRecorder::Records() const {
  std::scoped_lock lock(recordsMutex);
  return records;
}

}  // namespace qarn::test

// Takes the place of the C library's function within the test program.
extern "C" int fsync(int fd) {
  qarn::test::Record(fd);
  // The raw system call, since calling fsync here would recurse.
  return static_cast<int>(syscall(SYS_fsync, fd));
}
