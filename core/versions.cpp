/*
 * Parses and prints two-part version numbers. Both classes share one splitter and one part parser
 * but treat bad input differently: QARNVersion reads an unreadable part as 0, while FileVersion
 * rejects it.
 */
#include "core/versions.h"

#include <charconv>
#include <stdexcept>

namespace cmn {

namespace {

// The leading decimal digits of a part; nullopt-like -1 when there are none.
long long ParsePart(std::string_view part) {
  // Digits must fill the whole part: "12" gives 12, while "12ab", "-3" and an empty part give -1.
  long long value = 0;
  const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
  // An overflowing number becomes a value above both callers' limits, so it is refused as too
  // large and not taken for unreadable text.
  if (result.ec == std::errc::result_out_of_range)
    return 1LL << 40;
  if (result.ec != std::errc() || result.ptr != part.data() + part.size() || value < 0)
    return -1;
  return value;
}

std::pair<std::string_view, std::string_view> SplitAtDot(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos)
    return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

void QARNVersion::SetWithString(std::string_view text) {
  // The split is at the first dot, so "3.4.5" leaves "4.5" as the minor part, which is unreadable,
  // and the result is 3.0.
  const auto [majorText, minorText] = SplitAtDot(text);
  const long long major = ParsePart(majorText);
  const long long minor = ParsePart(minorText);
  // Both parts are checked before either member is assigned, so a throw leaves the old version in
  // place.
  if (major > 0xFFFF || minor > 0xFFFF) {
    throw std::out_of_range("version part out of range: " + std::string(text));
  }
  m_major = static_cast<uint16_t>(major < 0 ? 0 : major);
  m_minor = static_cast<uint16_t>(minor < 0 ? 0 : minor);
}

std::string QARNVersion::GetAsString() const { return std::to_string(m_major) + "." + std::to_string(m_minor); }

FileVersion::FileVersion(std::string_view text) {
  const auto [majorText, minorText] = SplitAtDot(text);
  const long long major = ParsePart(majorText);
  // "2" and "2." both read as 2.0.
  const long long minor = minorText.empty() ? 0 : ParsePart(minorText);
  if (major < 0 || major > 0xFF || minor < 0 || minor > 0xFF) {
    throw std::invalid_argument("not a file version: \"" + std::string(text) + "\"");
  }
  m_major = static_cast<uint8_t>(major);
  m_minor = static_cast<uint8_t>(minor);
}

std::string FileVersion::GetAsString() const { return std::to_string(m_major) + "." + std::to_string(m_minor); }

}  // namespace cmn
