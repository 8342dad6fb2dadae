/*
 * Decides where each file of a show is stored and in which form, and which files still need
 * fetching. GetDownloadPlan turns the server's list into entries, choosing the local name, storage
 * type and key material by file type. ValidateDownloadPlan then compares those entries with the
 * show folder and returns the ones not current there. Both keep list order and change nothing on
 * disk. An empty local path marks a refused name and travels through both steps.
 */
#include "networking_http/download_plan.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "kit/cout_buffer.h"
#include "networking/force_allowed.h"
#include "networking_http/server_file_name.h"

namespace {

// Bytes a file of this type is longer as served than its plain content. No value means an unknown
// type, which is different from an overhead of 0.
std::optional<int64_t> ServedOverhead(const std::string& type) {
  if (type == "NONE" || type == "QARN0")
    return 0;
  if (type == "QARN1")
    return 21;
  return std::nullopt;
}

// The same for the local copy. QARN1 counts 16 here against 21 as served, so the two tables must
// not be merged.
std::optional<int64_t> StoredOverhead(const std::string& type) {
  if (type == "NONE" || type == "QARN0")
    return 0;
  if (type == "QARN1")
    return 16;
  return std::nullopt;
}

std::string LocalName(const qarn::networking::FileInfoList& list, const qarn::networking::FileInfo& file) {
  using qarn::networking::IsUsableServerName;
  using qarn::networking::ServerFileKind;
  // These three texts come from the server and become part of a file name, so each goes through
  // ForceAllowed first.
  const std::string stem = qarn::ForceAllowed(list.customer_name) + "-" + qarn::ForceAllowed(list.show_name) + "-" +
                           qarn::ForceAllowed(list.license_id);
  if (file.file_type == "SHOWDATA")
    return stem + ".showdata";
  if (file.file_type == "SCORE")
    return stem + ".score";
  if (file.file_type == "ARTWORK")
    return "AlbumArtwork.jpg";
  const ServerFileKind kind = file.file_type == "LOG" ? ServerFileKind::ChangeLog : ServerFileKind::Any;
  // An empty result means the name was refused. Change logs are held to their own kind of name;
  // songs and unknown types to the general one.
  return IsUsableServerName(file.recommended_filename, kind) ? file.recommended_filename : std::string();
}

}  // namespace

DownloadPlan GetDownloadPlan(const qarn::networking::FileInfoList& list) {
  try {
    DownloadPlan plan;
    for (const qarn::networking::FileInfo& file : list.files) {
      DownloadPlanEntry entry;
      entry.fileType = file.file_type;
      entry.fileId = file.cloud_id;
      entry.fileTime = file.original_file_created;
      entry.size = file.size;
      entry.majorVersion = file.major_version;
      entry.minorVersion = file.minor_version;
      // Throws on a key that is not hexadecimal, so a single bad key fails the whole plan.
      entry.key = convertHexToVecDV(file.key);
      entry.sourceType = file.etype;
      entry.link = file.link;
      const std::string name = LocalName(list, file);
      // The empty name is tested before joining: "data" joined with an empty name gives "data/",
      // and the refusal would be lost.
      if (!name.empty())
        entry.localPath = file.file_type == "SONG" ? (std::filesystem::path("data") / name).string() : name;

      if (file.file_type == "LOG") {
        entry.destinationType = "QARN0";
        entry.keyChoice = 1;
        entry.initialValueChoice = 1;
      } else if (file.file_type == "ARTWORK") {
        entry.destinationType = "NONE";
        entry.keyChoice = 0;
        entry.initialValueChoice = 0;
      } else if (file.file_type == "SHOWDATA") {
        entry.destinationType = "QARN0";
        entry.keyChoice = 1;
        entry.initialValueChoice = 2;
      } else if (file.file_type == "SCORE" || file.file_type == "SONG") {
        entry.destinationType = "QARN1";
        entry.keyChoice = 1;
        entry.initialValueChoice = 3;
      } else {
        entry.destinationType = "QARN1";
        entry.keyChoice = 1;
        entry.initialValueChoice = 2;
      }
      plan.entries.push_back(std::move(entry));
    }
    return plan;
  } catch (const std::exception& error) {
    kit::WriteErrorLine(error.what());
    // Rethrows the same object, so callers can still catch std::invalid_argument.
    throw;
  }
}

DownloadPlan ValidateDownloadPlan(const DownloadPlan& plan, std::string showFolder) {
  DownloadPlan remaining;
  for (const DownloadPlanEntry& entry : plan.entries) {
    const std::optional<int64_t> served = ServedOverhead(entry.sourceType);
    const std::optional<int64_t> stored = StoredOverhead(entry.destinationType);
    bool current = false;
    // A plan made elsewhere may carry any size; only a readable one is compared, so the
    // arithmetic below cannot overflow.
    const bool sizeInRange = entry.size >= 0 && entry.size <= qarn::networking::kMaxServedFileSize;
    if (!entry.localPath.empty() && served && stored && sizeInRange) {
      const std::string local = (std::filesystem::path(showFolder) / entry.localPath).string();
      struct stat info {};
      // The local size is the served size with one overhead swapped for the other. A QARN1 file
      // served with 1021 bytes holds 1000, so it must be 1000 bytes when stored as QARN0 and 1016
      // as QARN1. An empty local file never counts as current.
      if (::stat(local.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
          info.st_size == entry.size - *served + *stored) {
        const auto modified = static_cast<uint64_t>(static_cast<uint32_t>(info.st_mtime));
        // Equal times count as current.
        current = modified >= static_cast<uint64_t>(entry.fileTime);
      }
    }
    if (!current)
      remaining.entries.push_back(entry);
  }
  return remaining;
}
