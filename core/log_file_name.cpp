#include "core/log_file_name.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace CL {
namespace {

// One part of a version in a file name: one to three digits, at most 255.
std::optional<uint8_t> VersionPart(std::string_view text) {
  if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > 255)
    return std::nullopt;
  return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<cmn::FileVersion> VersionOfLogFileName(std::string_view name) {
  if (!name.ends_with(kLogFileExtension))
    return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - kLogFileExtension.size());
  const size_t dash = stem.rfind('-');
  if (dash == std::string_view::npos)
    return std::nullopt;
  const std::string_view text = stem.substr(dash + 1);
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos)
    return std::nullopt;
  const auto major = VersionPart(text.substr(0, dot));
  const auto minor = VersionPart(text.substr(dot + 1));
  if (!major || !minor)
    return std::nullopt;
  return cmn::FileVersion(*major, *minor);
}

}  // namespace CL
