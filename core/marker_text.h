#pragma once
// How long a marker's text may be: it is a name shown on the timeline and in the
// marker list. The limit applies to what is typed; a longer text read from a log (a
// file from elsewhere may hold one) is kept and saved whole, and shown shortened.

#include <cstddef>
#include <string>
#include <string_view>

namespace CL {

inline constexpr size_t kMaxMarkerTextBytes = 1024;

// The text as shown: one within the limit as it is; a longer one cut at a character
// boundary and ended with "…", within the limit, so that it can be stored as shown.
inline std::string ShortenedMarkerText(std::string_view text) {
  if (text.size() <= kMaxMarkerTextBytes)
    return std::string(text);
  constexpr std::string_view kEllipsis = "\u2026";
  size_t cut = kMaxMarkerTextBytes - kEllipsis.size();
  // Not inside a UTF-8 sequence: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(text.substr(0, cut)) + std::string(kEllipsis);
}

}  // namespace CL
