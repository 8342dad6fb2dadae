#include "audio/audio_file.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <fstream>
#include <span>
#include <streambuf>

#include "audio/audio_errors.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/format.h"
#include "security/crypt.h"
#include "security/key_file.h"
#include "security/storage.h"

namespace qarn_audio {
namespace {

constexpr std::streamoff kHeaderSize = 16;
constexpr std::string_view kOggMagic = "OggS";

// Writes into a byte array of fixed size and refuses anything past its end, so a
// decipher that yields more than the file promised cannot overrun it.
class FixedArrayBuffer : public std::streambuf {
 public:
  FixedArrayBuffer(uint8_t* data, size_t size) {
    char* begin = reinterpret_cast<char*>(data);
    setp(begin, begin + size);
  }
  size_t Written() const { return static_cast<size_t>(pptr() - pbase()); }
};

}  // namespace

std::vector<uint8_t> ReadAudioFile(const std::string& path, const std::string& keyPath) {
  // Opened without waiting and checked as opened: a pipe or a device in the file's place
  // is refused, naming it; the stream then reads the very file that was checked.
  int fd = -1;
  try {
    fd = kit::OpenRegularFile(path, std::numeric_limits<std::uint64_t>::max());
  } catch (const kit::IoError&) {
    throw AudioSampleContentError(kit::format("Error opening audio file %s.", path.c_str()));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::ifstream file("/proc/self/fd/" + std::to_string(fd), std::ios::binary | std::ios::ate);
  if (!file.good()) {
    throw AudioSampleContentError(kit::format("Error opening audio file %s.", path.c_str()));
  }
  const std::streamoff fileSize = file.tellg();
  if (fileSize < 0) {
    throw AudioSampleContentError(kit::format("Error opening audio file %s.", path.c_str()));
  }
  const std::streamoff payloadSize = fileSize - kHeaderSize;
  if (payloadSize < 0) {
    throw AudioSampleContentError(kit::format("File %s is too small.", path.c_str()));
  }

  std::array<uint8_t, kHeaderSize> header{};
  file.seekg(0);
  file.read(reinterpret_cast<char*>(header.data()), kHeaderSize);
  if (!file) {
    throw AudioSampleContentError(kit::format("Error opening audio file %s.", path.c_str()));
  }

  if (qarn_sec::DecideContentForm(header, kOggMagic) == qarn_sec::ContentForm::Plain) {
    std::vector<uint8_t> content(static_cast<size_t>(fileSize));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(content.data()), fileSize);
    if (!file) {
      throw AudioSampleContentError(kit::format("Error opening audio file %s.", path.c_str()));
    }
    return content;
  }

  const std::unique_ptr<qarn_sec::ContentKeyRecord> keys = qarn_sec::GetContentKeyRecord(keyPath);
  std::vector<uint8_t> content(static_cast<size_t>(payloadSize));
  FixedArrayBuffer buffer(content.data(), content.size());
  std::ostream out(&buffer);
  qarn_sec::TwoFishBlockDecrypt(keys->GetKey(), header, file, out);
  // A file that shrank while it was read leaves the tail unwritten: keep only what came.
  content.resize(buffer.Written());
  return content;
}

}  // namespace qarn_audio
