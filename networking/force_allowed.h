#pragma once
// Makes a text from the show server usable as (part of) a file name: only letters,
// digits, space, "-", "_" and "." are kept, and leading dots and spaces and trailing
// dots and spaces are dropped, so the result never holds a separator, is never "."
// or ".." and never hides as a dot file. The result may be empty; callers check.
// Header-only so both network libraries can use it without linking each other.

#include <string>
#include <string_view>

namespace qarn {

inline std::string ForceAllowed(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                         c == '-' || c == '_' || c == '.';
    if (allowed)
      kept.push_back(c);
  }
  const size_t first = kept.find_first_not_of(". ");
  if (first == std::string::npos)
    return {};
  const size_t last = kept.find_last_not_of(". ");
  return kept.substr(first, last - first + 1);
}

}  // namespace qarn
