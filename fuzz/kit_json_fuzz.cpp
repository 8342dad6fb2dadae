// The JSON tree reader that every JSON file and server reply goes through: any text
// gives a tree or a refusal, never a crash or a deep recursion, and the nesting scan
// agrees with the reader on what is too deep.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/json_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  // The reader without the whole-input rule stops at a NUL byte; the scan does not.
  const std::string_view text = whole.substr(0, whole.find('\0'));
  const bool deeper = kit::JsonNestsDeeperThan(text);
  const kit::JsonReadResult read = kit::ReadJson(text);
  if (read.tree && (deeper || read.tooDeep)) __builtin_trap();
  if (read.tooDeep && !deeper) __builtin_trap();
  const kit::JsonReadResult strict = kit::ReadJson(whole, {.validateEncoding = true, .wholeInput = true});
  if (strict.tree && kit::JsonNestsDeeperThan(whole)) __builtin_trap();
  return 0;
}
