#pragma once
// A blocking GET of one link into one file or into memory, with a time-out for the
// whole transfer, reporting to a progress object.
//
// Only a 200 reply whose body arrived whole (no transport error, as many bytes as it
// announced, and as many as the caller expects when it knows the size) counts: the file is then written through a
// temporary file in its folder and renamed over the target, so a failure (refused
// link, no server, certificate error, HTTP error, time-out, full disk) leaves the
// target absent or as it was. Failures are reported through the progress object's
// DownloadFailed with a code and a fixed text (the HTTP status with "HTTP Response not
// success", 0 with "Refused link", "Timeout Error", "Download cut short" or a size
// text (see SetExpectedSize), or the transport error's code
// with its enumerator's name); Qt's error texts quote the link, whose query may hold
// access tokens, so they are never passed on.
//
// Threads: blocks the calling thread in a local event loop; reports run on it. Any
// thread may download while a QCoreApplication exists; one downloader per thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "networking_http/api_records.h"
#include "networking_http/progress_callback.h"

namespace qarn::networking {

class SynchronousDownloader {
 public:
  // The time-out of NetworkSettings (five minutes unless the program changed it).
  SynchronousDownloader();
  explicit SynchronousDownloader(std::chrono::milliseconds timeout);
  ~SynchronousDownloader();
  SynchronousDownloader(SynchronousDownloader&&) noexcept;
  SynchronousDownloader& operator=(SynchronousDownloader&&) noexcept;
  SynchronousDownloader(const SynchronousDownloader&) = delete;
  SynchronousDownloader& operator=(const SynchronousDownloader&) = delete;

  // Fetches `url` into the file `path`; true when the file now holds the body of a
  // 200 reply. `progress` may be empty; it is kept until the next download.
  bool Download(const std::string& url, const std::string& path, std::unique_ptr<ProgressCallback> progress);

  // Fetches `url` into `body` for callers that re-encode before storing; true for a
  // 200 reply, and `body` is touched only then. Reports DownloadComplete on success.
  bool Fetch(const std::string& url, std::vector<uint8_t>& body, std::unique_ptr<ProgressCallback> progress);

  // A flag another thread may set to abandon the transfer: it is polled every 100 ms,
  // and a cancelled transfer ends silently (no failure report, nothing written) with
  // WasCancelled() true. Null (the default) means no cancel.
  void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }
  bool WasCancelled() const { return m_cancelled; }

  // The exact size the body must have, as the download plan names it; -1 (the default)
  // when it is not known. The transfer stops as soon as more has arrived, and a body of
  // another size fails ("Download larger than expected", "Download size not as
  // expected").
  void SetExpectedSize(int64_t bytes) { m_expectedSize = bytes; }
  // The most a body of unknown size may hold (by default kMaxServedFileSize); a longer
  // one is abandoned as soon as it passes this ("Download larger than expected").
  void SetSizeLimit(int64_t bytes) { m_sizeLimit = bytes; }

  // The code and text of the latest failure (0 and empty after a success).
  int GetLastFailureCode() const { return m_failureCode; }
  const std::string& GetLastFailureText() const { return m_failureText; }

 private:
  bool Transfer_(const std::string& url, std::vector<uint8_t>& body);
  void Fail_(int code, const std::string& text);

  std::chrono::milliseconds m_timeout;
  std::unique_ptr<ProgressCallback> m_progress;
  const std::atomic<bool>* m_cancel = nullptr;
  int64_t m_expectedSize = -1;
  int64_t m_sizeLimit = kMaxServedFileSize;
  bool m_cancelled = false;
  int m_failureCode = 0;
  std::string m_failureText;
};

}  // namespace qarn::networking
