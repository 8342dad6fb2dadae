#pragma once
// Which product a show belongs to. The show server names it in "license_type" and
// takes it as the request parameter "type", both as the decimal text of the value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qarn::core {

// Other values may come from the server; they are kept as they are so that the caller
// can name them in its error.
enum class ProductType : uint8_t {
  None = 0,     // none given: accepts any product where a product is expected
  Corvane = 1,  // the sibling audio product
  Velora = 2,   // this product
};

// "0", "1", "2", ... (the decimal value).
std::string ProductTypeToString(ProductType type);
// The decimal text of a value 0..255 without sign, spaces or leading zeros; anything
// else has no product type.
std::optional<ProductType> ProductTypeFromString(std::string_view text);

}  // namespace qarn::core
