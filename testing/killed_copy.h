#pragma once
// A writer killed midway: while it writes any file, or while it copies a file into a
// name, as on file systems without hard links or a rename that refuses to replace (FAT,
// network folders): there the name is made exclusively and filled
// (kit::TakeNameExclusively). Deterministic on any machine: the child may write only
// `kept` bytes to any file, so the kernel kills it (SIGXFSZ) at the first byte past them.

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>

#include "kit/files.h"

namespace qarn::test {

// Forks a writer that runs `write` and dies once it has written `kept` bytes to a file.
// The writer's pid, gone and reaped, or -1 when it was not killed so (then nothing is
// known of the folder).
template <typename Write>
pid_t KillWriterMidway(Write write, std::size_t kept) {
  const pid_t writer = ::fork();
  if (writer == 0) {
    const rlimit noCore{0, 0};
    const rlimit size{kept, kept};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &size) != 0)
      ::_exit(2);
    write();
    ::_exit(0);
  }
  if (writer < 0)
    return -1;
  int status = 0;
  if (::waitpid(writer, &status, 0) != writer || !WIFSIGNALED(status) || WTERMSIG(status) != SIGXFSZ)
    return -1;
  return writer;
}

// Forks a writer that runs `write` and is stopped once it has written `kept` bytes to a
// file, at its next byte, and then killed with SIGKILL, as a user or the system kills a
// program, with nothing of its own run after. The writer's pid, gone and reaped, or -1
// when it was not killed so (it finished, or never reached the byte within a minute).
template <typename Write>
pid_t SigkillWriterMidway(Write write, std::size_t kept) {
  int ready[2];
  if (::pipe(ready) != 0)
    return -1;
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(ready[0]);
    static int readyFd = -1;
    readyFd = ready[1];
    // The byte past `kept` raises SIGXFSZ: the writer says so and waits for its end.
    struct sigaction stop {};
    stop.sa_handler = [](int) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t said = ::write(readyFd, &byte, 1);
      for (;;)
        ::pause();
    };
    const rlimit noCore{0, 0};
    const rlimit size{kept, kept};
    if (::sigaction(SIGXFSZ, &stop, nullptr) != 0 || ::setrlimit(RLIMIT_CORE, &noCore) != 0 ||
        ::setrlimit(RLIMIT_FSIZE, &size) != 0)
      ::_exit(2);
    write();
    ::_exit(0);
  }
  ::close(ready[1]);
  if (writer < 0) {
    ::close(ready[0]);
    return -1;
  }
  pollfd waiting{ready[0], POLLIN, 0};
  char byte = 0;
  const bool midway = ::poll(&waiting, 1, 60000) == 1 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ::kill(writer, SIGKILL);
  int status = 0;
  if (::waitpid(writer, &status, 0) != writer || !midway || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
    return -1;
  return writer;
}

// Forks a writer that gives `from` the name `to` the last way and dies once `kept` bytes
// of `to` are written, as KillWriterMidway.
inline pid_t KillCopyMidway(const std::string& from, const std::string& to, std::size_t kept) {
  return KillWriterMidway(
      [&] {
        kit::SimulateNoRenameOrLinkForTesting(EINVAL);
        kit::TakeNameExclusively(from, to);
      },
      kept);
}

}  // namespace qarn::test
