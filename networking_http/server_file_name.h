#pragma once
// Names the show server suggests for files become local file names only through here.
// A name is used only when it is a bare file name, so nothing the server sends can
// write outside the folder the caller chose or over the download's own bookkeeping.
//
// Refused: an empty name, "." and ".."; an absolute name or one with a path separator
// ("/" or "\"); control characters; a name ending in ".tmp" (the leftovers of
// interrupted writes, which downloads remove) or equal to a bookkeeping file
// ("sd_local_info", "sd_server_info", "cv_local_info", "cv_server_info"). A change
// log must in addition read "<text>-<major>.<minor>.logdata" with both numbers 0..255
// written without leading zeros. The normalised result must lie directly in `folder`.
//
// Qt-free; thread-safe.

#include <filesystem>
#include <optional>
#include <string_view>

namespace qarn::networking {

enum class ServerFileKind { Any, ChangeLog };

// Whether the server's name may become a file name (the rules above, without a folder).
bool IsUsableServerName(std::string_view name, ServerFileKind kind);

// The path inside `folder` for the server's name, or no path when the name is refused.
std::optional<std::filesystem::path> LocalPathForServerName(const std::filesystem::path& folder, std::string_view name,
                                                            ServerFileKind kind);

}  // namespace qarn::networking
