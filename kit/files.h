#pragma once
// Directory listing, whole-file reads with a size limit, taking a file name without
// replacing another file, and sleeping.

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The most each kind of file read whole may hold; a larger file is damaged or not
// what it claims to be, and is refused before it is read (docs/internals.md).
inline constexpr std::uint64_t kMaxSecretFileSize = 64 * 1024;              // show key, credentials
inline constexpr std::uint64_t kMaxSettingsFileSize = 1024 * 1024;          // current-show record, settings
inline constexpr std::uint64_t kMaxEffectManifestSize = 16 * 1024 * 1024;   // effect manifest
inline constexpr std::uint64_t kMaxEffectFileSize = 64 * 1024 * 1024;       // one effect file
inline constexpr std::uint64_t kMaxShowDataSize = 64 * 1024 * 1024;         // show data
inline constexpr std::uint64_t kMaxChangeLogSize = 256 * 1024 * 1024;       // one change log
inline constexpr std::uint64_t kMaxPictureFileSize = 32 * 1024 * 1024;      // album art

// The whole file; throws kit::IoError naming the path when it cannot be read.
// Anything but a regular file (a device such as /dev/zero, a FIFO), and a file
// larger than `limit` bytes, is refused the same way; the check is made on the
// opened file, so a file swapped in after a look at the name cannot slip through,
// and a file that grows while it is read stops at the limit. When `cancel` is given
// and becomes true, reading stops with kit::IoError.
std::string ReadWholeFile(const std::string& path, std::uint64_t limit, const std::atomic<bool>* cancel = nullptr);
// A file opened for reading without waiting (a pipe in its place cannot hold the open)
// and looked at as opened, so that a file swapped in after a look at its name cannot
// slip through. Reads from it do not wait either, as a regular file never makes them.
// Owns the descriptor. Readers with texts of their own tell the refusal in their words;
// the others throw kit's (ThrowIfRefused).
class OpenedFile {
 public:
  enum class Refusal { None, CannotOpen, CannotStat, Folder, NotRegular, TooLarge };

  // Never throws for the file: what is wrong is in refusal(), and then no descriptor is
  // held. A regular file larger than `limit` bytes is refused.
  OpenedFile(const std::string& path, std::uint64_t limit);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  Refusal refusal() const { return m_refusal; }
  // The errno value of a refusal to open or to look at the file.
  int error() const { return m_error; }
  // What the opened file is (size, owner, mode).
  const struct stat& info() const { return m_info; }
  int fd() const { return m_fd; }
  // The descriptor, which the caller then closes.
  int release();
  // kit::IoError naming the path for a refusal, as ReadWholeFile says it.
  void ThrowIfRefused() const;

 private:
  std::string m_path;
  std::uint64_t m_limit;
  int m_fd = -1;
  Refusal m_refusal = Refusal::None;
  int m_error = 0;
  struct stat m_info {};
};

// The descriptor of an OpenedFile that was not refused, or kit::IoError naming the path.
// The caller closes the descriptor.
int OpenRegularFile(const std::string& path, std::uint64_t limit);
// The same for a file the caller has opened (and closes); `path` names it in errors.
std::string ReadOpenFile(int fd, const std::string& path, std::uint64_t limit,
                         const std::atomic<bool>* cancel = nullptr);

// Gives the finished file at `from` (in the same folder) the name `to` unless something
// has that name, in one step, so two writers can never both get it: a rename that
// refuses to replace, else a hard link, else (a file system with neither) `to` is
// created exclusively and the bytes are copied into it and flushed to disk. Returns 0
// (`from` may still exist: the caller removes it), EEXIST when the name is taken, or
// the errno value of the failure (nothing is left under `to`). The last way is not one
// step: for the time of the copy `from` is named
// ".<name>.<boot id>-<pid namespace>.<pid>.<n>.copying", so a process killed midway
// leaves that whole file beside `to` short (or not yet made). A call that finds the
// name taken puts back such copies into it (PutBackInterruptedCopies).
int TakeNameExclusively(const std::string& from, const std::string& to);
// Finishes, in `folder`, the copies of TakeNameExclusively's last way whose writers are
// certainly gone (a process of this boot and pid namespace that no longer runs; a
// writer on another machine, where a shared or network folder is written from several,
// is never taken for gone): the whole file goes back under the name it was being copied
// to, replacing what the copy had written there (the start of the same bytes), or takes
// the name when the copy had not made it yet; when the name already holds it whole,
// only the leftover goes. A name holding anything else keeps it, and the leftover stays:
// nothing that could be the only whole copy is removed. Returns the names given their
// whole file; never throws (a folder that cannot be read or changed is left as it is).
std::vector<std::string> PutBackInterruptedCopies(const std::string& folder);
// The temporary file of a whole-file write of `path` (the `n`-th of this process), in the
// same folder: ".<name>.<boot id>-<pid namespace>.<pid>.<n>.tmp", so that a start can
// know when its writer is gone; ".<name>.<pid>.<n>.tmp" where that identity cannot be read.
std::string TemporaryFileName(const std::string& path, unsigned n);
// The mark that names this process among the writers that may share a folder, as
// TemporaryFileName puts it in its names: "<boot id>-<pid namespace>.<pid>", or "<pid>"
// where that identity cannot be read.
std::string OwnWriterMark();
// Whether the text has OwnWriterMark's form.
bool IsWriterMark(std::string_view text);
// Whether a mark of OwnWriterMark's form names another process that may still run and
// still work on what it marked: one of this boot whose pid is taken by a process that
// has not ended (of another pid namespace of this boot, whose pids say nothing here:
// always), or, for a mark without the identity, any process of that pid. A writer of an
// earlier boot has ended (so has one of another machine on a shared folder, which only
// a lock can tell). This process's own mark: false. A pid taken again by another process
// looks alive.
bool OtherWriterMayRun(std::string_view mark);
// What writers killed midway left in a folder, as SettleKilledWrites found it (entry names).
struct KilledWrites {
  // Names given back their whole file (PutBackInterruptedCopies).
  std::vector<std::string> putBack;
  // Temporary files of writers certainly gone, removed: a write that never finished was
  // never told saved.
  std::vector<std::string> removed;
  // Temporary files left as they are: named by earlier programs with a pid alone, or by a
  // writer of another boot, machine or pid namespace, none of which can be known to be
  // gone; or a gone writer's that may be the only whole copy of a name that holds a start
  // of its bytes.
  std::vector<std::string> left;
};
// What a start does for a folder it writes whole files into, before anything reads it:
// puts back the interrupted copies (PutBackInterruptedCopies), then removes the temporary
// files (TemporaryFileName) whose writers are certainly gone (as for copies) unless one
// may be the only whole file. A folder named as a temporary file is a writer's private
// folder: it goes with the files in it once its writer is certainly gone. A temporary file
// of a writer that may still run is passed over unsaid; nothing else that is not a regular
// file is touched. Never throws.
KilledWrites SettleKilledWrites(const std::string& folder);
// Copies what is left of `in` into `out`, retrying interrupted calls: 0 or the errno
// value of the read or write that failed (ENOSPC, EFBIG as the system says them).
int CopyBytes(int in, int out);
// A second name for a file, never replacing one: 0 or the errno value of the hard link.
int LinkName(const std::string& from, const std::string& to);
// Moves a file to a name that must be free: 0 or the errno value of the rename that
// refuses to replace.
int RenameNoReplace(const std::string& from, const std::string& to);
// For tests: the no-replace rename and the hard link fail with `error` (EINVAL, EPERM,
// ENOSYS, EOPNOTSUPP), as on file systems without them; 0 gives them back.
void SimulateNoRenameOrLinkForTesting(int error);

// Room to make for a list a file announces as `declared` items when it holds `held`:
// never more than it holds (nor less than nothing), so a wrong count in a file cannot
// size memory beyond what the file itself carries.
std::size_t RoomFor(std::int64_t declared, std::size_t held);

// The names of the entries of a directory (no path, no "." or ".."), sorted by
// byte order so the result does not depend on the file system. Throws kit::IoError
// when the directory cannot be read.
std::vector<std::string> listdir(const std::string& directory);

// Blocks the calling thread for the given number of milliseconds.
void Sleep(unsigned milliseconds);

}  // namespace kit
