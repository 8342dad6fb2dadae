#pragma once
// One file of a show download on a thread of its own: fetch the link into memory,
// decipher it from the served storage type, re-encipher it into the local one and
// write it whole (temporary file and rename). Nothing is written unless every step
// succeeded; no exception leaves the thread, its text becomes the file's error.
//
// Threads: a record is written only by its thread and read after the join. The
// callbacks are called from every file thread at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "networking_http/download_callbacks.h"

namespace qarn_download {

class DownloadThread {
 public:
  void Run(std::string name, std::string url, std::string destination, std::string sourceType,
           std::vector<uint8_t> sourceKey, std::string destinationType, std::vector<uint8_t> key,
           std::vector<uint8_t> initialValue, std::shared_ptr<qarn::networking::DownloadCallbacks> callbacks,
           const std::atomic<bool>* cancel, int64_t expectedSize);

  bool success = false;
  // Set when the cancel flag ended the transfer; not a failure.
  bool cancelled = false;
  std::string error;
};

using DownloadThreads = std::vector<std::pair<std::thread, std::unique_ptr<DownloadThread>>>;

// Copies every argument and starts the file's thread; returns at once. `cancel` may
// be null. `expectedSize` is the served size the plan names: a body of any other size
// fails the file, and the transfer stops once more has arrived; -1 when unknown.
void DownloadFile(DownloadThreads& threads, const char* name, const char* url, const char* destination,
                  const char* sourceType, const uint8_t* sourceKey, size_t sourceKeySize, const char* destinationType,
                  uint8_t* key, size_t keySize, uint8_t* initialValue, size_t initialValueSize,
                  std::shared_ptr<qarn::networking::DownloadCallbacks> callbacks,
                  const std::atomic<bool>* cancel = nullptr, int64_t expectedSize = -1);

// Joins every thread in order. When a file failed, throws DownloadException with the
// first failure's text (the records stay in the vector); otherwise empties it.
// Cancelled files are not failures.
void WaitForAllThreads(DownloadThreads& threads);

}  // namespace qarn_download
