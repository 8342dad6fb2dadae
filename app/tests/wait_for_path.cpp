// Waits, without polling, until a folder has an entry whose name matches a pattern, or
// until it has none: the kernel tells each change of the folder (inotify), and the wait
// looks again only then. For whole-program tests that wait for a file a program writes
// (a whole file is renamed into place, so an entry that appears is whole) or removes.
//
//   wait_for_path SECONDS FOLDER PATTERN appears|gone [PID]
//
// PATTERN is a shell pattern of the entry's name (fnmatch). Prints the matching names,
// one a line, once they appear. Exit code 0 when it holds, 1 when SECONDS passed first,
// 2 when the process PID ended first (the wait then looks once more), 3 for a wrong use
// or a folder that cannot be watched.
#include <fnmatch.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Matching(const std::string& folder, const char* pattern) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (::fnmatch(pattern, name.c_str(), FNM_PERIOD) == 0) {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6 || (std::strcmp(argv[4], "appears") != 0 && std::strcmp(argv[4], "gone") != 0)) {
    std::fprintf(stderr, "usage: wait_for_path SECONDS FOLDER PATTERN appears|gone [PID]\n");
    return 3;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
  const std::string folder = argv[2];
  const char* pattern = argv[3];
  const bool appears = std::strcmp(argv[4], "appears") == 0;
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(),
                                       IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    std::fprintf(stderr, "wait_for_path: cannot watch %s: %s\n", folder.c_str(), std::strerror(errno));
    return 3;
  }
  // The process's end as an event too: its pid's descriptor becomes readable.
  int process = -1;
  if (argc == 6) {
    process = static_cast<int>(::syscall(SYS_pidfd_open, std::atoi(argv[5]), 0));
  }
  // Watched first, then looked at: nothing can change unseen in between.
  for (bool ended = false;;) {
    const std::vector<std::string> names = Matching(folder, pattern);
    if (appears == !names.empty()) {
      for (const std::string& name : names) {
        std::printf("%s\n", name.c_str());
      }
      return 0;
    }
    if (ended) {
      return 2;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return 1;
    }
    pollfd fds[2] = {{watch, POLLIN, 0}, {process, POLLIN, 0}};
    const int ready = ::poll(fds, process >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
    if (ready > 0 && process >= 0 && (fds[1].revents & POLLIN) != 0) {
      ended = true;
    }
  }
}
