/*
 * Decides by text rules whether a name from the server may become a local file name, and builds
 * the path for it. LocalPathForServerName applies those rules first and then checks the joined
 * path as well. Nothing is created or written here.
 */
#include "networking_http/server_file_name.h"

#include <array>
#include <system_error>

namespace qarn::networking {
namespace {

constexpr std::array<std::string_view, 4> kBookkeepingNames = {"sd_local_info", "sd_server_info", "cv_local_info",
                                                               "cv_server_info"};

// 0..255 in decimal without leading zeros.
bool IsVersionNumber(std::string_view text) {
  // The limit of three digits also keeps the sum below within an int: "0" and "255" pass, "00" and
  // "1000" do not.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
    return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// "<text>-<major>.<minor>.logdata"
bool IsChangeLogName(std::string_view name) {
  constexpr std::string_view kExtension = ".logdata";
  if (name.size() <= kExtension.size() || !name.ends_with(kExtension))
    return false;
  const std::string_view stem = name.substr(0, name.size() - kExtension.size());
  // The last dash counts, so the text may hold dashes itself: "a-b-1.2" gives the version "1.2". A
  // dash at position 0 would leave the text empty.
  const size_t dash = stem.rfind('-');
  if (dash == std::string_view::npos || dash == 0)
    return false;
  const std::string_view version = stem.substr(dash + 1);
  // Splits at the first dot; of "1.2.3" the second part is "2.3", which the digit check refuses.
  const size_t dot = version.find('.');
  return dot != std::string_view::npos && IsVersionNumber(version.substr(0, dot)) &&
         IsVersionNumber(version.substr(dot + 1));
}

bool IsBareName(std::string_view name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
      return false;
  }
  if (name.ends_with(".tmp"))
    return false;
  for (const std::string_view bookkeeping : kBookkeepingNames) {
    if (name == bookkeeping)
      return false;
  }
  return true;
}

}  // namespace

bool IsUsableServerName(std::string_view name, ServerFileKind kind) {
  return IsBareName(name) && (kind != ServerFileKind::ChangeLog || IsChangeLogName(name));
}

std::optional<std::filesystem::path> LocalPathForServerName(const std::filesystem::path& folder, std::string_view name,
                                                            ServerFileKind kind) {
  if (!IsUsableServerName(name, kind))
    return std::nullopt;
  std::error_code error;
  // Resolves links and dots in the folder, so that the parent comparison below sets two normalised
  // paths side by side.
  const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
  if (error || base.empty())
    return std::nullopt;
  const std::filesystem::path target = (base / std::filesystem::path(name)).lexically_normal();
  // Both comparisons are needed. On Windows, joining "C:x" to a folder on drive C gives "x" in
  // that folder: the parent matches, and only the file name tells the difference.
  if (target.parent_path() != base || target.filename() != std::filesystem::path(name))
    return std::nullopt;
  return target;
}

}  // namespace qarn::networking
