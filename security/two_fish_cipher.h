#pragma once
// Twofish-256 in CFB mode (libgcrypt), the cipher under every envelope and stream.
// CFB keeps the length of the data. With a fixed initial value two contents that
// share a prefix encipher to the same prefix; that is why song and score files get a
// fresh random initial value and only the show data and change logs use the show's
// fixed ones.
//
// Not thread-safe: one object per thread of use.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qarn_sec {

inline constexpr std::size_t kKeySize = 32;           // Twofish-256
inline constexpr std::size_t kInitialValueSize = 16;  // one Twofish block
inline constexpr std::size_t kBlockSize = 16;

class TwoFishCipher {
 public:
  // Throws SecurityError when the key is not 32 bytes or the initial value not 16.
  TwoFishCipher(std::span<const std::uint8_t> key, std::span<const std::uint8_t> initialValue);
  ~TwoFishCipher();
  TwoFishCipher(const TwoFishCipher&) = delete;
  TwoFishCipher& operator=(const TwoFishCipher&) = delete;

  // In place; successive calls continue one stream, in pieces of any size.
  void Encrypt(std::uint8_t* data, std::size_t size);
  void Decrypt(std::uint8_t* data, std::size_t size);

  // Starts a new stream with this initial value (same key).
  void Restart(std::span<const std::uint8_t> initialValue);

 private:
  void* m_handle = nullptr;  // gcry_cipher_hd_t, kept out of the header
};

// Throws SecurityError unless the key is 32 bytes.
void CheckKeySize(std::span<const std::uint8_t> key);

// Overwrites memory that held key material or deciphered text, in a way the
// compiler may not drop as a dead store.
void Wipe(void* data, std::size_t size);

// Makes sure libgcrypt is initialised; every entry point that uses it calls this.
void InitCrypto();

}  // namespace qarn_sec
