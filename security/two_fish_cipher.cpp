/*
 * Wraps a libgcrypt Twofish handle in CFB mode as an object that enciphers or deciphers a stream
 * in place. The constructor checks both sizes, initialises the library and opens the handle, which
 * then holds the key and the running CFB state that Encrypt, Decrypt and Restart share. Error
 * codes of the cipher calls go through one check that turns them into SecurityError.
 */
#include "security/two_fish_cipher.h"

#include <gcrypt.h>

#include <string.h>

#include <mutex>

#include "kit/format.h"
#include "security/security_error.h"

namespace qarn_sec {
namespace {

gcry_cipher_hd_t Handle(void* handle) { return static_cast<gcry_cipher_hd_t>(handle); }

void Check(gcry_error_t error, const char* action) {
  if (error != 0) {
    throw SecurityError(kit::format("Twofish %s failed: %s.", action, gcry_strerror(error)));
  }
}

void CheckInitialValueSize(std::span<const std::uint8_t> initialValue) {
  if (initialValue.size() != kInitialValueSize) {
    throw SecurityError(
        kit::format("The initial value must be %zu bytes long, not %zu.", kInitialValueSize, initialValue.size()));
  }
}

}  // namespace

void InitCrypto() {
  static std::once_flag once;
  // If the lambda throws, call_once leaves the flag unset, so the next call tries again.
  std::call_once(once, [] {
    // Another library of the process may have set libgcrypt up already.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) != 0) {
      return;
    }
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
      throw SecurityError("The installed libgcrypt is older than the one the program was built with.");
    }
    // Both settings come after the version check, which starts the library's own setup, and secure
    // memory must be disabled before initialisation is declared finished.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

void Wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) {
    explicit_bzero(data, size);
  }
}

void CheckKeySize(std::span<const std::uint8_t> key) {
  if (key.size() != kKeySize) {
    throw SecurityError(kit::format("The content key must be %zu bytes long, not %zu.", kKeySize, key.size()));
  }
}

TwoFishCipher::TwoFishCipher(std::span<const std::uint8_t> key, std::span<const std::uint8_t> initialValue) {
  CheckKeySize(key);
  CheckInitialValueSize(initialValue);
  InitCrypto();
  gcry_cipher_hd_t handle = nullptr;
  Check(gcry_cipher_open(&handle, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CFB, 0), "open");
  m_handle = handle;
  // The destructor does not run for a constructor that throws, so the handle must be closed here.
  try {
    Check(gcry_cipher_setkey(handle, key.data(), key.size()), "set key");
    Check(gcry_cipher_setiv(handle, initialValue.data(), initialValue.size()), "set initial value");
  } catch (...) {
    gcry_cipher_close(handle);
    throw;
  }
}

TwoFishCipher::~TwoFishCipher() {
  // Closing wipes the key schedule.
  gcry_cipher_close(Handle(m_handle));
}

void TwoFishCipher::Encrypt(std::uint8_t* data, std::size_t size) {
  if (size > 0) {
    // A null input of length 0 makes libgcrypt work in place on the data.
    Check(gcry_cipher_encrypt(Handle(m_handle), data, size, nullptr, 0), "encipher");
  }
}

void TwoFishCipher::Decrypt(std::uint8_t* data, std::size_t size) {
  if (size > 0) {
    Check(gcry_cipher_decrypt(Handle(m_handle), data, size, nullptr, 0), "decipher");
  }
}

void TwoFishCipher::Restart(std::span<const std::uint8_t> initialValue) {
  // Checked before the reset, so a value of the wrong size leaves the current stream untouched.
  CheckInitialValueSize(initialValue);
  Check(gcry_cipher_reset(Handle(m_handle)), "reset");
  Check(gcry_cipher_setiv(Handle(m_handle), initialValue.data(), initialValue.size()), "set initial value");
}

}  // namespace qarn_sec
