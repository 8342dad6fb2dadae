#pragma once
// The start-up questions of the show download: which files of the current show the
// show server has newer or missing (the download plan), and the notice that tells the
// user what the download updated. GUI thread (the request blocks it, never longer than
// the client's time-out).

#include <QString>

#include <string>

#include "core/api_credential.h"
#include "networking_http/download_plan.h"

namespace qarn::content {

// The plan of the files still to fetch into `showFolder`. Empty, after one line on
// standard output or error, when the server is offline (empty base URL), not allowed
// (anything but https, except loopback), refuses or does not answer, or sends a list
// that cannot be planned; a refused address is told in `failure` too (the record is
// the one beside `showFolder`). Nothing secret is printed: neither the credential nor the
// server's reply text (which may echo the request's query). A failure of a configured
// server is also given in `failure`, when given, for the window's status line.
DownloadPlan RequestStartupPlan(const std::string& baseUrl, const core::ApiCredential& credential,
                                const core::ApiCredential& editorCode, const std::string& showFolder,
                                std::string* failure = nullptr);

// Makes `baseUrl` the show server of this process (NetworkSettings::apiBaseUrl, which
// the upload and the show download use) when the link policy allows it, else offline.
// Returns the address in use: `baseUrl` or empty.
std::string UseShowServer(const std::string& baseUrl);

// Why the show server address `baseUrl` of the current-show record at `recordPath` is
// not used, in the user's words and saying where the address is set; empty when it is
// used. Never quotes the address (it may carry an account).
std::string ShowServerProblem(const std::string& baseUrl, const std::string& recordPath);

// The "Files Were Updated" notice for a plan: empty, the change log's new version,
// the other files, or both (the last "LOG" entry's version wins).
QString UpdateNoticeForPlan(const DownloadPlan& plan);

}  // namespace qarn::content
