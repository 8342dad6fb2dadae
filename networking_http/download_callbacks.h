#pragma once
// What a download reports to its caller, and the counts one download keeps.

#include <cstdint>
#include <functional>
#include <string>

namespace qarn::networking {

// Filled by the caller and held by std::shared_ptr. A show download calls these from
// up to 16 file threads at once, so the targets must be thread-safe. A member without
// a target is skipped.
struct DownloadCallbacks {
  // The show download's step texts.
  std::function<void(std::string text)> statusCallback;
  // "Download failed with code <n>: <what>"; never carries a link.
  std::function<void(std::string text)> failureCallback;
  std::function<void(std::string name, uint64_t received, uint64_t total)> progressCallback;
  // Bytes of a whole show download, once per show.
  std::function<void(long totalBytes)> totalSizeCallback;
  // Not called by the downloaders; for the caller's own error reports.
  std::function<void(std::string text)> errorCallback;
};

// Shared by every copy of one ProgressCallback.
struct DownloadMetrics {
  uint64_t callbackCount = 0;
  // The last reported count.
  int64_t bytesReceived = 0;
  // Seconds since 1970-01-01 UTC, millisecond resolution.
  double startTime = 0.0;
  double endTime = 0.0;
  // endTime - startTime, seconds.
  double duration = 0.0;
};

}  // namespace qarn::networking
