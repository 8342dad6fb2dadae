#include "kit/files.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "kit/errors.h"
#include "kit/format.h"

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

int OpenRegularFile(const std::string& path, std::uint64_t limit) {
  // Non-blocking, so a FIFO put there cannot hold the open; the check refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    throw IoError(kit::format("Cannot open %s: %s.", path.c_str(), std::strerror(errno)));
  }
  try {
    CheckRegularFile(fd, path, limit);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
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

std::size_t RoomFor(std::int64_t declared, std::size_t held) {
  if (declared <= 0) {
    return 0;
  }
  return std::min(static_cast<std::uint64_t>(declared), static_cast<std::uint64_t>(held));
}

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace kit
