// A disk on which saves meet, for whole-program tests. Loaded with LD_PRELOAD into every
// program of a test, it holds each fsync of a change log's temporary file
// (".<name>.logdata.<writer>.<pid>.<n>.tmp") until as many programs have reached such a flush, so
// that their saves overlap for certain however busy the machine is. Other files flush
// at once, and so does everything when QARN_TEST_FSYNC_MEETING is not set.
//
//   QARN_TEST_FSYNC_MEETING  a folder: a program's flush announces itself there as
//                            "<pid>.flush" (holding the temporary file's path)
//   QARN_TEST_FSYNC_PARTIES  how many programs' announcements a flush waits for (2)
//   QARN_TEST_FSYNC_WAIT_S   how long it waits at the most (240); then it goes on
//
// After waiting, a flush leaves "<pid>.met" when every party had announced itself, or
// "<pid>.alone" (saying how many had) when the time ran out, for the test to read.

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The path of the change log's temporary file open on `fd`, or false for any other file.
bool IsChangeLogTemporary(int fd, char (&target)[4096]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0)
    return false;
  target[length] = '\0';
  const size_t size = static_cast<size_t>(length);
  return std::strstr(target, ".logdata.") != nullptr && size > 4 && std::strcmp(target + size - 4, ".tmp") == 0;
}

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0')
    return fallback;
  const long value = std::strtol(text, nullptr, 10);
  return value > 0 ? value : fallback;
}

// Writes `text` to `path` whole: through a part file and a rename, so a reader never sees
// a name without its content.
void WriteWhole(const char* folder, const char* path, const char* text) {
  char part[4096];
  std::snprintf(part, sizeof part, "%s/.%d.part", folder, static_cast<int>(getpid()));
  const int fd = open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  const size_t length = std::strlen(text);
  const bool whole = write(fd, text, length) == static_cast<ssize_t>(length);
  close(fd);
  if (!whole || rename(part, path) != 0)
    unlink(part);
}

long Announced(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == nullptr)
    return 0;
  long count = 0;
  while (const dirent* entry = readdir(dir)) {
    const size_t size = std::strlen(entry->d_name);
    if (size > 6 && std::strcmp(entry->d_name + size - 6, ".flush") == 0)
      ++count;
  }
  closedir(dir);
  return count;
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Meet(const char* folder, const char* temporary) {
  const long parties = EnvNumber("QARN_TEST_FSYNC_PARTIES", 2);
  const double end = Now() + static_cast<double>(EnvNumber("QARN_TEST_FSYNC_WAIT_S", 240));
  const int pid = static_cast<int>(getpid());
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%d.flush", folder, pid);
  char line[4200];
  std::snprintf(line, sizeof line, "%s\n", temporary);
  WriteWhole(folder, path, line);
  long seen = Announced(folder);
  while (seen < parties && Now() < end) {
    timespec pause{0, 20 * 1000000};
    nanosleep(&pause, nullptr);
    seen = Announced(folder);
  }
  std::snprintf(path, sizeof path, "%s/%d.%s", folder, pid, seen >= parties ? "met" : "alone");
  std::snprintf(line, sizeof line, "%ld of %ld saves had reached their flush\n", seen, parties);
  WriteWhole(folder, path, line);
}

}  // namespace

extern "C" int fsync(int fd) {
  const char* folder = std::getenv("QARN_TEST_FSYNC_MEETING");
  char temporary[4096];
  if (folder != nullptr && *folder != '\0' && IsChangeLogTemporary(fd, temporary))
    Meet(folder, temporary);
  return static_cast<int>(syscall(SYS_fsync, fd));
}
