/*
 * Downloads one file, converts it from the served storage type to the local one and writes it to
 * disk. The steps run in a fixed order on the calling thread, each on the complete output of the
 * one before. An exception in an early step therefore leaves before the file at the destination
 * path is touched.
 */
#include "networking_http/qarn_downloader.h"

#include <span>
#include <vector>

#include "networking_http/network_settings.h"
#include "networking_http/storage_recode.h"
#include "networking_http/synchronous_downloader.h"
#include "security/atomic_file.h"

namespace qarn::networking {
namespace {

constexpr unsigned kFileMode = 0644;
// Change logs, the files fetched here, are far smaller; an endless or absurd body is
// abandoned once it passes this rather than held in memory.
constexpr int64_t kMaxDownloadBytes = 256 * 1024 * 1024;

// A null pointer gives an empty span whatever the size says, since a span over null with a
// non-zero size would be invalid.
std::span<const uint8_t> Bytes(const uint8_t* data, size_t size) {
  return data == nullptr ? std::span<const uint8_t>() : std::span<const uint8_t>(data, size);
}

}  // namespace

// The time-out is read once here, so a later change of the settings does not reach this object.
QARNDownloader::QARNDownloader() : m_timeout(GetNetworkSettings().downloadTimeout) {}

QARNDownloader::QARNDownloader(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

QARNDownloader::~QARNDownloader() = default;
QARNDownloader::QARNDownloader(QARNDownloader&&) noexcept = default;
QARNDownloader& QARNDownloader::operator=(QARNDownloader&&) noexcept = default;

void QARNDownloader::Download(const std::string& url, const std::string& path, const std::string& sourceType,
                              const uint8_t* sourceKey, size_t sourceKeySize, const std::string& destinationType,
                              const uint8_t* key, size_t keySize, const uint8_t* initialValue,
                              size_t initialValueSize) {
  // These spans only view the caller's keys, which must stay alive and unchanged until Download
  // returns.
  const auto source = Bytes(sourceKey, sourceKeySize);
  const auto destination = Bytes(key, keySize);
  // Called before the transfer, so types or keys it rejects cost no download.
  CheckStorageTypes(sourceType, source, destinationType, destination);

  SynchronousDownloader downloader(m_timeout);
  downloader.SetSizeLimit(kMaxDownloadBytes);
  std::vector<uint8_t> served;
  // Fetch reports failure by its return value; the code and text are taken from the same
  // downloader and become the exception.
  if (!downloader.Fetch(url, served, nullptr))
    throw DownloadError(downloader.GetLastFailureCode(), downloader.GetLastFailureText());

  const std::vector<uint8_t> stored =
      RecodeServedFile(served, sourceType, source, destinationType, destination, Bytes(initialValue, initialValueSize));
  qarn_sec::WriteFileAtomically(path, stored, kFileMode);
}

}  // namespace qarn::networking
