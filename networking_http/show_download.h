#pragma once
// Installs a show, or brings it up to date, from the show server: show information,
// product check, folders, plan, at most 16 files at a time, clean-up.
//
// All or nothing: every file is first stored beside its target under a ".tmp" name;
// only when every file has arrived, each of the size the plan names, are they renamed
// into place as one unit, a new show's key file last (staged_commit.h). A failed or
// cancelled download, or a rename that fails on the way, removes what it stored and
// leaves the show folder as it was. File names come from the plan (download_plan.h), and each
// target is confirmed to lie inside the show folder.
//
// Threads: runs on the caller's thread and blocks it (the executable gives it a
// thread of its own); a QCoreApplication must exist. Callbacks come from the caller's
// thread and the file threads at once. Every file thread is joined before the call
// returns or throws.

#include <atomic>
#include <memory>
#include <string>

#include "core/api_credential.h"
#include "core/product_type.h"
#include "networking/show_info.h"
#include "networking_http/download_callbacks.h"
#include "networking_http/download_exception.h"
#include "networking_http/download_plan.h"

namespace qarn_download {

// The downloaded show's record, or an empty one (empty id) when `cancel` was set.
// `cancel` may be null; it is read between steps, before each file starts and after
// each batch, and running transfers poll it every 100 ms. `dataRoot` empty: Qt's
// writable generic data location. `expected` None accepts any product. `plan` null:
// every file of the show's file list.
//
// Throws DownloadException (server failures, an unusable show folder name, the first
// failed file), ProductTypeException (another product), std::runtime_error (an
// unsupported product) and file-system errors.
qarn::ShowInfo PerformShowDownload(const qarn::core::ApiCredential& credential,
                                   std::shared_ptr<qarn::networking::DownloadCallbacks> callbacks,
                                   std::atomic<bool>* cancel, std::string dataRoot, qarn::core::ProductType expected,
                                   DownloadPlan* plan);

}  // namespace qarn_download
