#include "security/two_fish_cipher_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <streambuf>
#include <vector>

#include "kit/files.h"
#include "kit/format.h"
#include "security/security_error.h"
#include "security/two_fish_cipher.h"

namespace qarn_sec {
namespace {

// Key bytes that are wiped however the stream goes away, a failed constructor included.
struct SecretBytes {
  std::vector<std::uint8_t> bytes;
  explicit SecretBytes(std::span<const std::uint8_t> from) : bytes(from.begin(), from.end()) {}
  ~SecretBytes() { Wipe(bytes.data(), bytes.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
};

}  // namespace

// Reads the file in chunks with pread and deciphers each chunk as it arrives; the
// position of the next enciphered byte the cipher expects is kept, so sequential
// reads never restart the cipher and seeks restart it once.
class TwoFishCipherStream::Buffer : public std::streambuf {
 public:
  Buffer(const std::string& path, std::span<const std::uint8_t> key, std::span<const std::uint8_t> initialValue)
      : m_path(path), m_key(key) {
    // A plain file needs no key; an enciphered one without a key is refused on opening.
    if (!key.empty())
      CheckKeySize(key);
    if (!initialValue.empty() && initialValue.size() != kInitialValueSize) {
      throw SecurityError(
          kit::format("The initial value must be %zu bytes long, not %zu.", kInitialValueSize, initialValue.size()));
    }
    // Without waiting: a pipe in the file's place cannot hold the open, and is refused.
    kit::OpenedFile file(path, std::numeric_limits<std::uint64_t>::max());
    using Refusal = kit::OpenedFile::Refusal;
    switch (file.refusal()) {
      case Refusal::None:
        break;
      case Refusal::CannotOpen:
        if (file.error() == ENOENT || file.error() == ENOTDIR) {
          m_error = kit::format("There is no file %s.", path.c_str());
          return;
        }
        throw SecurityError(kit::format("Cannot open %s: %s.", path.c_str(), std::strerror(file.error())));
      case Refusal::CannotStat:
        throw SecurityError(kit::format("Cannot read %s: %s.", path.c_str(), std::strerror(file.error())));
      case Refusal::Folder:
        m_error = kit::format("There is no file %s.", path.c_str());
        return;
      case Refusal::NotRegular:
      case Refusal::TooLarge:
        // A pipe or a device in the file's place is damage, told as such.
        throw SecurityError(kit::format("Cannot read %s: not a regular file.", path.c_str()));
    }
    const auto size = static_cast<std::uint64_t>(file.info().st_size);
    m_fd = file.release();
    try {
      Open_(size, initialValue);
    } catch (...) {
      Close_();
      throw;
    }
  }

  ~Buffer() override {
    Close_();
    Wipe(m_chunk.data(), m_chunk.size());
  }

  bool IsOpen() const { return m_fd >= 0; }
  std::uint64_t Size() const { return m_size; }
  const std::string& Error() const { return m_error; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    return Fill_(m_chunkStart + static_cast<std::uint64_t>(egptr() - eback()));
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
    if ((which & std::ios_base::in) == 0 || !IsOpen()) {
      return pos_type(off_type(-1));
    }
    const auto here = static_cast<off_type>(m_chunkStart + static_cast<std::uint64_t>(gptr() - eback()));
    off_type base = 0;
    if (direction == std::ios_base::cur) {
      if (offset == 0) {
        return pos_type(here);  // tellg: keep the chunk
      }
      base = here;
    } else if (direction == std::ios_base::end) {
      base = static_cast<off_type>(m_size);
    }
    return seekpos(pos_type(base + offset), which);
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    const auto target = static_cast<off_type>(position);
    if ((which & std::ios_base::in) == 0 || !IsOpen() || target < 0 || static_cast<std::uint64_t>(target) > m_size) {
      return pos_type(off_type(-1));
    }
    setg(nullptr, nullptr, nullptr);
    m_chunkStart = static_cast<std::uint64_t>(target);
    return position;
  }

 private:
  void Open_(std::uint64_t size, std::span<const std::uint8_t> initialValue) {
    m_size = size;
    if (initialValue.empty() && IsPlainTar_(size)) {
      // A score stored plain: the same layout as a "QARN1" one, a 16-byte header
      // (zeros) the readers skip, then the content as it stands.
      m_plain = true;
      m_headerSize = kInitialValueSize;
      m_size = size + kInitialValueSize;
      m_initialValue.assign(kInitialValueSize, 0);
      m_chunk.resize(64 * 1024);
      return;
    }
    if (m_key.bytes.empty())
      throw SecurityError(kit::format("The file %s is enciphered and no key was given.", m_path.c_str()));
    if (initialValue.empty()) {
      m_headerSize = kInitialValueSize;
      if (m_size < m_headerSize) {
        throw SecurityError(
            kit::format("The file %s is shorter than its %zu-byte header.", m_path.c_str(), kInitialValueSize));
      }
      m_initialValue.resize(kInitialValueSize);
      ReadAt_(m_initialValue.data(), m_initialValue.size(), 0);
    } else {
      m_initialValue.assign(initialValue.begin(), initialValue.end());
    }
    m_cipher.emplace(m_key.bytes, m_initialValue);
    m_chunk.resize(64 * 1024);
  }

  // A tar archive names its format at bytes 257 to 261 of its first header; a
  // "QARN1" file has random bytes there (a false match: one in 2^40).
  bool IsPlainTar_(std::uint64_t size) {
    static constexpr char magic[] = "ustar";
    static constexpr std::uint64_t at = 257;
    if (size < at + 5)
      return false;
    std::uint8_t bytes[5] = {};
    ReadAt_(bytes, sizeof bytes, at);
    return std::equal(bytes, bytes + 5, magic);
  }

  // Makes the chunk that holds stream position `position` current.
  int_type Fill_(std::uint64_t position) {
    setg(nullptr, nullptr, nullptr);
    m_chunkStart = position;
    if (!IsOpen() || position >= m_size) {
      return traits_type::eof();
    }
    try {
      if (position < m_headerSize) {
        const std::size_t count = static_cast<std::size_t>(m_headerSize - position);
        std::copy_n(m_initialValue.begin() + static_cast<std::ptrdiff_t>(position), count, m_chunk.begin());
        setg(Chars_(), Chars_(), Chars_() + count);
        return traits_type::to_int_type(*gptr());
      }
      const std::uint64_t wanted = position - m_headerSize;  // offset into the enciphered content
      if (m_plain) {
        m_cipherPosition = wanted;
      } else if (wanted != m_cipherPosition) {
        Restart_(wanted - wanted % kBlockSize);
      }
      const std::uint64_t contentSize = m_size - m_headerSize;
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(m_chunk.size(), contentSize - m_cipherPosition));
      const std::uint64_t chunkContentStart = m_cipherPosition;
      ReadAt_(m_chunk.data(), count, (m_plain ? 0 : m_headerSize) + chunkContentStart);
      if (!m_plain)
        m_cipher->Decrypt(m_chunk.data(), count);
      m_cipherPosition += count;
      const auto skip = static_cast<std::size_t>(wanted - chunkContentStart);
      m_chunkStart = m_headerSize + chunkContentStart;
      setg(Chars_(), Chars_() + skip, Chars_() + count);
      return traits_type::to_int_type(*gptr());
    } catch (const SecurityError& error) {
      m_error = error.what();
      throw;  // the stream turns it into badbit (or rethrows when asked to)
    }
  }

  // Restarts the cipher at a block boundary of the content: in CFB the initial value
  // of block n is enciphered block n - 1.
  void Restart_(std::uint64_t blockStart) {
    std::vector<std::uint8_t> iv = m_initialValue;
    if (blockStart > 0) {
      ReadAt_(iv.data(), iv.size(), m_headerSize + blockStart - kBlockSize);
    }
    m_cipher->Restart(iv);
    m_cipherPosition = blockStart;
  }

  void ReadAt_(std::uint8_t* data, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(m_fd, data + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        throw SecurityError(kit::format("Cannot read %s: %s.", m_path.c_str(), std::strerror(errno)));
      }
      if (n == 0) {
        throw SecurityError(kit::format("The file %s became shorter while it was read.", m_path.c_str()));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  char* Chars_() { return reinterpret_cast<char*>(m_chunk.data()); }

  void Close_() {
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }

  std::string m_path;
  SecretBytes m_key;
  std::vector<std::uint8_t> m_initialValue;
  std::optional<TwoFishCipher> m_cipher;
  std::vector<std::uint8_t> m_chunk;
  int m_fd = -1;
  std::uint64_t m_size = 0;
  std::uint64_t m_headerSize = 0;
  bool m_plain = false;                // the file holds the content unenciphered
  std::uint64_t m_chunkStart = 0;      // stream position of the chunk's first byte
  std::uint64_t m_cipherPosition = 0;  // content offset the cipher deciphers next
  std::string m_error;
};

TwoFishCipherStream::TwoFishCipherStream(const std::string& path, std::span<const std::uint8_t> key,
                                         std::span<const std::uint8_t> initialValue)
    : m_buffer(std::make_unique<Buffer>(path, key, initialValue)) {
  rdbuf(m_buffer.get());
  if (!m_buffer->IsOpen()) {
    setstate(std::ios_base::failbit);
  }
}

TwoFishCipherStream::~TwoFishCipherStream() = default;

std::uint64_t TwoFishCipherStream::Size() const { return m_buffer->Size(); }

bool TwoFishCipherStream::IsOpen() const { return m_buffer->IsOpen(); }

std::string TwoFishCipherStream::Error() const { return m_buffer->Error(); }

}  // namespace qarn_sec
