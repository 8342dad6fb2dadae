#pragma once
// The encipher and decipher routines of the storage envelopes, the block decipher of
// song files and the random-vector routine.
//
// Envelopes (byte layouts on disk):
//   "NONE"   the content as is.
//   "QARN0"  Twofish-256-CFB of the content with the show's fixed initial value of
//            that file kind; as long as the content (generic_noinitval_encrypt).
//   "QARN1"  16 random initial-value bytes, then the enciphered content; 16 bytes
//            longer than the content (generic_encrypt / generic_decrypt).
//
// Lengths are signed so that a length a caller worked out from a file too short for
// its header (for example size - 21 of an empty download) arrives negative and is
// refused with a clear error instead of wrapping round to a huge count. Every
// routine reads exactly the announced length; a source that ends earlier is an
// error, never a short result. Keys are 32 bytes, initial values 16.
//
// Thread-safe: no shared state.

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <vector>

namespace qarn_sec {

using Bytes = std::vector<std::uint8_t>;

// "QARN1" decipher: reads the 16-byte initial value, then `length` enciphered bytes,
// and returns the `length` bytes of content.
Bytes generic_decrypt(std::istream& in, std::int64_t length, std::span<const std::uint8_t> key);

// "QARN1" encipher: reads `length` content bytes; returns the initial value followed
// by the enciphered content (length + 16 bytes).
Bytes generic_encrypt(std::istream& in, std::int64_t length, std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> initialValue);

// "QARN0" encipher: reads `length` content bytes; returns them enciphered with the
// given initial value, which is not stored (length bytes).
Bytes generic_noinitval_encrypt(std::istream& in, std::int64_t length, std::span<const std::uint8_t> key,
                                std::span<const std::uint8_t> initialValue);

// "QARN0" decipher, the reverse of generic_noinitval_encrypt.
Bytes generic_noinitval_decrypt(std::istream& in, std::int64_t length, std::span<const std::uint8_t> key,
                                std::span<const std::uint8_t> initialValue);

// Deciphers everything `in` holds after a "QARN1" header into `out`: `header` is the
// 16-byte initial value that led the file. Throws SecurityError for a bad key or
// header size, a read error, or when `out` refuses bytes (for example a fixed-size
// destination that is full).
void TwoFishBlockDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> header, std::istream& in,
                         std::ostream& out);

// `size` bytes from libgcrypt's strong random generator (fresh initial values, keys).
Bytes GenerateRandomVector(std::size_t size);

}  // namespace qarn_sec
