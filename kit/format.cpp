/*
 * Formats in up to two passes: a stack buffer catches short results and measures long ones, which
 * a second pass writes at exact size.
 */
#include "kit/format.h"

#include <cstdio>
#include <vector>

namespace kit {

std::string vformat(const char* fmt, va_list args) {
  // The first pass uses up its list, so args stays fresh for the second.
  va_list probe;
  va_copy(probe, args);
  char small[256];
  const int needed = std::vsnprintf(small, sizeof small, fmt, probe);
  va_end(probe);
  if (needed < 0) {
    return std::string();
  }
  if (static_cast<size_t>(needed) < sizeof small) {
    return std::string(small, static_cast<size_t>(needed));
  }
  std::string out(static_cast<size_t>(needed), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

}  // namespace kit
