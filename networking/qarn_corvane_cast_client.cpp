/*
 * Adds the commands that fetch songs, artwork, metadata and versions to the logged-in client.
 * Replies that become files are stored directly in the caller's folder, which is created when
 * missing, and the path written is returned. Names taken from a reply are first reduced to allowed
 * characters, and the finished path is then checked against the folder. A reply of the wrong shape
 * is reported as ServerCommError with the command's name.
 */
#include "networking/qarn_corvane_cast_client.h"

#include <unistd.h>
#include <fstream>
#include <ios>
#include <optional>
#include <system_error>

#include "core/content_codec.h"
#include "kit/json_tree.h"
#include "networking/force_allowed.h"
#include "networking/server_comm_error.h"

namespace qarn::networking {
namespace {

// The target for a name already reduced by ForceAllowed, confirmed to lie directly in
// `folder`.
std::filesystem::path TargetInFolder(const std::filesystem::path& folder, const std::string& name,
                                     const std::string& command) {
  std::filesystem::path base = std::filesystem::absolute(folder).lexically_normal();
  // A folder given with a trailing slash has an empty last component. "/data/shows/" becomes
  // "/data/shows", since the comparison with parent_path below would otherwise fail.
  if (!base.has_filename())
    base = base.parent_path();
  const std::filesystem::path target = (base / name).lexically_normal();
  // The name must be exactly one component: "a/b" would have the parent "/data/shows/a", and ".."
  // would leave the folder, so both are refused.
  if (name.empty() || target.parent_path() != base || target.filename() != std::filesystem::path(name))
    throw ServerCommError("Malformed reply to " + command);
  return target;
}

void MakeFolder(const std::filesystem::path& folder) {
  // Missing parent folders are created too, and a failure throws.
  if (!std::filesystem::is_directory(folder))
    std::filesystem::create_directories(folder);
}

}  // namespace

QarnCorvaneCastClient::QarnCorvaneCastClient(const std::string& host, int port, int timeoutMs)
    : QarnClient(host, port, timeoutMs) {}

QarnCorvaneCastClient::QarnCorvaneCastClient(const std::string& host, std::unique_ptr<ISocket> socket)
    : QarnClient(host, std::move(socket)) {}

std::filesystem::path QarnCorvaneCastClient::GetArtwork(std::filesystem::path folder) {
  static const std::string kCommand = "get_artwork";
  SendCommand_(kCommand);
  GetAndCheckResult(kCommand);
  // The whole image is received before the disk is touched, so a failed transfer creates neither
  // folder nor file.
  const std::vector<uint8_t> image = GetByteChunk_();
  MakeFolder(folder);
  const std::filesystem::path target = TargetInFolder(folder, "AlbumArtwork.jpg", kCommand);
  qarn::core::WriteFileAtomically(target.string(),
                                  std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
  return target;
}

std::filesystem::path QarnCorvaneCastClient::GetCorvaneFileByNumber(std::string number, std::filesystem::path folder) {
  static const std::string kCommand = "get_corvane_file_by_number";
  SendCommand_(kCommand);
  // The argument travels as a quoted string in a chunk, so 1042 is sent as 6 bytes after the
  // count.
  const std::string quoted = "\"" + number + "\"";
  SendByteChunk_(BinaryVector(reinterpret_cast<const uint8_t*>(quoted.data()),
                              reinterpret_cast<const uint8_t*>(quoted.data()) + quoted.size()));
  GetAndCheckResult(kCommand);

  // The reply has two parts: a JSON chunk describing the song, then the song's bytes without a
  // count of their own. data_size is the only statement of their length.
  const std::vector<uint8_t> chunk = GetByteChunk_();
  const std::optional<kit::JsonNode> root =
      kit::ReadJson(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()),
                    {.validateEncoding = true, .wholeInput = true})
          .tree;
  // The reference returned points into root, so it is valid only as long as root is.
  auto member = [&](const char* name, kit::JsonNode::Type type) -> const kit::JsonNode& {
    const kit::JsonNode* node = root ? root->Find(name) : nullptr;
    if (!node || node->type != type)
      throw ServerCommError("Malformed reply to " + kCommand);
    return *node;
  };
  const std::string songName = member("song_name", kit::JsonNode::Type::String).text;
  const std::string songNumber = member("song_number", kit::JsonNode::Type::String).text;
  const int64_t dataSize = member("data_size", kit::JsonNode::Type::Integer).integer;
  // A negative size would turn into a huge one in the cast to size_t further down.
  if (dataSize < 0 || dataSize > INT32_MAX)
    throw ServerCommError("Malformed reply to " + kCommand);

  // The song number names the file; without a usable one there is no name.
  const std::string fileNumber = qarn::ForceAllowed(songNumber);
  if (fileNumber.empty())
    throw ServerCommError("Malformed reply to " + kCommand);

  // The message carries the texts as received, and only the file name uses the reduced forms.
  ReportProgress("Downloading song " + songNumber + ": " + songName);
  MakeFolder(folder);
  const std::filesystem::path target =
      TargetInFolder(folder, fileNumber + " " + qarn::ForceAllowed(songName) + ".cvd", kCommand);

  // The song streams to a temporary file that replaces the target only when complete.
  const std::filesystem::path temporary =
      target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  // For "12 AB.cvd" and process 4711 the temporary file is ".12 AB.cvd.4711.tmp". It lies beside
  // the target so that the rename stays within one file system.
  try {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out)
      throw std::ios_base::failure("Failed to open " + target.string() + " for writing");
    RecvIntoFile(out, static_cast<size_t>(dataSize));
    // Closing flushes the buffered bytes, so the check after it also catches late write errors,
    // such as a full disk, before the target is replaced.
    out.close();
    if (!out)
      throw std::ios_base::failure("Failed to write " + target.string());
    std::filesystem::rename(temporary, target);
  } catch (...) {
    std::error_code ignored;
    // Uses the overload without exceptions, so a failed removal cannot hide the error being passed
    // on. It also copes with a temporary file that was never created.
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  return target;
}

std::unique_ptr<qarn::meta::QarnFileMetadataDict> QarnCorvaneCastClient::GetCorvaneFileInfo() {
  static const std::string kCommand = "get_corvane_file_info";
  SendCommand_(kCommand);
  GetAndCheckResult(kCommand);
  const std::vector<uint8_t> chunk = GetByteChunk_();
  // Translates the parser's std::invalid_argument so that callers meet the same error type as for
  // other malformed replies. Other exceptions pass through.
  try {
    return qarn::meta::QarnFileMetadataDict::CreateFromString(
        std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
  } catch (const std::invalid_argument&) {
    throw ServerCommError("Malformed reply to " + kCommand);
  }
}

MajorMinorVersion<uint16_t> QarnCorvaneCastClient::GetCorvaneVersion() {
  SendCommand_("get_corvane_version");
  GetAndCheckResult("get_corvane_version");
  // The payload is just the two 16-bit numbers, without a chunk count before them.
  return ReadVersion_();
}

// Asks for the version alone, whereas GetLatestLog transfers the log along with it.
MajorMinorVersion<uint16_t> QarnCorvaneCastClient::GetLatestLogVersion() {
  SendCommand_("get_latest_log_version");
  GetAndCheckResult("get_latest_log_version");
  return ReadVersion_();
}

}  // namespace qarn::networking
