/*
 * Runs one show download from start to end on the calling thread. Run asks the server for the
 * show, settles product, folder and key, and starts one thread for each accepted plan entry,
 * waiting after every full batch. Each thread writes to a temporary name that a Staging object has
 * recorded beforehand. The renames come only after the last wait, through Staging::Commit; until
 * then, leaving Run by any way lets the Staging destructor join the threads and take the files and
 * folders back out. Bookkeeping and leftover temporary files are cleared after the commit.
 */
#include "networking_http/show_download.h"

#include <QStandardPaths>

#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/make_directory.h"
#include "kit/cout_buffer.h"
#include "networking/force_allowed.h"
#include "networking_http/download_thread.h"
#include "networking_http/network_api_interface.h"
#include "networking_http/network_settings.h"
#include "networking_http/reply_excerpt.h"
#include "networking_http/staged_commit.h"
#include "security/crypt.h"
#include "security/key_file.h"

namespace qarn_download {
namespace fs = std::filesystem;
using qarn::core::ProductType;

namespace {

constexpr size_t kBatch = 16;
constexpr const char* kBookkeeping[] = {"sd_local_info", "sd_server_info", "cv_local_info", "cv_server_info"};

// Both the callback object and the function inside it may be absent; the text is then dropped.
void Status(const std::shared_ptr<qarn::networking::DownloadCallbacks>& callbacks, const std::string& text) {
  if (callbacks && callbacks->statusCallback)
    callbacks->statusCallback(text);
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// One folder inside the product folder, named from the show's names.
std::string ShowFolderName(const qarn::networking::ShowInfo& info) {
  // A part with nothing left after ForceAllowed is skipped together with its dash, so the name
  // does not begin or end with a separator added here. If both parts are skipped the result is
  // empty, which Run refuses, as the files would otherwise land directly in the product folder.
  std::string name;
  for (const std::string& part : {info.customer_name, info.show_name}) {
    const std::string allowed = qarn::ForceAllowed(part);
    if (allowed.empty())
      continue;
    if (!name.empty())
      name += "-";
    name += allowed;
  }
  return name;
}

void RemoveTemporaryFiles(const fs::path& folder) {
  // Collects first and deletes afterwards, because deleting entries while the iterator walks the
  // same folders leaves it unspecified what the iterator still visits. The extension test matches
  // both the ".download.tmp" files of this code and the ".previous.tmp" files of the commit.
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".tmp")
      leftovers.push_back(entry.path());
  }
  for (const fs::path& path : leftovers)
    fs::remove(path);
}

void RemoveBookkeepingFiles(const fs::path& showFolder) {
  std::cout << "Removing Extra Files... " << '\n';
  for (const char* name : kBookkeeping) {
    const fs::path path = showFolder / name;
    if (fs::is_regular_file(path)) {
      std::cout << "Removing " << name << " ... " << std::flush;
      fs::remove(path);
      std::cout << " done." << '\n';
    }
  }
  RemoveTemporaryFiles(showFolder);
}

// What one run has put into the show folder, so a failed or cancelled run can take it
// back out.
class Staging {
 public:
  explicit Staging(fs::path showFolder) : m_showFolder(std::move(showFolder)) {}
  // Covers each way out of Run once the object exists, exceptions included. After a successful
  // Commit the lists are empty and there is nothing to remove.
  ~Staging() { Discard(); }

  DownloadThreads threads;
  std::vector<std::pair<fs::path, fs::path>> staged;  // (stored, target)
  std::vector<fs::path> createdFolders;               // outermost first

  // Creates the folder with its missing parents and remembers just those that did not exist, so
  // Discard leaves older folders alone.
  void MakeFolder(const fs::path& folder) {
    std::vector<fs::path> missing;
    // Must run before create_directories, which would make everything exist. It climbs from the
    // inside out: for "a/b" with neither present it collects "a/b", then "a", and the reversed
    // insert below records "a" first.
    for (fs::path f = folder; !f.empty() && !fs::exists(f); f = f.parent_path())
      missing.push_back(f);
    fs::create_directories(folder);
    createdFolders.insert(createdFolders.end(), missing.rbegin(), missing.rend());
  }

  void JoinAll() {
    for (auto& [thread, record] : threads) {
      // Joining a thread that was already joined throws, so finished batches are passed over.
      if (thread.joinable())
        thread.join();
    }
  }

  // Joins every thread and removes what this run stored and the folders it made.
  void Discard() {
    // The threads must end before the files are deleted; one still running could write its file
    // again after the removal.
    JoinAll();
    threads.clear();
    std::error_code ignored;
    for (const auto& [stored, target] : staged)
      fs::remove(stored, ignored);
    staged.clear();
    // Goes from the innermost folder outwards, since a parent can be removed only once its
    // subfolders are gone.
    for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder)
      fs::remove(*folder, ignored);  // only when empty
    createdFolders.clear();
  }

  // All or nothing (staged_commit.h); `finish` runs once every file is in place. On a
  // failure the staged files are back under their own names for Discard.
  void Commit(const std::function<void()>& finish) {
    std::vector<StagedFile> files;
    files.reserve(staged.size());
    for (const auto& [stored, target] : staged)
      files.push_back({stored, target});
    CommitStagedFiles(files, finish);
    // Reached only when the commit has succeeded. If it throws, both lists stay filled and the
    // destructor still knows what to remove.
    staged.clear();
    createdFolders.clear();
  }

 private:
  fs::path m_showFolder;
};

qarn::ShowInfo Run(const qarn::core::ApiCredential& credential,
                   const std::shared_ptr<qarn::networking::DownloadCallbacks>& callbacks, std::atomic<bool>* cancel,
                   const std::string& dataRoot, ProductType expected, DownloadPlan* givenPlan) {
  qarn::networking::NetworkApiInterface api(qarn::networking::GetNetworkSettings().apiBaseUrl);
  api.SetApiCredentials(credential, ProductType::None);

  Status(callbacks, "Getting Show Info...");
  const auto infoResult = api.GetShowInfo();
  // An empty record is the sign of cancellation. Nothing has been created at this point, so there
  // is nothing to undo.
  if (Cancelled(cancel))
    return {};
  // Both conditions are needed, as the record is dereferenced right after. The credential's hex
  // form is cut from the message because the error text is written to standard error by
  // PerformShowDownload.
  if (infoResult.GetStatusCode() != qarn::networking::NetworkApiInterface::API_SUCCESS || !infoResult.HasRecord())
    throw DownloadException("Unable to Get Show Information." +
                            qarn::networking::ReplyExcerpt(infoResult.GetMessageString(), {credential.ToHex()}));
  const qarn::networking::ShowInfo& info = *infoResult.GetRecord();

  Status(callbacks, "Getting Show Data...");
  const std::optional<ProductType> product = qarn::core::ProductTypeFromString(info.license_type);
  // Tested before the check for supported products, so a known product other than the expected one
  // is reported as a mismatch, with the product the server named.
  if (product && expected != ProductType::None && *product != expected)
    throw ProductTypeException(qarn::core::ProductTypeToString(*product));
  if (!product || (*product != ProductType::Corvane && *product != ProductType::Velora))
    throw std::runtime_error("ShowInfo returned unsupported License Type " + info.license_type);

  const fs::path root =
      dataRoot.empty() ? fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString())
                       : fs::path(dataRoot);
  if (root.empty())
    throw DownloadException("There is no folder to install the show into.");
  // The check above leaves just two products, so "not Corvane" means Velora here. This folder is
  // made before the Staging object exists and therefore remains after a failed run.
  const fs::path productFolder = root / (*product == ProductType::Corvane ? "corvane" : "velora");
  qarn::MakeDirectoryIfNeeded(productFolder);

  const std::string folderName = ShowFolderName(info);
  if (folderName.empty())
    throw DownloadException("The server named the show with an unusable folder name.");
  const fs::path showFolder = productFolder / folderName;

  DownloadPlan plan;
  if (givenPlan) {
    // Works on a copy; the caller's plan is not changed.
    plan = *givenPlan;
  } else {
    Status(callbacks, "Getting Show Files...");
    const auto files = api.GetAllShowFiles();
    if (files.GetStatusCode() != qarn::networking::NetworkApiInterface::API_SUCCESS || !files.HasRecord())
      throw DownloadException("Getting file list failed: " +
                              qarn::networking::ReplyExcerpt(files.GetMessageString(), {credential.ToHex()}));
    plan = GetDownloadPlan(*files.GetRecord());
  }

  // Sizes of a reply are 0 .. 2^40 (api_records.h); a plan made elsewhere is checked
  // here, so the sum cannot overflow, and its file then fails against the plan.
  int64_t total = 0;
  for (const DownloadPlanEntry& entry : plan.entries) {
    if (entry.size >= 0 && entry.size <= qarn::networking::kMaxServedFileSize)
      total = entry.size > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max()
                                                                       : total + entry.size;
  }
  if (callbacks && callbacks->totalSizeCallback)
    callbacks->totalSizeCallback(static_cast<long>(total));

  // Must exist before the show folder is made, so that a folder created by this run is on its list
  // if anything below throws.
  Staging staging(showFolder);
  staging.MakeFolder(showFolder);

  // A show already on this machine keeps its key; a new one gets a fresh key, written
  // only when the download succeeds.
  const std::string keyPath = qarn_sec::KeyPathForShow(showFolder.string());
  // Decided once, before any file is fetched; the same answer later tells the commit whether a key
  // file has to be written.
  const bool newKey = !fs::exists(keyPath);
  const qarn_sec::ContentKeyRecord keyRecord =
      newKey ? qarn_sec::ContentKeyRecord::CreateRandom() : *qarn_sec::GetContentKeyRecord(keyPath);

  std::set<fs::path> targets;
  // Keeps the first refused entry's message. The loop goes on with the other entries, and the
  // message is thrown after the last wait.
  std::string firstFailure;
  size_t started = 0;
  for (const DownloadPlanEntry& entry : plan.entries) {
    if (Cancelled(cancel))
      break;
    // Normalising settles dots before the test: "a/../b.dat" becomes "b.dat" and is accepted,
    // while "../b.dat" leaves a relative path that starts with ".." and is refused. The file name
    // is empty for "sub/" or ".", which name a folder rather than a file.
    const fs::path target = (showFolder / entry.localPath).lexically_normal();
    const fs::path relative = target.lexically_relative(showFolder);
    const bool inside = !entry.localPath.empty() && !relative.empty() && *relative.begin() != ".." &&
                        !relative.is_absolute() && target.filename() != "";
    // The insert runs only for a target inside the folder. A repeated target is refused because
    // both downloads would write the same temporary file; "a.dat" and "x/../a.dat" count as the
    // same.
    if (!inside || !targets.insert(target).second) {
      if (firstFailure.empty())
        firstFailure = "The server named file " + entry.fileId + " with an unusable name.";
      continue;
    }
    if (entry.size < 0 || entry.size > qarn::networking::kMaxServedFileSize) {
      if (firstFailure.empty())
        firstFailure = "The server gave file " + entry.fileId + " an impossible size.";
      continue;
    }
    // Done on this thread before the download starts, so the new subfolder is recorded for
    // Discard.
    if (!fs::is_directory(target.parent_path()))
      staging.MakeFolder(target.parent_path());

    // Choice 0 leaves the key empty and choice 1 takes the show's content key. Another number
    // throws at once, unlike a bad name or size, and Staging cleans up.
    std::vector<uint8_t> key;
    if (entry.keyChoice == 1)
      key = keyRecord.GetKey();
    else if (entry.keyChoice != 0)
      throw std::runtime_error("Unknown encryption key for destination.");
    std::vector<uint8_t> initialValue;
    // Choice 0 passes no initial value, 1 and 2 take the two values kept in the key record, and 3
    // draws 16 new random bytes for this one file.
    switch (entry.initialValueChoice) {
      case 0:
        break;
      case 1:
        initialValue = keyRecord.GetChangeLogInitialValue();
        break;
      case 2:
        initialValue = keyRecord.GetShowDataInitialValue();
        break;
      case 3:
        initialValue = qarn_sec::GenerateRandomVector(16);
        break;
      default:
        throw std::runtime_error("Unknown encryption key for destination.");
    }

    // Lies in the target's own folder, so the later rename stays within one folder. For "a/b.dat"
    // the name is "a/.b.dat.download.tmp".
    const fs::path stored = target.parent_path() / ("." + target.filename().string() + ".download.tmp");
    // Recorded before the thread starts, so Discard also removes a partly finished file, or one
    // whose start failed.
    staging.staged.emplace_back(stored, target);
    DownloadFile(staging.threads, entry.fileId.c_str(), entry.link.c_str(), stored.string().c_str(),
                 entry.sourceType.c_str(), entry.key.data(), entry.key.size(), entry.destinationType.c_str(),
                 key.data(), key.size(), initialValue.data(), initialValue.size(), callbacks, cancel, entry.size);
    // Counts only entries whose download was started, not refused ones. With 40 accepted files the
    // waits come after the 16th and the 32nd, and the call below the loop waits for the last 8.
    if (++started % kBatch == 0) {
      WaitForAllThreads(staging.threads);
      if (Cancelled(cancel))
        break;
    }
  }
  // Needed for an incomplete last batch and after a break; no file may be renamed while its thread
  // can still write to it.
  WaitForAllThreads(staging.threads);
  if (Cancelled(cancel)) {
    staging.Discard();
    RemoveTemporaryFiles(showFolder);
    return {};
  }
  // One refused entry fails the whole run, even when the other files have arrived; the Staging
  // destructor then removes them.
  if (!firstFailure.empty())
    throw DownloadException(firstFailure);

  // The key last: a new show's key file appears only beside a complete set of files.
  staging.Commit([&] {
    if (newKey)
      qarn_sec::WriteKeyFile(keyPath, keyRecord);
  });
  // Runs only after a successful commit, when no staged file remains under a ".tmp" name that this
  // would delete.
  RemoveBookkeepingFiles(showFolder);
  std::cout << "Download Complete. The Show '" << info.show_name << "' is now ready." << '\n';

  qarn::ShowInfo downloaded;
  downloaded.customerName = info.customer_name;
  downloaded.showName = info.show_name;
  downloaded.showId = info.license_id;
  downloaded.productType = *product;
  return downloaded;
}

}  // namespace

qarn::ShowInfo PerformShowDownload(const qarn::core::ApiCredential& credential,
                                   std::shared_ptr<qarn::networking::DownloadCallbacks> callbacks,
                                   std::atomic<bool>* cancel, std::string dataRoot, ProductType expected,
                                   DownloadPlan* plan) {
  try {
    return Run(credential, callbacks, cancel, dataRoot, expected, plan);
  } catch (const std::exception& error) {
    // Writes the message and then rethrows the same exception object, so the caller can still tell
    // ProductTypeException from DownloadException.
    kit::WriteErrorLine(error.what());
    throw;
  }
}

}  // namespace qarn_download
