#pragma once
// The records the show server's API replies carry, and how each is read from a
// reply body. Replies are outside input: a body that is not the expected JSON (not an
// object, a required member missing, a member of another type or out of range)
// gives no record; it never crashes and never yields a half-filled record.
// Qt-free, so the fuzz build can parse replies too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qarn::networking {

// The largest file size a reply may name (1 TiB). Far above any show file, and low
// enough that sums and differences of sizes never overflow 64 bits.
inline constexpr int64_t kMaxServedFileSize = int64_t{1} << 40;

// One file of a show.
struct FileInfo {
  std::string cloud_id;
  // "SHOWDATA", "SCORE", "ARTWORK", "SONG", "LOG" or another text.
  std::string file_type;
  int64_t original_file_created = 0;
  int64_t file_uploaded = 0;
  // Size of the file as served, in bytes: 0 to kMaxServedFileSize, or no record.
  int64_t size = 0;
  std::string checksum;
  std::string checksum_type;
  // Hexadecimal text of the key that deciphers the served file.
  std::string key;
  // Storage type of the served file: "QARN1" or "NONE".
  std::string etype;
  // Where the file is fetched from. Carries access tokens: never logged.
  std::string link;
  // Suggested by the server; empty when missing or null. Outside input: see
  // server_file_name.h before it names a file.
  std::string recommended_filename;
  std::string recommended_location;
  int32_t major_version = 0;
  int32_t minor_version = 0;
};

struct FileInfoList {
  std::vector<FileInfo> files;
  std::string customer_name;
  std::string show_name;
  // The show's id on the server.
  std::string license_id;
};

// One change-log version.
struct ChangelogInfo {
  // The low byte of the number the server sends.
  uint8_t major = 0;
  uint8_t minor = 0;
  // Seconds since 1970-01-01 UTC.
  uint32_t update_time = 0;
};

struct ChangelogInfoList {
  std::vector<ChangelogInfo> available_logs;
};

// Where to fetch one change-log version.
struct ChangelogFullInfo {
  uint8_t major = 0;
  uint8_t minor = 0;
  uint32_t update_time = 0;
  // Carries access tokens: never logged.
  std::string download_link;
  std::string key;
  std::string etype;
  std::string recommendedFilename;
};

using ChangelogFullInfoList = std::vector<ChangelogFullInfo>;

// The upload's reply body is not read.
struct UploadResult {};

struct ShowInfo {
  std::string customer_name;
  std::string show_name;
  std::string license_id;
  // The show's product type as text (core/product_type.h).
  std::string license_type;
};

// Each fills `record` from a whole reply body and answers true, or answers false and
// leaves `record` in an unspecified but valid state.
bool ParseReply(std::string_view body, FileInfoList& record);
bool ParseReply(std::string_view body, ChangelogInfo& record);
bool ParseReply(std::string_view body, ChangelogInfoList& record);
bool ParseReply(std::string_view body, ChangelogFullInfo& record);
bool ParseReply(std::string_view body, ShowInfo& record);
// Always true: nothing is read.
bool ParseReply(std::string_view body, UploadResult& record);

}  // namespace qarn::networking
