/*
 * Copies raw memory into a byte buffer and parses hexadecimal text into bytes, two digits to a
 * byte; convertHexToVecDV wraps the parser's result in a DataVector.
 */
#include "core/data_vector.h"

#include <stdexcept>

#include "kit/format.h"
#include "kit/hex.h"

namespace qarn::core {

DataVector::DataVector(const void* data, size_t size) {
  // An empty input may come with a null pointer, so no range is built from it.
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size > 0)
    m_bytes.assign(bytes, bytes + size);
}

}  // namespace qarn::core

std::vector<uint8_t> convertHexToVec(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    throw std::invalid_argument(kit::format("hexadecimal text has an odd length (%zu)", hex.size()));
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = kit::HexDigitValue(hex[i]);
    const int low = kit::HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) {
      throw std::invalid_argument(kit::format("not a hexadecimal digit at position %zu", high < 0 ? i : i + 1));
    }
    // The first digit is the high half: "3F" gives 3 * 16 + 15 = 63.
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

qarn::core::DataVector convertHexToVecDV(std::string_view hex) { return qarn::core::DataVector(convertHexToVec(hex)); }
