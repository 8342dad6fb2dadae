#pragma once
// The credentials the show server knows a caller by: the show's request credential
// and the editor code. Opaque bytes, sent as hexadecimal text over HTTP and raw over
// TCP. They are secrets: there is deliberately no stream output, and nothing in the
// engine logs or shows them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::core {

class ApiCredential {
 public:
  ApiCredential() = default;
  ApiCredential(const void* data, size_t size);
  explicit ApiCredential(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  // From hexadecimal text (either letter case); throws std::invalid_argument on a
  // character that is not a digit or an odd length (the text is never quoted).
  static ApiCredential FromHex(std::string_view hex);

  const uint8_t* data() const { return m_bytes.data(); }
  size_t size() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

  // Two lowercase hexadecimal digits a byte.
  std::string ToHex() const;

  friend bool operator==(const ApiCredential& a, const ApiCredential& b) = default;

 private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace qarn::core
