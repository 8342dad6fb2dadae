/*
 * Holds an owned byte array whose contents are replaced only as a whole. Copy construction,
 * construction from a range and assignment go through copy(), and both index operators check the
 * bounds.
 */
#include "networking/binary_vector.h"

#include <algorithm>
#include <stdexcept>

namespace qarn::networking {

// An empty source hands over a null pointer with size 0, which copy() accepts.
BinaryVector::BinaryVector(const BinaryVector& other) { copy(other.data(), other.size()); }

BinaryVector::BinaryVector(const uint8_t* begin, const uint8_t* end) { copy(begin, static_cast<size_t>(end - begin)); }

BinaryVector::BinaryVector(size_t count, uint8_t fill) : m_bytes(new uint8_t[count]()), m_size(count) {
  std::fill_n(m_bytes.get(), count, fill);
}

BinaryVector& BinaryVector::operator=(const BinaryVector& other) {
  if (this != &other)
    copy(other.data(), other.size());
  return *this;
}

bool BinaryVector::operator==(const BinaryVector& other) const {
  return m_size == other.m_size && std::equal(data(), data() + m_size, other.data());
}

uint8_t& BinaryVector::operator[](const size_t& index) {
  // The index equal to the size is refused too, so an empty array has no valid index.
  if (index >= m_size)
    throw std::range_error("BinaryVector: Invalid index");
  return m_bytes[index];
}

const uint8_t& BinaryVector::operator[](const size_t& index) const {
  if (index >= m_size)
    throw std::range_error("BinaryVector: Invalid index");
  return m_bytes[index];
}

void BinaryVector::copy(const uint8_t* data, size_t size) {
  // The new buffer is filled before the old one is released. The source may therefore lie inside
  // this array, and a failed allocation leaves the contents unchanged.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]());
  if (size > 0)
    std::copy_n(data, size, bytes.get());
  m_bytes = std::move(bytes);
  m_size = size;
}

}  // namespace qarn::networking
