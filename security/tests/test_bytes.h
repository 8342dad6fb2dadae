/*
 * Gives the tests repeatable byte content, whole-file binary reads and writes, and lowercase hex
 * text of bytes.
 */
#pragma once
// Small helpers of the security tests.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qarn_sec::test {

using Bytes = std::vector<std::uint8_t>;

// A recognisable pattern, so a misplaced or mis-deciphered byte shows up.
inline Bytes Pattern(std::size_t size, std::uint8_t seed = 1) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The shifted index keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 1
    // but byte 256 is 0.
    bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
  }
  return bytes;
}

inline std::istringstream StreamOf(const Bytes& bytes) {
  return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  // The temporary stream closes at the end of this statement, so the file can be read back as soon
  // as the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace qarn_sec::test
