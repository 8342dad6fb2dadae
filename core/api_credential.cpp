/*
 * Holds a credential as raw bytes and converts it to and from hexadecimal text, two digits a byte.
 */
#include "core/api_credential.h"

#include "core/data_vector.h"

namespace qarn::core {

ApiCredential::ApiCredential(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // With size 0 the pointer may be null, so it is not touched.
  if (size > 0)
    m_bytes.assign(bytes, bytes + size);
}

ApiCredential ApiCredential::FromHex(std::string_view hex) { return ApiCredential(convertHexToVec(hex)); }

std::string ApiCredential::ToHex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(m_bytes.size() * 2);
  for (const uint8_t byte : m_bytes) {
    // High half first: 0x3a becomes "3a".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

}  // namespace qarn::core
