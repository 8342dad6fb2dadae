// A slow disk for whole-program tests. Loaded with LD_PRELOAD, it makes every fsync of a
// change log's temporary file (".<name>.logdata.<pid>.<n>.tmp") wait
// QARN_TEST_SLOW_FSYNC_MS milliseconds (default 2000) before it flushes, so that saves
// started moments apart in two programs are certain to overlap. Other files flush at once.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool IsChangeLogTemporary(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0)
    return false;
  target[length] = '\0';
  const size_t size = static_cast<size_t>(length);
  return std::strstr(target, ".logdata.") != nullptr && size > 4 && std::strcmp(target + size - 4, ".tmp") == 0;
}

}  // namespace

extern "C" int fsync(int fd) {
  if (IsChangeLogTemporary(fd)) {
    const char* text = std::getenv("QARN_TEST_SLOW_FSYNC_MS");
    const long ms = text != nullptr ? std::strtol(text, nullptr, 10) : 2000;
    timespec delay{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&delay, &delay) != 0) {
    }
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
