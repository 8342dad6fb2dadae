/*
 * Converts product types to decimal text and back, accepting only spellings that the conversion to
 * text can produce.
 */
#include "core/product_type.h"

namespace qarn::core {

std::string ProductTypeToString(ProductType type) { return std::to_string(static_cast<unsigned>(type)); }

std::optional<ProductType> ProductTypeFromString(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
    return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Three digits can reach 999, and the cast would wrap: 256 would turn into 0, which is None.
  if (value > 255)
    return std::nullopt;
  return static_cast<ProductType>(value);
}

}  // namespace qarn::core
