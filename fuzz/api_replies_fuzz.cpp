// The show server's replies and the file names it suggests are outside input: every
// body gives a record or none, and a name is either refused or a bare name inside
// the folder, never an exception or a crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "networking_http/api_records.h"
#include "networking_http/server_file_name.h"

namespace {

template <typename Record>
void Parse(std::string_view body) {
  Record record;
  qarn::networking::ParseReply(body, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Parse<qarn::networking::FileInfoList>(text);
  Parse<qarn::networking::ChangelogInfo>(text);
  Parse<qarn::networking::ChangelogInfoList>(text);
  Parse<qarn::networking::ChangelogFullInfo>(text);
  Parse<qarn::networking::ShowInfo>(text);

  if (size <= 255) {
    const std::filesystem::path folder = "/nonexistent-fuzz-show";
    for (const auto kind : {qarn::networking::ServerFileKind::Any, qarn::networking::ServerFileKind::ChangeLog}) {
      const auto path = qarn::networking::LocalPathForServerName(folder, text, kind);
      if (path && path->parent_path() != folder)
        __builtin_trap();  // a usable name never leaves the folder
    }
  }
  return 0;
}
