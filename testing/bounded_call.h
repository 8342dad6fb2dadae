#pragma once
// Calls that may run away on damaged input (an endless file, a huge sparse one):
// the call runs on a thread of its own, watched for time and memory. One that has
// not returned within the deadline, or whose process grows past the memory bound,
// fails the test program at once: no thread can be stopped while it reads on, and
// a runaway read must not take the machine's memory.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "testing/eventually.h"

namespace qarn::test {

inline constexpr long long kRunawayBytes = 1LL << 30;

// Resident memory of this process in bytes (0 when unknown).
inline long long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  long long resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<long long>(::sysconf(_SC_PAGESIZE));
}

// Returns what `call` returns, or rethrows what it throws.
template <typename Call>
auto BoundedCall(const char* what, Call call, std::chrono::steady_clock::duration limit = kDeadline)
    -> decltype(call()) {
  using Result = decltype(call());
  const long long before = ResidentBytes();
  std::packaged_task<Result()> task(std::move(call));
  std::future<Result> done = task.get_future();
  std::thread worker(std::move(task));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    const bool grown = ResidentBytes() - before > kRunawayBytes;
    if (late || grown) {
      std::fprintf(stderr, "FAILED: %s %s; the test program ends here.\n", what,
                   late ? "did not finish before the deadline" : "took more than 1 GiB of memory");
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
  worker.join();
  return done.get();
}

// Damaged files to feed such calls: a name linked to an endless device, and a sparse
// file of `bytes` (no disk space used).
inline void LinkToEndless(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
}

inline void MakeSparse(const std::string& path, long long bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, bytes) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    throw std::runtime_error("cannot make the sparse file " + path);
  }
  ::close(fd);
}

inline constexpr long long kThreeGiB = 3LL << 30;

}  // namespace qarn::test
