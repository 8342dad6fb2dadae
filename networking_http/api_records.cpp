/*
 * Turns JSON reply bodies into the API records, refusing a body as soon as one required member
 * does not fit. Each ParseReply overload that reads its body goes through ParseObject, finds the
 * part that holds its data and hands the members to the typed readers. Those check presence, type
 * and range before they assign, and their false travels straight up to the caller. Records are
 * filled in place, so after a false the caller must not use the contents. No state is shared
 * between calls.
 */
#include "networking_http/api_records.h"

#include <limits>
#include <optional>

#include "networking_http/reply_json.h"

namespace qarn::networking {
namespace {

// Typed reads of one member; false when it is missing or of another type.
bool ReadString(const JsonNode& object, std::string_view key, std::string& out) {
  const JsonNode* node = object.Find(key);
  // The pointer test must come first, since Find gives null for a missing member. An empty string
  // is still a string and passes.
  if (node == nullptr || node->type != JsonNode::Type::String)
    return false;
  out = node->text;
  return true;
}

// A text the server may leave out or send as null: then empty.
bool ReadOptionalString(const JsonNode& object, std::string_view key, std::string& out) {
  const JsonNode* node = object.Find(key);
  if (node == nullptr || node->type == JsonNode::Type::Null) {
    // Cleared explicitly, so that a reused record does not keep an earlier text. A member that is
    // present but neither text nor null goes on to ReadString and is refused.
    out.clear();
    return true;
  }
  return ReadString(object, key, out);
}

// Both bounds are included, and out is untouched on failure. The other integer readers build on
// this one, so the type check lives here alone.
bool ReadInteger(const JsonNode& object, std::string_view key, int64_t min, int64_t max, int64_t& out) {
  const JsonNode* node = object.Find(key);
  if (node == nullptr || node->type != JsonNode::Type::Integer || node->integer < min || node->integer > max)
    return false;
  out = node->integer;
  return true;
}

bool ReadInt64(const JsonNode& object, std::string_view key, int64_t& out) {
  // The bounds span the whole type, so only a missing member or one of another type fails.
  return ReadInteger(object, key, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), out);
}

bool ReadInt32(const JsonNode& object, std::string_view key, int32_t& out) {
  int64_t value = 0;
  // Checked against the 32-bit range before the cast: 2147483648 is refused and does not wrap to a
  // negative number.
  if (!ReadInteger(object, key, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value))
    return false;
  out = static_cast<int32_t>(value);
  return true;
}

// Version numbers are kept as their low byte (300 reads as 44).
bool ReadLowByte(const JsonNode& object, std::string_view key, uint8_t& out) {
  int64_t value = 0;
  if (!ReadInt64(object, key, value))
    return false;
  // The detour through unsigned makes the mask well defined for negative numbers too: -1 gives
  // 255.
  out = static_cast<uint8_t>(static_cast<uint64_t>(value) & 0xffu);
  return true;
}

bool ReadUint32(const JsonNode& object, std::string_view key, uint32_t& out) {
  int64_t value = 0;
  // Accepts 0 to 4294967295; -1 and 4294967296 are refused, so the cast below loses nothing.
  if (!ReadInteger(object, key, 0, std::numeric_limits<uint32_t>::max(), value))
    return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool ReadFileInfo(const JsonNode& node, FileInfo& file) {
  // The chain stops at the first member that fails, with the earlier ones already assigned; the
  // caller drops the file then. The bound on size is what later size arithmetic relies on. Only
  // the two recommended names may be missing or null.
  return node.type == JsonNode::Type::Object && ReadString(node, "cloud_id", file.cloud_id) &&
         ReadString(node, "file_type", file.file_type) &&
         ReadInt64(node, "original_file_created", file.original_file_created) &&
         ReadInt64(node, "file_uploaded", file.file_uploaded) &&
         ReadInteger(node, "size", 0, kMaxServedFileSize, file.size) && ReadString(node, "checksum", file.checksum) &&
         ReadString(node, "checksum_type", file.checksum_type) && ReadString(node, "key", file.key) &&
         ReadString(node, "etype", file.etype) && ReadString(node, "link", file.link) &&
         ReadOptionalString(node, "recommended_filename", file.recommended_filename) &&
         ReadOptionalString(node, "recommended_location", file.recommended_location) &&
         ReadInt32(node, "major_version", file.major_version) && ReadInt32(node, "minor_version", file.minor_version);
}

bool ReadChangelogInfo(const JsonNode& node, ChangelogInfo& info) {
  return node.type == JsonNode::Type::Object && ReadLowByte(node, "major", info.major) &&
         ReadLowByte(node, "minor", info.minor) && ReadUint32(node, "update_time", info.update_time);
}

std::optional<JsonNode> ParseObject(std::string_view body) {
  // Nodes found later are pointers into this tree, so callers must keep the returned root alive
  // while they read from it. An array or a bare value at the top counts as no reply.
  std::optional<JsonNode> root = ParseJson(body);
  if (!root || root->type != JsonNode::Type::Object)
    return std::nullopt;
  return root;
}

}  // namespace

bool ParseReply(std::string_view body, FileInfoList& record) {
  const std::optional<JsonNode> root = ParseObject(body);
  if (!root)
    return false;
  const JsonNode* files = root->Find("files");
  // An empty array passes: a show without files is a valid answer.
  if (files == nullptr || files->type != JsonNode::Type::Array)
    return false;
  // Emptied first because the caller may pass a record that already holds files; otherwise the new
  // ones would be added to them.
  record.files.clear();
  record.files.reserve(files->items.size());
  for (const JsonNode& item : files->items) {
    FileInfo file;
    // One bad file refuses the whole list, so no caller works with a list that silently lacks an
    // entry.
    if (!ReadFileInfo(item, file))
      return false;
    record.files.push_back(std::move(file));
  }
  return ReadString(*root, "customer_name", record.customer_name) && ReadString(*root, "show_name", record.show_name) &&
         ReadString(*root, "license_id", record.license_id);
}

bool ParseReply(std::string_view body, ChangelogInfo& record) {
  const std::optional<JsonNode> root = ParseObject(body);
  // Here the members sit directly in the top object, while the list and full variants look below
  // "result".
  return root && ReadChangelogInfo(*root, record);
}

bool ParseReply(std::string_view body, ChangelogInfoList& record) {
  const std::optional<JsonNode> root = ParseObject(body);
  if (!root)
    return false;
  const JsonNode* result = root->Find("result");
  // A missing "result" is carried on as null, so one test below covers both missing levels and a
  // wrong type.
  const JsonNode* logs = result == nullptr ? nullptr : result->Find("available_logs");
  if (logs == nullptr || logs->type != JsonNode::Type::Array)
    return false;
  record.available_logs.clear();
  for (const JsonNode& item : logs->items) {
    ChangelogInfo info;
    if (!ReadChangelogInfo(item, info))
      return false;
    record.available_logs.push_back(info);
  }
  return true;
}

bool ParseReply(std::string_view body, ChangelogFullInfo& record) {
  const std::optional<JsonNode> root = ParseObject(body);
  if (!root)
    return false;
  const JsonNode* result = root->Find("result");
  if (result == nullptr || result->type != JsonNode::Type::Object)
    return false;
  // Read into a separate ChangelogInfo so that the checks for the three version members are
  // shared, then copied over once all three are good.
  ChangelogInfo info;
  if (!ReadChangelogInfo(*result, info))
    return false;
  record.major = info.major;
  record.minor = info.minor;
  record.update_time = info.update_time;
  // Unlike the recommended names in a file list, this file name is required: missing or null
  // refuses the reply. Its key is also spelled in camel case.
  return ReadString(*result, "download_link", record.download_link) && ReadString(*result, "key", record.key) &&
         ReadString(*result, "etype", record.etype) &&
         ReadString(*result, "recommendedFilename", record.recommendedFilename);
}

bool ParseReply(std::string_view body, ShowInfo& record) {
  const std::optional<JsonNode> root = ParseObject(body);
  if (!root)
    return false;
  const JsonNode* info = root->Find("show_info");
  // The type is tested before the members are read, so a "show_info" that is null or text is
  // refused.
  return info != nullptr && info->type == JsonNode::Type::Object &&
         ReadString(*info, "customer_name", record.customer_name) && ReadString(*info, "show_name", record.show_name) &&
         ReadString(*info, "license_id", record.license_id) && ReadString(*info, "license_type", record.license_type);
}

// Any body passes, even an empty one, so a true here says nothing about what the server answered.
bool ParseReply(std::string_view, UploadResult&) { return true; }

}  // namespace qarn::networking
