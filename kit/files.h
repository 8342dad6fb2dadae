#pragma once
// Directory listing, whole-file reads with a size limit, and sleeping.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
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
// Opens the file for reading without waiting (a pipe in its place cannot hold the open)
// and checks what was opened, as ReadWholeFile does: anything but a regular file, or one
// larger than `limit` bytes, throws kit::IoError naming the path. The caller closes the
// descriptor; reads from it do not wait either, as a regular file never makes them.
int OpenRegularFile(const std::string& path, std::uint64_t limit);
// The same for a file the caller has opened (and closes); `path` names it in errors.
std::string ReadOpenFile(int fd, const std::string& path, std::uint64_t limit,
                         const std::atomic<bool>* cancel = nullptr);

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
