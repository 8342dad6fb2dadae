#include "kit/files.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "kit/errors.h"
#include "kit/format.h"
#include "kit/path.h"

namespace kit {

std::vector<std::string> listdir(const std::string& directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) {
    throw IoError("Unable to list directory " + directory + ": " + error.message());
  }
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string TooLarge(const std::string& path, std::uint64_t limit) {
  return kit::format("Cannot read %s: larger than %llu bytes.", path.c_str(), static_cast<unsigned long long>(limit));
}

void CheckRegularFile(int fd, const std::string& path, std::uint64_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw IoError(kit::format("Cannot read %s: %s.", path.c_str(), std::strerror(errno)));
  }
  if (!S_ISREG(info.st_mode)) {
    throw IoError(kit::format("Cannot read %s: not a regular file.", path.c_str()));
  }
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) {
    throw IoError(TooLarge(path, limit));
  }
}

}  // namespace

OpenedFile::OpenedFile(const std::string& path, std::uint64_t limit) : m_path(path), m_limit(limit) {
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (m_fd < 0) {
    m_error = errno;
    m_refusal = Refusal::CannotOpen;
    return;
  }
  if (::fstat(m_fd, &m_info) != 0) {
    m_error = errno;
    m_refusal = Refusal::CannotStat;
  } else if (S_ISDIR(m_info.st_mode)) {
    m_refusal = Refusal::Folder;
  } else if (!S_ISREG(m_info.st_mode)) {
    m_refusal = Refusal::NotRegular;
  } else if (m_info.st_size < 0 || static_cast<std::uint64_t>(m_info.st_size) > limit) {
    m_refusal = Refusal::TooLarge;
  }
  if (m_refusal != Refusal::None) {
    ::close(m_fd);
    m_fd = -1;
  }
}

OpenedFile::~OpenedFile() {
  if (m_fd >= 0)
    ::close(m_fd);
}

int OpenedFile::release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

void OpenedFile::ThrowIfRefused() const {
  switch (m_refusal) {
    case Refusal::None:
      return;
    case Refusal::CannotOpen:
      throw IoError(kit::format("Cannot open %s: %s.", m_path.c_str(), std::strerror(m_error)));
    case Refusal::CannotStat:
      throw IoError(kit::format("Cannot read %s: %s.", m_path.c_str(), std::strerror(m_error)));
    case Refusal::Folder:
    case Refusal::NotRegular:
      throw IoError(kit::format("Cannot read %s: not a regular file.", m_path.c_str()));
    case Refusal::TooLarge:
      throw IoError(TooLarge(m_path, m_limit));
  }
}

int OpenRegularFile(const std::string& path, std::uint64_t limit) {
  OpenedFile file(path, limit);
  file.ThrowIfRefused();
  return file.release();
}

std::string ReadWholeFile(const std::string& path, std::uint64_t limit, const std::atomic<bool>* cancel) {
  const int fd = OpenRegularFile(path, limit);
  try {
    std::string text = ReadOpenFile(fd, path, limit, cancel);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

std::string ReadOpenFile(int fd, const std::string& path, std::uint64_t limit, const std::atomic<bool>* cancel) {
  CheckRegularFile(fd, path, limit);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw IoError(kit::format("Cannot read %s: %s.", path.c_str(), std::strerror(errno)));
  }
  std::string text;
  // Sized up front: growing would leave copies of a secret in freed memory.
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16 * 1024];
  for (;;) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      explicit_bzero(buffer, sizeof buffer);
      throw IoError(kit::format("Reading %s was cancelled.", path.c_str()));
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      explicit_bzero(buffer, sizeof buffer);
      throw IoError(kit::format("Cannot read %s: %s.", path.c_str(), std::strerror(error)));
    }
    if (n == 0) {
      break;
    }
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      explicit_bzero(buffer, sizeof buffer);
      throw IoError(TooLarge(path, limit));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  explicit_bzero(buffer, sizeof buffer);
  return text;
}

namespace {

std::atomic<int> simulatedNamingError{0};

// The file system has no such call: the next way of taking a name is tried.
bool Unsupported(int error) { return error == EINVAL || error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

// The last resort: `to` made exclusively, then the bytes of `from` written into it and
// flushed. Not atomic (a crash can leave it short), but it never replaces a file.
int CopyIntoNewName(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0)
    return errno;
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  const mode_t mode = info.st_mode & 07777;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  // The umask may have narrowed the mode the file was made with; it keeps its own.
  if (::fchmod(out, mode) != 0)
    error = errno;
  char buffer[64 * 1024];
  while (error == 0) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno != EINTR)
        error = errno;
      continue;
    }
    if (n == 0)
      break;
    for (ssize_t written = 0; written < n && error == 0;) {
      const ssize_t w = ::write(out, buffer + written, static_cast<std::size_t>(n - written));
      if (w < 0) {
        if (errno != EINTR)
          error = errno;
        continue;
      }
      written += w;
    }
  }
  explicit_bzero(buffer, sizeof buffer);
  if (error == 0 && ::fsync(out) != 0)
    error = errno;
  if (::close(out) != 0 && error == 0)
    error = errno;
  ::close(in);
  if (error != 0) {
    ::unlink(to.c_str());  // made by this call, so nobody else's
    return error;
  }
  ::unlink(from.c_str());
  return 0;
}

// A file at `to` that a copy above was filling when its process died is shorter than,
// and the start of, the whole temporary file ".<name>.<pid>.<n>.tmp" that process left
// beside it. The whole file is kept as "<to>.interrupted" (nothing is lost), the short
// one goes and the name is free again: true. False when `to` is no such file.
bool SetAsideUnfinishedCopy(const std::string& to) {
  const std::string folder = path::dirname(to);
  const std::string name = path::basename(to);
  const std::string prefix = "." + name + ".";
  std::vector<std::string> entries;
  try {
    entries = listdir(folder.empty() ? "." : folder);
  } catch (const IoError&) {
    return false;
  }
  for (const std::string& entry : entries) {
    if (!entry.starts_with(prefix) || !entry.ends_with(".tmp"))
      continue;
    const pid_t writer = static_cast<pid_t>(std::atol(entry.c_str() + prefix.size()));
    // Only a writer that is gone: one still running may be filling `to` right now.
    if (writer <= 0 || writer == ::getpid() || ::kill(writer, 0) == 0 || errno != ESRCH)
      continue;
    const std::string temporary = path::Join(folder, entry);
    try {
      const std::string whole = ReadWholeFile(temporary, kMaxChangeLogSize);
      const std::string part = ReadWholeFile(to, kMaxChangeLogSize);
      if (part == whole) {
        ::unlink(temporary.c_str());  // the copy was whole: only its source was left
        continue;
      }
      if (part.size() > whole.size() || whole.compare(0, part.size(), part) != 0)
        continue;
    } catch (const IoError&) {
      continue;
    }
    const std::string kept = to + ".interrupted";
    struct stat taken {};
    if (::lstat(kept.c_str(), &taken) == 0 || ::rename(temporary.c_str(), kept.c_str()) != 0)
      return false;
    ::unlink(to.c_str());
    return true;
  }
  return false;
}

}  // namespace

void SimulateNoRenameOrLinkForTesting(int error) { simulatedNamingError.store(error); }

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (const int simulated = simulatedNamingError.load())
    return simulated;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int LinkName(const std::string& from, const std::string& to) {
  if (const int simulated = simulatedNamingError.load())
    return simulated;
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int TakeNameExclusively(const std::string& from, const std::string& to) {
  int error = RenameNoReplace(from, to);
  if (!Unsupported(error))
    return error;
  error = LinkName(from, to);
  if (error == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (!Unsupported(error))
    return error;
  error = CopyIntoNewName(from, to);
  if (error == EEXIST && SetAsideUnfinishedCopy(to))
    error = CopyIntoNewName(from, to);
  return error;
}

std::size_t RoomFor(std::int64_t declared, std::size_t held) {
  if (declared <= 0) {
    return 0;
  }
  return std::min(static_cast<std::uint64_t>(declared), static_cast<std::uint64_t>(held));
}

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace kit
