#pragma once
// A plain byte buffer: key material, file contents and texts that travel as bytes
// (output-path names, change logs sent to the show server).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::core {

class DataVector {
 public:
  DataVector() = default;
  DataVector(const void* data, size_t size);
  explicit DataVector(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  explicit DataVector(std::string_view text) : DataVector(text.data(), text.size()) {}

  const uint8_t* data() const { return m_bytes.data(); }
  uint8_t* data() { return m_bytes.data(); }
  size_t size() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }
  void resize(size_t size) { m_bytes.resize(size); }
  uint8_t operator[](size_t index) const { return m_bytes[index]; }
  uint8_t& operator[](size_t index) { return m_bytes[index]; }
  auto begin() const { return m_bytes.begin(); }
  auto end() const { return m_bytes.end(); }

  const std::vector<uint8_t>& bytes() const { return m_bytes; }
  std::string_view view() const { return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()}; }
  std::string str() const { return std::string(view()); }

  // Byte-wise order, shorter first on a common prefix: the order of maps keyed by path names.
  friend bool operator<(const DataVector& a, const DataVector& b) { return a.m_bytes < b.m_bytes; }
  friend bool operator==(const DataVector& a, const DataVector& b) = default;

 private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace qarn::core

// Hexadecimal text (either letter case, even length, no separators) to bytes.
// Throws std::invalid_argument naming the offending character or the odd length.
std::vector<uint8_t> convertHexToVec(std::string_view hex);
qarn::core::DataVector convertHexToVecDV(std::string_view hex);
