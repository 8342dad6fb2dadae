#include "kit/files.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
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

int CopyBytes(int in, int out) {
  int error = 0;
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
  // What passed through may be a key or a deciphered log.
  explicit_bzero(buffer, sizeof buffer);
  return error;
}

namespace {

std::atomic<int> simulatedNamingError{0};

// The file system has no such call: the next way of taking a name is tried.
bool Unsupported(int error) { return error == EINVAL || error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

// Who this process is among all the writers that may share a folder: the id the kernel
// draws at random at each boot (no other machine, and no other boot of this one, has it)
// and its pid namespace (a pid names one process only within it). Only a copy marked
// with the same identity can be known to have lost its writer; empty when either cannot
// be read, and then copies carry no mark.
const std::string& WriterIdentity() {
  static const std::string identity = [] {
    std::string boot;
    try {
      for (const char c : ReadWholeFile("/proc/sys/kernel/random/boot_id", 64)) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
          boot += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    } catch (const IoError&) {
      return std::string();
    }
    char link[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    const std::string_view space(link, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (boot.size() != 32 || !space.starts_with("pid:[") || !space.ends_with("]") || space.size() < 7)
      return std::string();
    return boot + "-" + std::string(space.substr(5, space.size() - 6));
  }();
  return identity;
}

// While the last way below copies a file into its new name, the file is kept under a
// name that says so: ".<name>.<writer identity>.<pid>.<n>.copying". No other file is
// named so, and it never ends in ".tmp", which cleaners of leftovers remove: it can be
// the only whole copy.
constexpr std::string_view kCopyingSuffix = ".copying";

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<32 lowercase hex digits>-<digits>", as WriterIdentity makes it.
bool IsWriterIdentity(std::string_view text) {
  return text.size() > 33 && text[32] == '-' && AllDigits(text.substr(33)) &&
         std::all_of(text.begin(), text.begin() + 32,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A temporary file of a whole-file write is named ".<name>.<writer identity>.<pid>.<n>.tmp"
// (TemporaryFileName), so that what a killed writer left can be known as such; earlier
// programs named it ".<name>.<pid>.<n>.tmp", which says nothing of the machine.
constexpr std::string_view kTemporarySuffix = ".tmp";

struct WriterMark {
  std::string name;  // the name the file was being written or copied to
  std::string writer;  // empty: a name without the writer's identity
  pid_t pid = 0;
};

// What a folder entry named ".<name>[.<writer identity>].<pid>.<n><suffix>" says; none for
// any other name. Without the identity only when `identityOptional`.
std::optional<WriterMark> ReadWriterMark(std::string_view entry, std::string_view suffix, bool identityOptional) {
  if (!entry.starts_with('.') || !entry.ends_with(suffix) || entry.size() <= suffix.size() + 1)
    return std::nullopt;
  std::string_view rest = entry.substr(1, entry.size() - 1 - suffix.size());
  std::string_view fields[2];  // from the end: n, pid; the name may hold dots
  for (std::string_view& field : fields) {
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos)
      return std::nullopt;
    field = rest.substr(dot + 1);
    rest = rest.substr(0, dot);
  }
  std::string_view writer;
  if (const std::size_t dot = rest.rfind('.'); dot != std::string_view::npos && IsWriterIdentity(rest.substr(dot + 1))) {
    writer = rest.substr(dot + 1);
    rest = rest.substr(0, dot);
  } else if (!identityOptional) {
    return std::nullopt;
  }
  if (rest.empty() || rest == "." || rest == ".." || !AllDigits(fields[0]) || !AllDigits(fields[1]))
    return std::nullopt;
  const long pid = std::strtol(std::string(fields[1]).c_str(), nullptr, 10);
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
    return std::nullopt;
  return WriterMark{std::string(rest), std::string(writer), static_cast<pid_t>(pid)};
}

std::optional<WriterMark> ReadCopyingMark(std::string_view entry) {
  return ReadWriterMark(entry, kCopyingSuffix, false);
}

// Only certain for a writer of this boot and pid namespace whose pid is free: a pid of
// another machine says nothing here (on a shared or network file system its writer may
// be copying right now), and a pid taken again by another process looks alive.
bool WriterCertainlyGone(const WriterMark& mark) {
  const std::string& me = WriterIdentity();
  if (me.empty() || mark.writer != me || mark.pid == ::getpid())
    return false;
  return ::kill(mark.pid, 0) != 0 && errno == ESRCH;
}

// The last resort: `to` made exclusively, then the bytes of `from` written into it and
// flushed. Not atomic (a crash can leave it short), but it never replaces a file. For the
// time of the copy `from` is named as copying to `to` (the name above), so that what a
// killed copy leaves can be told from any other leftover and put back.
int CopyIntoNewName(const std::string& from, const std::string& to) {
  static std::atomic<unsigned> counter{0};
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0)
    return errno;
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  // Named before `to` exists, so that no moment of the copy leaves `to` without it. A
  // file system that refuses the name (too long) copies without it.
  std::string source = from;
  if (!WriterIdentity().empty()) {
    const std::string marked =
        path::Join(path::dirname(to), kit::format(".%s.%s.%d.%u%s", path::basename(to).c_str(),
                                                  WriterIdentity().c_str(), static_cast<int>(::getpid()),
                                                  counter.fetch_add(1), std::string(kCopyingSuffix).c_str()));
    if (::rename(from.c_str(), marked.c_str()) == 0)
      source = marked;
  }
  // A failed copy gives the caller its file back under its own name.
  const auto giveBack = [&] {
    if (source != from)
      ::rename(source.c_str(), from.c_str());
  };
  const mode_t mode = info.st_mode & 07777;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    giveBack();
    return error;
  }
  int error = 0;
  // The umask may have narrowed the mode the file was made with; it keeps its own.
  if (::fchmod(out, mode) != 0)
    error = errno;
  if (error == 0)
    error = CopyBytes(in, out);
  if (error == 0 && ::fsync(out) != 0)
    error = errno;
  if (::close(out) != 0 && error == 0)
    error = errno;
  ::close(in);
  if (error != 0) {
    ::unlink(to.c_str());  // made by this call, so nobody else's
    giveBack();
    return error;
  }
  ::unlink(source.c_str());
  return 0;
}

// The three ways of TakeNameExclusively, without looking for killed copies.
int TakeFreeName(const std::string& from, const std::string& to) {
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
  return CopyIntoNewName(from, to);
}

// The whole file `marked` of a copy into `to` whose writer is gone goes back under `to`,
// as the save the writer was making: over what the copy had written of it (the start of
// the same bytes), or under the name when the copy had not made it yet. When `to` is
// already whole, only the marked file goes; when `to` holds anything else, both stay.
// Whether `to` got the whole file.
bool PutBack(const std::string& marked, const std::string& to) {
  struct stat taken {};
  if (::lstat(to.c_str(), &taken) != 0)
    return errno == ENOENT && TakeFreeName(marked, to) == 0;
  std::string whole;
  std::string part;
  try {
    whole = ReadWholeFile(marked, kMaxChangeLogSize);
    part = ReadWholeFile(to, kMaxChangeLogSize);
  } catch (const IoError&) {
    return false;
  }
  if (part == whole) {
    ::unlink(marked.c_str());  // the copy was done: only its source was left
    return false;
  }
  if (part.size() > whole.size() || whole.compare(0, part.size(), part) != 0)
    return false;
  // A plain rename: the short file is the start of these very bytes.
  return ::rename(marked.c_str(), to.c_str()) == 0;
}

// The copies of `folder` (into `only`, when given) whose writers are gone, put back.
std::vector<std::string> PutBackCopies(const std::string& folder, const std::string* only) {
  const std::string where = folder.empty() ? std::string(".") : folder;
  std::vector<std::string> entries;
  try {
    entries = listdir(where);
  } catch (const IoError&) {
    return {};
  }
  std::vector<std::string> restored;
  for (const std::string& entry : entries) {
    const std::optional<WriterMark> mark = ReadCopyingMark(entry);
    if (!mark || (only != nullptr && mark->name != *only) || !WriterCertainlyGone(*mark))
      continue;
    if (PutBack(path::Join(where, entry), path::Join(where, mark->name)))
      restored.push_back(mark->name);
  }
  return restored;
}

// Whether the temporary file `temporary` of a gone writer may go: it never finished, so
// nothing was told saved from it. Only a name that holds a strict start of its bytes keeps
// it: a copy into that name may have been filled from it (where the copying name could not
// be given), and then it is the only whole file.
bool TemporaryFileMayGo(const std::string& temporary, const std::string& to) {
  struct stat taken {};
  if (::lstat(to.c_str(), &taken) != 0 || !S_ISREG(taken.st_mode))
    return true;
  try {
    const std::string whole = ReadWholeFile(temporary, kMaxChangeLogSize);
    const std::string part = ReadWholeFile(to, kMaxChangeLogSize);
    return part.size() >= whole.size() || whole.compare(0, part.size(), part) != 0;
  } catch (const IoError&) {
    return false;
  }
}

// Removes a private folder of a gone writer and the files in it; false, leaving what is
// left, when anything in it is not a file or cannot be removed.
bool RemovePrivateFolder(const std::string& folder) {
  std::vector<std::string> entries;
  try {
    entries = listdir(folder);
  } catch (const IoError&) {
    return false;
  }
  // Looked at whole first: a folder holding anything else is left as it is.
  for (const std::string& entry : entries) {
    struct stat info {};
    if (::lstat(path::Join(folder, entry).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      return false;
  }
  for (const std::string& entry : entries) {
    if (::unlink(path::Join(folder, entry).c_str()) != 0)
      return false;
  }
  return ::rmdir(folder.c_str()) == 0;
}

}  // namespace

std::string TemporaryFileName(const std::string& path, unsigned n) {
  const std::string& writer = WriterIdentity();
  return path::Join(path::dirname(path),
                    kit::format(".%s%s%s.%d.%u%s", path::basename(path).c_str(), writer.empty() ? "" : ".",
                                writer.c_str(), static_cast<int>(::getpid()), n, std::string(kTemporarySuffix).c_str()));
}

std::string OwnWriterMark() {
  const std::string& writer = WriterIdentity();
  return kit::format("%s%s%d", writer.c_str(), writer.empty() ? "" : ".", static_cast<int>(::getpid()));
}

namespace {

// The identity (empty when the mark has none) and the pid of a mark; none for another text.
std::optional<std::pair<std::string_view, pid_t>> ReadMark(std::string_view text) {
  std::string_view identity;
  std::string_view number = text;
  if (const std::size_t dot = text.rfind('.'); dot != std::string_view::npos) {
    identity = text.substr(0, dot);
    number = text.substr(dot + 1);
    if (!IsWriterIdentity(identity))
      return std::nullopt;
  }
  if (!AllDigits(number))
    return std::nullopt;
  const long pid = std::strtol(std::string(number).c_str(), nullptr, 10);
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
    return std::nullopt;
  return std::pair(identity, static_cast<pid_t>(pid));
}

// Whether a process of this pid namespace has the pid and has not ended: a process
// killed but not yet reaped by its parent (state Z in /proc) has.
bool ProcessRuns(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH)
    return false;
  try {
    const std::string stat = ReadWholeFile(kit::format("/proc/%d/stat", static_cast<int>(pid)), 4096);
    // "<pid> (<command>) <state> ...": the command may hold anything but ends at the last ')'.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
  } catch (const IoError&) {
    return true;  // no /proc to ask: the pid is taken
  }
}

}  // namespace

bool IsWriterMark(std::string_view text) { return ReadMark(text).has_value(); }

bool OtherWriterMayRun(std::string_view mark) {
  const auto read = ReadMark(mark);
  if (!read || read->second == ::getpid())
    return false;
  const auto [identity, pid] = *read;
  if (!identity.empty()) {
    const std::string& me = WriterIdentity();
    // The boot id is the identity's first 32 characters.
    if (me.empty() || identity.substr(0, 32) != std::string_view(me).substr(0, 32))
      return me.empty();
    if (identity != me)
      return true;
  }
  return ProcessRuns(pid);
}

KilledWrites SettleKilledWrites(const std::string& folder) {
  KilledWrites found;
  found.putBack = PutBackCopies(folder, nullptr);
  const std::string where = folder.empty() ? std::string(".") : folder;
  std::vector<std::string> entries;
  try {
    entries = listdir(where);
  } catch (const IoError&) {
    return found;
  }
  for (const std::string& entry : entries) {
    const std::optional<WriterMark> mark = ReadWriterMark(entry, kTemporarySuffix, true);
    if (!mark)
      continue;
    const std::string path = path::Join(where, entry);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
      continue;
    if (S_ISDIR(info.st_mode)) {
      // A private folder a writer works in (named as its temporary files are): it holds
      // nothing but copies of that writer's own, so it goes with its files once the writer
      // is certainly gone. Anything in it other than a file keeps it.
      if (WriterCertainlyGone(*mark)) {
        if (RemovePrivateFolder(path)) {
          found.removed.push_back(entry);
          continue;
        }
        found.left.push_back(entry);
      }
      continue;
    }
    if (!S_ISREG(info.st_mode))
      continue;
    if (WriterCertainlyGone(*mark)) {
      if (TemporaryFileMayGo(path, path::Join(where, mark->name)) && ::unlink(path.c_str()) == 0) {
        found.removed.push_back(entry);
        continue;
      }
    } else if (!mark->writer.empty() && mark->writer == WriterIdentity()) {
      continue;  // a write of this machine that may still run
    }
    found.left.push_back(entry);
  }
  return found;
}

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
  const int error = TakeFreeName(from, to);
  if (error == EEXIST) {
    const std::string name = path::basename(to);
    PutBackCopies(path::dirname(to), &name);
  }
  return error;
}

std::vector<std::string> PutBackInterruptedCopies(const std::string& folder) { return PutBackCopies(folder, nullptr); }

std::size_t RoomFor(std::int64_t declared, std::size_t held) {
  if (declared <= 0) {
    return 0;
  }
  return std::min(static_cast<std::uint64_t>(declared), static_cast<std::uint64_t>(held));
}

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace kit
