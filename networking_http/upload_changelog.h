#pragma once
// Sends the show's change log to the show server as a numbered version.
//
// The arguments are (editor code, change-log file path, major, minor, credential, key
// location, product type); the path and the key location are both strings, so callers
// must keep that order. The key location is the show folder whose key file holds the
// show's key record.
//
// Never throws: every failure (a version outside 0..255, no editor code, an
// unreadable file or key record, a broken change log, no server, an HTTP error)
// answers false after one line on standard error. A version outside 0..255 is refused
// before anything is read or sent, because the server stores versions as bytes.
//
// Threads: blocks the calling thread (a QCoreApplication must exist).

#include <string>

#include "core/api_credential.h"
#include "core/data_vector.h"
#include "core/product_type.h"

namespace qarn::networking {

bool UploadChangelog(qarn::core::DataVector editorCode, std::string changeLogPath, int major, int minor,
                     qarn::core::ApiCredential credential, std::string keyLocation, qarn::core::ProductType type);

}  // namespace qarn::networking
