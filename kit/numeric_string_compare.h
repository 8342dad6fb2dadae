#pragma once
// Numeric-aware string order for song numbers: runs of digits compare by value,
// everything else byte by byte, so "2" < "10" < "10A" < "11".

#include <string_view>

namespace kit {

// Three-way comparison: negative, zero or positive. Zero only for equal strings,
// so the order is strict and serves as a map key ("02" and "2" stay distinct).
int CompareNumericStrings(std::string_view a, std::string_view b);

struct NumericStringCompare {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNumericStrings(a, b) < 0; }
};

}  // namespace kit
