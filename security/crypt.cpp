/*
 * Enciphers and deciphers streams with Twofish under a caller's key and initial value. The four
 * generic routines share one path: the length is checked, a cipher is set up, the announced bytes
 * are read into memory and transformed in place. They differ in direction and in whether the
 * initial value travels in front of the content. The block decipher instead works piece by piece
 * until its input ends, so its memory use stays fixed.
 */
#include "security/crypt.h"

#include <gcrypt.h>

#include <algorithm>

#include "kit/format.h"
#include "security/security_error.h"
#include "security/two_fish_cipher.h"

namespace qarn_sec {
namespace {

// Large enough to keep libgcrypt busy, small enough not to trust an announced length
// with memory before the bytes have actually arrived.
constexpr std::size_t kChunk = 1 << 20;

// Zero passes and gives empty content; only a negative length is refused.
void CheckLength(std::int64_t length) {
  if (length < 0) {
    throw SecurityError("The enciphered data is shorter than its header.");
  }
}

// Reads exactly `length` bytes, growing the result only as bytes arrive.
Bytes ReadExactly(std::istream& in, std::int64_t length, const char* what) {
  Bytes data;
  // The length must already be checked: -5 would turn into a count near 2^64 here.
  const auto wanted = static_cast<std::uint64_t>(length);
  while (data.size() < wanted) {
    const std::size_t offset = data.size();
    // For 2500000 bytes the pieces are 1048576, 1048576 and 402848, so a false length costs at
    // most one piece beyond what really arrived.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, wanted - offset));
    data.resize(offset + piece);
    in.read(reinterpret_cast<char*>(data.data() + offset), static_cast<std::streamsize>(piece));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got < piece) {
      throw SecurityError(kit::format("The %s ends early: %zu of %llu bytes.", what, offset + got,
                                      static_cast<unsigned long long>(wanted)));
    }
  }
  return data;
}

Bytes Transform(std::istream& in, std::int64_t length, std::span<const std::uint8_t> key,
                std::span<const std::uint8_t> initialValue, bool encipher, const char* what) {
  CheckLength(length);
  TwoFishCipher cipher(key, initialValue);  // checks sizes before anything is read
  Bytes data = ReadExactly(in, length, what);
  if (encipher) {
    cipher.Encrypt(data.data(), data.size());
  } else {
    cipher.Decrypt(data.data(), data.size());
  }
  return data;
}

}  // namespace

Bytes generic_decrypt(std::istream& in, std::int64_t length, std::span<const std::uint8_t> key) {
  CheckLength(length);
  // Checked before the header is read, so a bad key takes nothing from the stream.
  CheckKeySize(key);
  Bytes header(kInitialValueSize);
  in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
  if (static_cast<std::size_t>(in.gcount()) < header.size()) {
    throw SecurityError("The enciphered data is shorter than its header.");
  }
  // The length leaves out the header: a stored envelope of 40 bytes is passed as 24.
  return Transform(in, length, key, header, false, "enciphered data");
}

Bytes generic_encrypt(std::istream& in, std::int64_t length, std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> initialValue) {
  // Runs first, so the initial value's size is checked before it becomes the header.
  Bytes body = Transform(in, length, key, initialValue, true, "content");
  Bytes stored(initialValue.begin(), initialValue.end());
  stored.insert(stored.end(), body.begin(), body.end());
  return stored;
}

Bytes generic_noinitval_encrypt(std::istream& in, std::int64_t length, std::span<const std::uint8_t> key,
                                std::span<const std::uint8_t> initialValue) {
  return Transform(in, length, key, initialValue, true, "content");
}

Bytes generic_noinitval_decrypt(std::istream& in, std::int64_t length, std::span<const std::uint8_t> key,
                                std::span<const std::uint8_t> initialValue) {
  return Transform(in, length, key, initialValue, false, "enciphered data");
}

void TwoFishBlockDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> header, std::istream& in,
                         std::ostream& out) {
  // One cipher serves the whole stream: in CFB each block depends on the enciphered block before
  // it, so a new cipher per piece would garble the piece's start.
  TwoFishCipher cipher(key, header);
  Bytes buffer(std::min<std::size_t>(kChunk, 64 * 1024));
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) {
      break;
    }
    // A short last read sets the stream's fail state but still delivers bytes, so the count
    // decides, not the state.
    cipher.Decrypt(buffer.data(), got);
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(got));
    if (!out) {
      throw SecurityError("The deciphered data does not fit its destination.");
    }
  }
  // End of input also leaves the stream failed; only the bad state means a read error.
  if (in.bad()) {
    throw SecurityError("Reading the enciphered data failed.");
  }
  // Deciphered plain text may sit in the buffer: leave nothing behind.
  Wipe(buffer.data(), buffer.size());
}

Bytes GenerateRandomVector(std::size_t size) {
  InitCrypto();
  Bytes bytes(size);
  // An empty vector may have a null data pointer, so the generator is not called for it.
  if (size > 0) {
    gcry_randomize(bytes.data(), bytes.size(), GCRY_STRONG_RANDOM);
  }
  return bytes;
}

}  // namespace qarn_sec
