#pragma once
// Another copy of the program holding a settings file's lock: a process of its own that
// takes the lock (flock, as the program does) and keeps it until Release, or until the
// holder goes. Made in a test, so that the lock is held by another process, never by a
// thread of the test's own.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace qarn::test {

class LockHolder {
 public:
  // Returns once the lock at `lockPath` is held; std::runtime_error when it cannot be.
  explicit LockHolder(const std::string& lockPath) {
    int release[2];
    int held[2];
    if (::pipe(release) != 0)
      throw std::runtime_error("no pipe for the lock holder");
    if (::pipe(held) != 0) {
      ::close(release[0]);
      ::close(release[1]);
      throw std::runtime_error("no pipe for the lock holder");
    }
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(release[1]);
      const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
      char byte = 0;
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(held[1], "h", 1) != 1)
        ::_exit(1);
      // Until a byte comes, or the test's end of the pipe is closed.
      [[maybe_unused]] const ssize_t ignored = ::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(release[0]);
    ::close(held[1]);
    m_release = release[1];
    char byte = 0;
    const bool holds = m_pid > 0 && ::read(held[0], &byte, 1) == 1;
    ::close(held[0]);
    if (!holds) {
      Release();
      throw std::runtime_error("the lock holder could not take " + lockPath);
    }
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Lets the lock go and waits until the holder has ended.
  void Release() {
    if (m_release >= 0) {
      ::close(m_release);
      m_release = -1;
    }
    if (m_pid > 0) {
      int status = 0;
      ::waitpid(m_pid, &status, 0);
      m_pid = -1;
    }
  }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
};

}  // namespace qarn::test
