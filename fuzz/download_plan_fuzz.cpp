// The download plan is made from a server reply and compared with the files on disc:
// whatever the reply says (names, sizes, types), planning and validation never crash,
// never overflow, keep the plan's order and never name a file outside the show folder.
//
// Input: first byte even, a file-list reply body, planned and validated against a
// folder; odd, a hand-made plan entry (as a caller may build one) whose size comes
// from the next eight bytes, validated against a folder that holds its file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "networking_http/api_records.h"
#include "networking_http/download_plan.h"

namespace {

namespace fs = std::filesystem;

// One folder per process with one file of each stored form a plan can name; removed
// when the process ends.
struct ScratchShow {
  fs::path folder = fs::temp_directory_path() / ("qarn-fuzz-plan-" + std::to_string(::getpid()));
  ScratchShow() {
    fs::create_directories(folder / "data");
    for (const char* name : {"AlbumArtwork.jpg", "data/song.ogg", "Show-1.2.logdata"})
      std::ofstream(folder / name) << "0123456789abcdef0123";
  }
  ~ScratchShow() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

const fs::path& ShowFolder() {
  static const ScratchShow show;
  return show.folder;
}

bool StaysInside(const std::string& localPath) {
  if (localPath.empty())
    return true;  // a refused name
  const fs::path path(localPath);
  if (path.is_absolute())
    return false;
  for (const fs::path& part : path) {
    if (part == ".." || part == ".")
      return false;
  }
  return true;
}

void CheckValidated(const DownloadPlan& plan) {
  const DownloadPlan remaining = ValidateDownloadPlan(plan, ShowFolder().string());
  // The remaining entries are a subsequence of the plan, in plan order.
  size_t next = 0;
  for (const DownloadPlanEntry& entry : remaining.entries) {
    while (next < plan.entries.size() && plan.entries[next].fileId != entry.fileId)
      ++next;
    if (next == plan.entries.size())
      __builtin_trap();
    ++next;
  }
}

void FromReply(std::string_view body) {
  qarn::networking::FileInfoList list;
  if (!qarn::networking::ParseReply(body, list))
    return;
  DownloadPlan plan;
  try {
    plan = GetDownloadPlan(list);
  } catch (const std::invalid_argument&) {
    return;  // a key that is not hexadecimal text
  }
  if (plan.entries.size() != list.files.size())
    __builtin_trap();
  for (const DownloadPlanEntry& entry : plan.entries) {
    if (!StaysInside(entry.localPath) || entry.size < 0 || entry.size > qarn::networking::kMaxServedFileSize)
      __builtin_trap();
  }
  CheckValidated(plan);
}

void FromEntry(const uint8_t* data, size_t size) {
  static const char* const kTypes[] = {"NONE", "QARN0", "QARN1", "OTHER"};
  static const char* const kPaths[] = {"AlbumArtwork.jpg", "data/song.ogg", "Show-1.2.logdata", "", "missing"};
  if (size < 11)
    return;
  DownloadPlanEntry entry;
  std::memcpy(&entry.size, data, sizeof entry.size);
  std::memcpy(&entry.fileTime, data + 1, sizeof entry.fileTime);
  entry.sourceType = kTypes[data[8] % 4];
  entry.destinationType = kTypes[data[9] % 4];
  entry.localPath = kPaths[data[10] % 5];
  entry.fileId = "e";
  DownloadPlan plan;
  plan.entries.push_back(entry);
  CheckValidated(plan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  if (data[0] % 2 == 0)
    FromReply(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  else
    FromEntry(data + 1, size - 1);
  return 0;
}
