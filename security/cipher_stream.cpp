/*
 * Implements the part all deciphering streams share: reading what is left into one vector, with
 * failures turned into SecurityError.
 */
#include "security/cipher_stream.h"

#include "security/security_error.h"

namespace qarn_sec {

CipherStream::CipherStream() : std::istream(nullptr) {}

CipherStream::~CipherStream() = default;

std::vector<std::uint8_t> CipherStream::ReadRemaining() {
  std::vector<std::uint8_t> bytes;
  if (!IsOpen()) {
    throw SecurityError(Error());
  }
  const auto here = tellg();
  // tellg gives -1 on a failed stream; the size only saves reallocations.
  if (here >= 0 && static_cast<std::uint64_t>(here) <= Size()) {
    bytes.reserve(static_cast<std::size_t>(Size() - static_cast<std::uint64_t>(here)));
  }
  char buffer[64 * 1024];
  // The last, short read fails the stream, but gcount still counts its bytes.
  while (*this) {
    read(buffer, sizeof buffer);
    bytes.insert(bytes.end(), buffer, buffer + gcount());
  }
  if (bad()) {
    throw SecurityError(Error().empty() ? std::string("Reading the deciphered stream failed.") : Error());
  }
  return bytes;
}

}  // namespace qarn_sec
