#pragma once
// The TCP client for the files of Corvane shows: songs, artwork, file information and
// versions. Files from the server are written through a temporary file in the target
// folder and renamed, under names reduced by qarn::ForceAllowed, so a hostile reply
// can neither write outside the folder nor leave a half-written file.

#include <filesystem>
#include <memory>
#include <string>

#include "networking/qarn_client.h"
#include "networking/qarn_file_metadata_dict.h"

namespace qarn::networking {

class QarnCorvaneCastClient : public QarnClient {
 public:
  QarnCorvaneCastClient(const std::string& host, int port, int timeoutMs);
  QarnCorvaneCastClient(const std::string& host, std::unique_ptr<ISocket> socket);

  // Writes "AlbumArtwork.jpg" in `folder` (made when missing) and returns its path.
  std::filesystem::path GetArtwork(std::filesystem::path folder);
  // Writes "<song number> <song name>.cvd" in `folder` and returns its path.
  std::filesystem::path GetCorvaneFileByNumber(std::string number, std::filesystem::path folder);
  std::unique_ptr<qarn::meta::QarnFileMetadataDict> GetCorvaneFileInfo();
  MajorMinorVersion<uint16_t> GetCorvaneVersion();
  MajorMinorVersion<uint16_t> GetLatestLogVersion();
};

}  // namespace qarn::networking
