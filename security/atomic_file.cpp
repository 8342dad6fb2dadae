/*
 * Builds the new content completely under a temporary name beside the target and gives it the
 * target's name as the last step. The order carries the guarantee: write, sync and a checked close
 * come before the naming, and the directory is synced after it. Any error up to then removes the
 * temporary file and throws, while Fd closes the descriptor on every way out.
 */
#include "security/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "kit/errors.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/path.h"

namespace qarn_sec {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  // A copy would close the same descriptor number twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  // Closing can report a delayed write error, so it is checked on the success path.
  int Close() {
    const int result = ::close(m_fd);
    // Reset even when closing failed, so the destructor does not close a number that may already
    // belong to another file.
    m_fd = -1;
    return result;
  }

 private:
  int m_fd;
};

void SyncDirectory(const std::string& directory) {
  Fd dir(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    ::fsync(dir.get());  // best effort: the rename itself already happened
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data, unsigned mode,
                         Existing existing) {
  // Shared by all threads of the process, so two writers of one target try different names.
  static std::atomic<unsigned> counter{0};
  const std::string directory = kit::path::dirname(path);
  const std::string name = kit::path::basename(path);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = kit::TemporaryFileName(kit::path::Join(directory, name), counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    // O_EXCL refuses a name that is taken, and only that leads to another attempt.
    if (fd < 0 && errno != EEXIST) {
      throw kit::IoError(kit::format("Cannot write %s: %s.", path.c_str(), ErrorText(errno).c_str()));
    }
  }
  if (fd < 0) {
    throw kit::IoError(kit::format("Cannot write %s: no free temporary name.", path.c_str()));
  }

  Fd file(fd);
  // Takes the error as an argument because unlink may change errno.
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    throw kit::IoError(kit::format("Cannot write %s: %s.", path.c_str(), ErrorText(error).c_str()));
  };
  // The umask may have narrowed the mode; a private file must stay exactly private.
  if ((mode & 077) == 0 && ::fchmod(file.get(), static_cast<mode_t>(mode)) != 0) {
    fail(errno);
  }
  std::size_t written = 0;
  // A write may take only part of the data, so it goes on from what was written. Empty data gives
  // an empty file.
  while (written < data.size()) {
    const ssize_t n = ::write(file.get(), data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) {
    fail(errno);
  }
  if (file.Close() != 0) {
    fail(errno);
  }

  if (existing == Existing::Replace) {
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      fail(errno);
    }
  } else {
    // Never over an existing file, also one made in the same moment.
    const int error = kit::TakeNameExclusively(temp, path);
    // The error comes back as the return value here, not through errno.
    if (error != 0) {
      ::unlink(temp.c_str());
      if (error == EEXIST) {
        throw kit::IoError(kit::format("%s already exists; it is not replaced.", path.c_str()));
      }
      throw kit::IoError(kit::format("Cannot write %s: %s.", path.c_str(), ErrorText(error).c_str()));
    }
    ::unlink(temp.c_str());
  }
  SyncDirectory(directory);
}

}  // namespace qarn_sec
