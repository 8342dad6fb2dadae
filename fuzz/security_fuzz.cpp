// Key files and stored show content are read from the show folder, where anything
// may have been put: every input gives a result or the library's error.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "security/crypt.h"
#include "security/key_file.h"
#include "security/security_error.h"
#include "security/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    qarn_sec::ParseKeyFile(text, "fuzz.json");
  } catch (const qarn_sec::SecurityError&) {
  }

  const std::vector<uint8_t> key(32, 0x5A);
  const std::vector<uint8_t> iv(16, 0xA5);
  try {
    const auto content = qarn_sec::OpenStoredContent(std::span<const uint8_t>(data, size), "QSHW", key, iv, "fuzz");
    if (content.size() != size) {
      __builtin_trap();  // "QARN0" keeps the length
    }
  } catch (const qarn_sec::SecurityError&) {
  }

  // A served "QARN1" file: lead-in, header, content; the caller passes size - 21.
  std::istringstream served(text);
  served.ignore(5);
  try {
    const auto content = qarn_sec::generic_decrypt(served, static_cast<int64_t>(size) - 21, key);
    if (content.size() + 21 != size) {
      __builtin_trap();
    }
  } catch (const qarn_sec::SecurityError&) {
  }
  return 0;
}
