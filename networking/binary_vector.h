#pragma once
// A byte array of fixed size, allocated zero-filled: what the TCP client sends.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qarn::networking {

class BinaryVector {
 public:
  BinaryVector() = default;
  BinaryVector(const BinaryVector& other);
  BinaryVector(const uint8_t* begin, const uint8_t* end);
  BinaryVector(size_t count, uint8_t fill);
  ~BinaryVector() = default;
  BinaryVector& operator=(const BinaryVector& other);

  bool operator==(const BinaryVector& other) const;
  // Throws std::range_error "BinaryVector: Invalid index" at or past the size.
  uint8_t& operator[](const size_t& index);
  const uint8_t& operator[](const size_t& index) const;

  // Replaces the contents with a copy of the bytes.
  void copy(const uint8_t* data, size_t size);
  uint8_t* data() { return m_bytes.get(); }
  const uint8_t* data() const { return m_bytes.get(); }
  size_t size() const { return m_size; }

 private:
  std::unique_ptr<uint8_t[]> m_bytes;
  size_t m_size = 0;
};

}  // namespace qarn::networking
