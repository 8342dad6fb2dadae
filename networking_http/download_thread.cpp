/*
 * Downloads files on one thread each and gathers their results. DownloadFile starts a thread that
 * runs DownloadThread::Run on its own record; Run fetches the file into memory, converts it to its
 * storage type and writes it out. Run reports through the record's success, cancelled and error
 * members and lets no exception out. WaitForAllThreads must follow: it joins the threads and only
 * then reads the records, throwing the first failure it finds.
 */
#include "networking_http/download_thread.h"

#include <filesystem>
#include <string_view>

#include "kit/cout_buffer.h"
#include "networking_http/download_exception.h"
#include "networking_http/progress_callback.h"
#include "networking_http/storage_recode.h"
#include "networking_http/synchronous_downloader.h"
#include "security/atomic_file.h"

namespace qarn_download {
namespace {

// Owner may read and write, everyone else only read.
constexpr unsigned kFileMode = 0644;
constexpr const char* kNetworkError =
    "There has been a network error. Please check your network connection and try again.";

// The show download stores each file as ".<name>.download.tmp" beside its target
// first; reports name the target.
std::string ReportName(const std::string& destination) {
  const std::filesystem::path path(destination);
  const std::string file = path.filename().string();
  constexpr std::string_view kStaged = ".download.tmp";
  // The size test demands at least one character of real name between the dot and the suffix. For
  // "show/.song.mp3.download.tmp" the file part has 22 characters, so 22 - 1 - 13 = 8 are kept and
  // the report names "show/song.mp3".
  if (file.size() > kStaged.size() + 1 && file.front() == '.' && file.ends_with(kStaged))
    return (path.parent_path() / file.substr(1, file.size() - 1 - kStaged.size())).string();
  return destination;
}

}  // namespace

void DownloadThread::Run(std::string name, std::string url, std::string destination, std::string sourceType,
                         std::vector<uint8_t> sourceKey, std::string destinationType, std::vector<uint8_t> key,
                         std::vector<uint8_t> initialValue,
                         std::shared_ptr<qarn::networking::DownloadCallbacks> callbacks,
                         const std::atomic<bool>* cancel, int64_t expectedSize) {
  try {
    // Done before any network traffic, so a wrong type or key costs no download.
    qarn::networking::CheckStorageTypes(sourceType, sourceKey, destinationType, key);
    auto progress = std::make_unique<qarn::networking::ProgressCallback>(ReportName(destination));
    progress->SetGuiCallback(callbacks);
    qarn::networking::SynchronousDownloader downloader;
    downloader.SetCancelFlag(cancel);
    downloader.SetExpectedSize(expectedSize);
    std::vector<uint8_t> served;
    if (!downloader.Fetch(url, served, std::move(progress))) {
      // Fetch answers false for a cancelled download as well as a failed one. Cancelling leaves
      // error empty, and the waiting side does not treat it as a failure.
      if (downloader.WasCancelled()) {
        cancelled = true;
        return;
      }
      throw std::runtime_error(kNetworkError);
    }
    const std::vector<uint8_t> stored =
        qarn::networking::RecodeServedFile(served, sourceType, sourceKey, destinationType, key, initialValue);
    // Reached only with a fully fetched and converted file, so an earlier failure leaves the
    // destination untouched.
    qarn_sec::WriteFileAtomically(destination, stored, kFileMode);
    // Set last, so that a failed write also counts as a failure.
    success = true;
  } catch (const std::invalid_argument& refused) {
    // The storage-type checks name the source type; the file's id says which file.
    const std::string text = refused.what();
    // This handler must stand before the one for std::exception, the base class, or the text would
    // never be adapted.
    error = text.starts_with("Unknown EType on source") ? "Unknown EType on " + name + "." : text;
    kit::WriteErrorLine(error);
  } catch (const std::exception& failure) {
    error = failure.what();
    kit::WriteErrorLine(error);
  } catch (...) {
    // Needed because an exception that leaves a thread's function ends the whole process.
    error = "Unknown failure while downloading " + name + ".";
    kit::WriteErrorLine(error);
  }
}

void DownloadFile(DownloadThreads& threads, const char* name, const char* url, const char* destination,
                  const char* sourceType, const uint8_t* sourceKey, size_t sourceKeySize, const char* destinationType,
                  uint8_t* key, size_t keySize, uint8_t* initialValue, size_t initialValueSize,
                  std::shared_ptr<qarn::networking::DownloadCallbacks> callbacks, const std::atomic<bool>* cancel,
                  int64_t expectedSize) {
  // Room first: a vector that failed to grow would drop a joinable thread.
  threads.reserve(threads.size() + 1);
  auto record = std::make_unique<DownloadThread>();
  // The record is on the heap, so this pointer stays valid when its owner is moved into the vector
  // and when the vector grows.
  DownloadThread* runner = record.get();
  // Texts and byte ranges are copied on the calling thread, so the caller may free its buffers
  // once this returns. The cancel flag is passed as a bare pointer and must live until the thread
  // is joined.
  std::thread thread(&DownloadThread::Run, runner, std::string(name), std::string(url), std::string(destination),
                     std::string(sourceType), std::vector<uint8_t>(sourceKey, sourceKey + sourceKeySize),
                     std::string(destinationType), std::vector<uint8_t>(key, key + keySize),
                     std::vector<uint8_t>(initialValue, initialValue + initialValueSize), std::move(callbacks), cancel,
                     expectedSize);
  threads.emplace_back(std::move(thread), std::move(record));
}

void WaitForAllThreads(DownloadThreads& threads) {
  // All threads are joined before any result is judged: reading a record earlier would race with
  // Run, and throwing early would leave threads running.
  for (auto& [thread, record] : threads) {
    if (thread.joinable())
      thread.join();
  }
  for (const auto& [thread, record] : threads) {
    // The first failure in starting order wins. The list is not cleared then, so the caller still
    // holds every record.
    if (!record->success && !record->cancelled)
      throw DownloadException(record->error);
  }
  threads.clear();
}

}  // namespace qarn_download
