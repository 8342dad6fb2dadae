// Show folders hold names that come from outside (server file lists, archives):
// the path helpers must take any bytes without reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/numeric_string_compare.h"
#include "kit/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string first = input.substr(0, split);
  const std::string second = split == std::string::npos ? std::string() : input.substr(split + 1);

  const std::string joined = kit::path::Join(first, second);
  const std::string base = kit::path::basename(joined);
  const std::string ext = kit::path::extension(joined);
  const std::string noExt = kit::path::basename_no_ext(joined);
  (void)kit::path::dirname(joined);
  if (noExt.size() + ext.size() != base.size()) {
    __builtin_trap();
  }
  const int ab = kit::CompareNumericStrings(first, second);
  const int ba = kit::CompareNumericStrings(second, first);
  if ((ab < 0) != (ba > 0) || ((ab == 0) != (first == second))) {
    __builtin_trap();
  }
  return 0;
}
