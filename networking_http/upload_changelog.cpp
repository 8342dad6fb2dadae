/*
 * Reads a change log from disk, stamps it with the requested version, enciphers it with the show's
 * key and posts it through NetworkApiInterface. The cheap argument checks come first, then the
 * file and key work, and the network call last, so a local failure sends nothing. Every failure,
 * whether a failed check, a standard exception or a server status, ends in Refuse.
 */
#include "networking_http/upload_changelog.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/change_log.h"
#include "kit/cout_buffer.h"
#include "networking_http/network_api_interface.h"
#include "networking_http/network_settings.h"
#include "networking_http/reply_excerpt.h"
#include "security/atomic_file.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"

namespace qarn::networking {
namespace {

// Change logs are small; anything larger is not one.
constexpr uint64_t kMaxChangeLogBytes = 256u * 1024u * 1024u;

// Returns false so that a caller can report and leave in one statement.
bool Refuse(const std::string& why) {
  kit::WriteErrorLine("Change-log upload failed: " + why);
  return false;
}

}  // namespace

bool UploadChangelog(qarn::core::DataVector editorCode, std::string changeLogPath, int major, int minor,
                     qarn::core::ApiCredential credential, std::string keyLocation, qarn::core::ProductType type) {
  try {
    // Must come before the narrowing casts below, where 256 would turn into 0 and -1 into 255.
    if (major < 0 || major > 255 || minor < 0 || minor > 255)
      return Refuse("version " + std::to_string(major) + "." + std::to_string(minor) + " is outside 0..255");
    if (editorCode.empty())
      return Refuse("Editor call made without including Editor Code.");

    NetworkApiInterface api(GetNetworkSettings().apiBaseUrl);
    api.SetApiCredentials(credential, qarn::core::ApiCredential(editorCode.bytes()), type);

    const std::string keyPath = qarn_sec::KeyPathForShow(keyLocation);
    const std::string stored = qarn_sec::ReadWholeFile(changeLogPath, kMaxChangeLogBytes);
    // Read plain or enciphered as the file's first bytes say; always sent enciphered
    // with the show's key and change-log initial value.
    const qarn_sec::ShowContentCodec codec(qarn_sec::WriteForm::Enciphered);
    CL::ChangeLog log =
        CL::ChangeLog::FromBytes(codec.Decode(qarn::core::ContentKind::ChangeLog, stored, keyPath), changeLogPath);
    // Changes only the copy in memory: a file saved as 1.1 and uploaded as 1.12 goes out as 1.12,
    // while this function leaves the file as it was.
    log.SetVersion(cmn::QARNVersion(static_cast<uint16_t>(major), static_cast<uint16_t>(minor)));
    const std::string bytes = codec.Encode(qarn::core::ContentKind::ChangeLog, log.SaveToVector(), keyPath);

    const auto result = api.SendChangelogByVersion(qarn::core::DataVector(std::string_view(bytes)),
                                                   static_cast<uint8_t>(major), static_cast<uint8_t>(minor));
    if (result.GetStatusCode() == NetworkApiInterface::API_SUCCESS)
      return true;
    // Both codes are handed over in hex because a server's page may echo the request, and they
    // must not reach standard error.
    return Refuse("result.code = " + std::to_string(result.GetStatusCode()) + ", result.message = " +
                  ReplyExcerpt(result.GetMessageString(),
                               {credential.ToHex(), qarn::core::ApiCredential(editorCode.bytes()).ToHex()}));
  } catch (const std::exception& error) {
    return Refuse(error.what());
  }
}

}  // namespace qarn::networking
