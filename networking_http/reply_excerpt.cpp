/*
 * Takes the secrets out of a server's reply text before shortening it, so that a secret lying
 * across the cut-off cannot leave its first half in the excerpt.
 */
#include "networking_http/reply_excerpt.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace qarn::networking {
namespace {

// At most this much of a refusal's reply text is passed on.
constexpr size_t kExcerptLength = 60;

}  // namespace

std::string ReplyExcerpt(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // An empty text matches at the start and erases nothing, so the loop below would not end.
    if (secret.empty())
      continue;
    // Searches again from the beginning after each cut, because a cut can join its two sides into
    // the secret: with "ab", the text "aabb" becomes "ab" and then nothing.
    for (;;) {
      const auto found = std::search(text.begin(), text.end(), secret.begin(), secret.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      });
      if (found == text.end())
        break;
      text.erase(found, found + static_cast<std::ptrdiff_t>(secret.size()));
    }
  }
  std::string excerpt;
  for (const char c : text) {
    if (c == '?' || excerpt.size() == kExcerptLength)
      break;
    const auto byte = static_cast<unsigned char>(c);
    excerpt.push_back(byte >= 0x20 && byte < 0x7f ? c : ' ');
  }
  return excerpt;
}

}  // namespace qarn::networking
