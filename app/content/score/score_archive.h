#pragma once
// Reads the pages of a score archive: a tar archive (optionally compressed with any
// filter libarchive recognises) whose members named "*.png" (case-sensitive) are the
// page images. A page's number is the first run of decimal digits in its member name
// (0 without digits; a number beyond a signed 32-bit int counts as the largest int, so
// it sorts last). Pages come back sorted by number; equal numbers keep archive order.
//
// The archive is outside input, and every filter is enabled, so a small compressed
// member could ask for gigabytes: a page is capped at kMaxPageBytes and all pages
// together at kMaxTotalBytes. Passing a cap, like a damaged member, ends the reading
// with a warning; the pages read so far are kept.
//
// Qt-free and thread-safe (no shared state), so the fuzz build reaches it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::content {

struct ScoreLimits {
  static constexpr std::uint64_t kMaxPageBytes = std::uint64_t{64} << 20;
  static constexpr std::uint64_t kMaxTotalBytes = std::uint64_t{512} << 20;
  std::uint64_t maxPageBytes = kMaxPageBytes;
  std::uint64_t maxTotalBytes = kMaxTotalBytes;
};

struct ScorePage {
  int number = 0;
  std::string name;
  // The member's bytes, a PNG image as stored (decoded only when shown).
  std::vector<std::uint8_t> png;
};

struct ScoreArchive {
  // False when the bytes could not be opened as an archive at all; `warnings` says why.
  bool opened = false;
  std::vector<ScorePage> pages;
  // One line per problem met ("Failed to open in-memory archive: ...", a cap passed, a
  // damaged member or header), in the order met.
  std::vector<std::string> warnings;
};

// The page number of a member name (see above).
int PageNumberOfName(std::string_view name);

// Why the bytes are no sound PNG image (signature, chunk lengths, chunk checksums, the
// closing chunk), or empty when they are one: one pass over the bytes, nothing decoded.
std::string PngDamage(std::span<const std::uint8_t> png);

// Never throws except std::bad_alloc. Members are not checked as images (PngDamage).
ScoreArchive ReadScoreArchive(std::span<const std::uint8_t> bytes, const ScoreLimits& limits = {});

}  // namespace qarn::content
