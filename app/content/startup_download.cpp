/*
 * Asks the configured show server at start-up which files it has newer, and turns the outcome into
 * something the start can go on with. The address passes the link policy first; only then is it
 * made the process-wide server and queried, so later network code finds either an accepted address
 * or an empty one. Trouble with a configured server leaves a text for the user and the files on
 * disk in use, while a plan that was obtained can afterwards be put into words as the update
 * notice.
 */
#include "app/content/startup_download.h"

#include <QUrl>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/shell/current_show_record.h"
#include "networking_http/link_policy.h"
#include "networking_http/network_api_interface.h"
#include "networking_http/network_settings.h"

namespace qarn::content {

std::string UseShowServer(const std::string& baseUrl) {
  std::string allowed = baseUrl;
  // An empty address already means offline, so the link check is left out for it.
  if (!allowed.empty() && !networking::IsAllowedLink(QUrl(QString::fromStdString(allowed)))) {
    allowed.clear();
  }
  networking::NetworkSettings settings = networking::GetNetworkSettings();
  // The settings are a copy that takes effect only through SetNetworkSettings; it is written back
  // only when the address differs.
  if (settings.apiBaseUrl != allowed) {
    settings.apiBaseUrl = allowed;
    networking::SetNetworkSettings(settings);
  }
  return allowed;
}

std::string ShowServerProblem(const std::string& baseUrl, const std::string& recordPath) {
  if (baseUrl.empty()) {
    return "No show server is configured: its address is \"serverBaseUrl\" in " + recordPath +
           " (empty: no server, the show plays from the files on disk).";
  }
  std::string reason;
  if (networking::IsAllowedLink(QUrl(QString::fromStdString(baseUrl)), &reason)) {
    return {};
  }
  return "The show server address is not used (" + reason + "): \"serverBaseUrl\" in " + recordPath +
         " must be an https address.";
}

DownloadPlan RequestStartupPlan(const std::string& baseUrl, const core::ApiCredential& credential,
                                const core::ApiCredential& editorCode, const std::string& showFolder,
                                std::string* failure) {
  const auto fail = [failure](const std::string& text) {
    std::cerr << text << std::endl;
    if (failure != nullptr) {
      *failure = text;
    }
  };
  if (baseUrl.empty()) {
    std::cout << "Show server: offline" << std::endl;
    UseShowServer({});
    return {};
  }
  // The record lies one level above the show folder: /data/velora/harbour_lights leads to
  // /data/velora. With a trailing slash in `showFolder`, parent_path would give the show folder
  // itself.
  const std::string problem = ShowServerProblem(
      baseUrl, (std::filesystem::path(showFolder).parent_path() / CurrentShowRecord::kFileName).string());
  if (!problem.empty()) {
    std::string reason;
    // Asked a second time for the bare reason, since `problem` holds the whole sentence meant for
    // the window.
    networking::IsAllowedLink(QUrl(QString::fromStdString(baseUrl)), &reason);
    std::cout << "Show server: not used (" << reason << "); the show files on disk are used." << std::endl;
    // Told in the window too: a mistyped address would otherwise pass for offline.
    if (failure != nullptr) {
      *failure = problem + " The show files on disk are used.";
    }
    UseShowServer({});
    return {};
  }
  // Set before the request, so the address stays in use for other calls even when the list cannot
  // be had.
  UseShowServer(baseUrl);
  networking::NetworkApiInterface client(baseUrl);
  client.SetApiCredentials(credential, editorCode, core::ProductType::Velora);
  const auto result = client.GetAllShowFiles();
  if (result.GetStatusCode() != networking::NetworkApiInterface::API_SUCCESS) {
    if (result.GetStatusCode() == 0) {
      fail("Getting file list failed: No error message. Possible network failure. The show files on disk are used.");
    } else {
      fail("Getting file list failed: the server answered with status " + std::to_string(result.GetStatusCode()) +
           ". The show files on disk are used.");
    }
  }
  // A success status without a record ends here too, with an empty plan.
  if (!result.HasRecord()) {
    return {};
  }
  try {
    return ValidateDownloadPlan(GetDownloadPlan(*result.GetRecord()), showFolder);
  } catch (const std::exception& e) {
    fail(std::string("Getting file list failed: ") + e.what() + " The show files on disk are used.");
    return {};
  }
}

QString UpdateNoticeForPlan(const DownloadPlan& plan) {
  bool logUpdated = false;
  bool othersUpdated = false;
  QString version;
  for (const DownloadPlanEntry& entry : plan.entries) {
    if (entry.fileType == "LOG") {
      logUpdated = true;
      // A later LOG entry overwrites this: 2.0 followed by 4.1 leaves 4.1.
      version = QStringLiteral("%1.%2").arg(entry.majorVersion).arg(entry.minorVersion);
    } else {
      othersUpdated = true;
    }
  }
  const QString others = QStringLiteral("the show files have been repaired or updated to the latest version.");
  if (logUpdated && othersUpdated) {
    return QStringLiteral("The event log has been updated to version ") + version + QStringLiteral(" and ") + others;
  }
  if (logUpdated) {
    return QStringLiteral("The event log has been updated to version ") + version + QStringLiteral(".");
  }
  if (othersUpdated) {
    return QStringLiteral("The show files have been repaired or updated to the latest version.");
  }
  return {};
}

}  // namespace qarn::content
