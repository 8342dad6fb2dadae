#pragma once
// The plan of a show download: per server file, where it goes in the show folder, the
// storage type it is stored in and which key material enciphers it.
//
// Server names become local names only when they are usable bare names
// (server_file_name.h); an entry whose name is refused keeps an empty local path and
// fails its file when downloaded, so a hostile list cannot write outside the show
// folder.

#include <cstdint>
#include <string>
#include <vector>

#include "core/data_vector.h"
#include "networking_http/api_records.h"

struct DownloadPlanEntry {
  std::string fileType;
  // Relative to the show folder ("name" or "data/name"); empty when the server's name
  // was refused.
  std::string localPath;
  std::string fileId;
  int64_t fileTime = 0;
  // Size as served.
  int64_t size = 0;
  int32_t majorVersion = 0;
  int32_t minorVersion = 0;
  qarn::core::DataVector key;
  std::string sourceType;
  // Carries access tokens: never logged.
  std::string link;
  std::string destinationType;
  // 0: no key; 1: the show's key.
  int32_t keyChoice = 1;
  // 0: none; 1: the change-log initial value; 2: the show-data one; 3: 16 fresh random bytes.
  int32_t initialValueChoice = 2;
};

struct DownloadPlan {
  std::vector<DownloadPlanEntry> entries;
};

// Throws std::invalid_argument for a key that is not hexadecimal text (also written
// to standard error).
DownloadPlan GetDownloadPlan(const qarn::networking::FileInfoList& list);

// The entries whose local file is missing, of another size than expected, or older
// than the server's copy, in plan order. Entries with refused names or storage types
// this program does not know stay in the plan (their download then fails).
DownloadPlan ValidateDownloadPlan(const DownloadPlan& plan, std::string showFolder);
