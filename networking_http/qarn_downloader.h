#pragma once
// A download followed by the re-encoding of the file from the storage type it is
// served in to the one it is stored in (storage_recode.h). Used for single change-log
// versions.
//
// Everything happens in memory: the target file is replaced (temporary file and
// rename) only when the download, the decipher and the re-encipher have all
// succeeded. Every failure throws and leaves the target as it was:
//   - std::invalid_argument for unknown types or missing keys, before any request;
//   - DownloadError for a refused link, no server, an HTTP error, a time-out, a
//     transfer that broke off or a body over 256 MiB;
//   - qarn_sec::SecurityError for a served file that cannot be deciphered;
//   - kit::IoError when the target cannot be written.
// The link is never logged nor part of any error text.
//
// Threads: blocks the calling thread in a local event loop (see SynchronousDownloader).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qarn::networking {

// "Download failed with code <n>: <what>", as the progress object reports it.
class DownloadError : public std::runtime_error {
 public:
  DownloadError(int code, const std::string& text)
      : std::runtime_error("Download failed with code " + std::to_string(code) + ": " + text), m_code(code) {}
  // The HTTP status, or 0 / the transport error's code when no status arrived.
  int Code() const { return m_code; }

 private:
  int m_code;
};

class QARNDownloader {
 public:
  // The download time-out of NetworkSettings.
  QARNDownloader();
  explicit QARNDownloader(std::chrono::milliseconds timeout);
  ~QARNDownloader();
  QARNDownloader(QARNDownloader&&) noexcept;
  QARNDownloader& operator=(QARNDownloader&&) noexcept;
  QARNDownloader(const QARNDownloader&) = delete;
  QARNDownloader& operator=(const QARNDownloader&) = delete;

  // Downloads `url` (served as `sourceType`, deciphered with the source key) and
  // stores it at `path` as `destinationType` with the key and initial value.
  void Download(const std::string& url, const std::string& path, const std::string& sourceType,
                const uint8_t* sourceKey, size_t sourceKeySize, const std::string& destinationType, const uint8_t* key,
                size_t keySize, const uint8_t* initialValue, size_t initialValueSize);

 private:
  std::chrono::milliseconds m_timeout;
};

}  // namespace qarn::networking
