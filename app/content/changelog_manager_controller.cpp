/*
 * Fills the past-logs window from two sources and fetches single versions from the show server.
 * show reads the folder, asks the server, sorts both models and only then makes the window
 * visible; a selected row comes back as a signal that is passed on with its index. Downloading
 * takes two steps: a request by version yields a link record, and FetchServerLog turns that into a
 * stored file. The note for an empty server list is set during the request and corrected after the
 * model is filled, so that order matters.
 */
#include "app/content/changelog_manager_controller.h"

#include <QQmlEngine>
#include <QVariant>

#include <filesystem>
#include <iostream>

#include "app/content/change_log_files.h"
#include "networking_http/qarn_downloader.h"
#include "networking_http/server_file_name.h"
#include "security/key_file.h"

namespace qarn::qt {

std::string FetchServerLog(const networking::ChangelogFullInfo& info, const std::string& showFolder) {
  const std::string keyPath = qarn_sec::KeyPathForShow(showFolder);
  const auto target = networking::LocalPathForServerName(showFolder, info.recommendedFilename,
                                                         networking::ServerFileKind::ChangeLog);
  if (!target) {
    throw ServerLogError("The server offered an invalid file name.");
  }
  // Fetched beside the target and read back before it takes the target's name: a log
  // this program cannot read (damaged, another show's key, a newer format) never
  // replaces a file nor becomes the newest log of the next start.
  const std::filesystem::path staging = target->parent_path() / ("." + target->filename().string() + ".fetch.tmp");
  // What fails from here on ends in the one handler below, which removes the staging file. For
  // a-3.1.logdata that file is .a-3.1.logdata.fetch.tmp, whose ending keeps it out of the folder's
  // log scans.
  try {
    const auto keys = qarn_sec::GetContentKeyRecord(keyPath);
    std::vector<std::uint8_t> sourceKey;
    try {
      sourceKey = core::ApiCredential::FromHex(info.key).bytes();
    } catch (const std::invalid_argument&) {
      // Thrown inside the outer try, so it still passes the clean-up below, which then lets this
      // type out unchanged.
      throw ServerLogError("The server offered a key that is not hexadecimal.");
    }
    networking::QARNDownloader downloader;
    const auto& key = keys->GetKey();
    const auto& initialValue = keys->GetChangeLogInitialValue();
    downloader.Download(info.download_link, staging.string(), info.etype, sourceKey.data(), sourceKey.size(), "QARN0",
                        key.data(), key.size(), initialValue.data(), initialValue.size());
    // Built only for its exception: if the file cannot be read with the show's key, the rename is
    // not reached.
    CL::ChangeLog check(staging.string(), keyPath);
    std::filesystem::rename(staging, *target);
  } catch (const std::exception& e) {
    std::error_code ignored;
    std::filesystem::remove(staging, ignored);
    if (dynamic_cast<const ServerLogError*>(&e) != nullptr) {
      throw;
    }
    throw ServerLogError(e.what());
  }
  return target->filename().string();
}

// Members are initialised in declaration order, so m_keyPath reads the member m_showFolder, which
// is already filled, and not the parameter, which has been moved from. Without a window object the
// models exist but nothing is connected.
ChangelogManagerController::ChangelogManagerController(QQmlEngine* engine, std::string showFolder,
                                                       ShowServerAccess server, std::string shortName, QObject* parent)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), parent),
      m_localModel(std::make_unique<ChangelogListModel>()),
      m_serverModel(std::make_unique<ChangelogListModel>()),
      m_showFolder(std::move(showFolder)),
      m_keyPath(qarn_sec::KeyPathForShow(m_showFolder)),
      m_server(std::move(server)),
      m_shortName(std::move(shortName)) {
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  window->setProperty("localModel", QVariant::fromValue(static_cast<QObject*>(m_localModel.get())));
  window->setProperty("serverModel", QVariant::fromValue(static_cast<QObject*>(m_serverModel.get())));
  // The window's signals are declared in QML, with no C++ member to point to, hence the
  // string-based connections; a misspelt signature shows up only at run time.
  connect(window, SIGNAL(loadSelectedLocal(int)), this, SLOT(LoadSelectedLocal_(int)));
  connect(window, SIGNAL(loadSelectedServer(int)), this, SLOT(LoadSelectedServer_(int)));
  connect(window, SIGNAL(closing(QQuickCloseEvent*)), this, SIGNAL(Closing()));
}

ChangelogManagerController::~ChangelogManagerController() {
  // The window goes first, while the models it shows still exist.
  if (QObject* window = qmlObject()) {
    // The models are destroyed after this body and the base class after them, so the window must
    // let go of both models here.
    window->setProperty("visible", false);
    window->setProperty("localModel", QVariant());
    window->setProperty("serverModel", QVariant());
  }
}

void ChangelogManagerController::show() {
  reloadLocal_();
  reloadServer_();
  setVisible(true);
}

void ChangelogManagerController::refreshLocalLogs() {
  reloadLocal_();
  m_localModel->refreshAll();
}

// The list is cleared before the folder is read: if the folder cannot be listed, the exception
// leaves it empty, and show ends before it makes the window visible.
void ChangelogManagerController::reloadLocal_() {
  m_localModel->clear();
  for (const CL::ChangeLog& log : content::ReadLocalLogs(m_showFolder, m_keyPath)) {
    m_localModel->add(log);
  }
  m_localModel->sortByVersion();
}

void ChangelogManagerController::reloadServer_() {
  m_serverModel->clear();
  for (const networking::ChangelogFullInfo& info : GetAvailableLogs_()) {
    // Server entries become change logs that carry only a version and a time, so the same model
    // class can show them.
    CL::ChangeLog log;
    log.SetVersion(cmn::QARNVersion(info.major, info.minor));
    log.SetUpdateTime(info.update_time);
    m_serverModel->add(log);
  }
  m_serverModel->sortByVersion();
  // GetAvailableLogs_ sets the no-logs note for any readable answer without looking at its
  // entries, so rows in the model mean the note has to go.
  if (m_serverModel->rowCount() > 0) {
    m_serverNote.clear();
  }
  if (QObject* window = qmlObject()) {
    window->setProperty("serverNote", QString::fromStdString(m_serverNote));
  }
}

std::string ChangelogManagerController::ServerStatusNote(int status) {
  return "The show server answered with status " + std::to_string(status) + ".";
}

void ChangelogManagerController::setLoadedVersion(const std::string& version) {
  m_localModel->setLoadedVersion(QString::fromStdString(version));
}

networking::NetworkApiInterface ChangelogManagerController::client_() const {
  networking::NetworkApiInterface client(m_server.baseUrl);
  client.SetApiCredentials(m_server.credential, m_server.editorCode, core::ProductType::Velora);
  return client;
}

void ChangelogManagerController::LoadSelectedLocal_(int index) {
  emit ChangelogLocalSelected(index);
}

void ChangelogManagerController::LoadSelectedServer_(int index) {
  emit ChangelogServerSelected(index);
}

networking::ChangelogFullInfoList ChangelogManagerController::GetAvailableLogs_() {
  networking::ChangelogFullInfoList list;
  if (m_server.baseUrl.empty()) {
    m_serverNote = kNoServer;
    return list;  // offline: no request
  }
  const auto result = client_().GetAvailableLogs();
  // Status 0 is taken to mean that no answer arrived.
  if (result.GetStatusCode() == 0) {
    m_serverNote = kServerUnreachable;
  } else if (result.GetStatusCode() != networking::NetworkApiInterface::API_SUCCESS) {
    m_serverNote = ServerStatusNote(result.GetStatusCode());
  } else {
    m_serverNote = result.HasRecord() ? kServerHasNoLogs : kServerAnswerUnreadable;
  }
  if (result.GetStatusCode() != networking::NetworkApiInterface::API_SUCCESS) {
    std::cout << "Networking Issue: ";
    if (result.GetStatusCode() == networking::NetworkApiInterface::API_BAD_REQUEST) {
      std::cout << "API_BAD_REQUEST";
    } else if (result.GetStatusCode() == networking::NetworkApiInterface::API_UNAUTHORIZED) {
      std::cout << "API_UNAUTHORIZED";
    }
    std::cout << std::endl;
    return list;
  }
  if (const auto* record = result.GetRecord()) {
    for (const networking::ChangelogInfo& info : record->available_logs) {
      networking::ChangelogFullInfo entry;
      entry.major = info.major;
      entry.minor = info.minor;
      entry.update_time = info.update_time;
      list.push_back(entry);
    }
  }
  return list;
}

std::string ChangelogManagerController::downloadServerLog(const std::string& versionText) {
  // Parsed before the offline check, so a malformed version text throws even without a server.
  const cmn::FileVersion version(versionText);
  if (m_server.baseUrl.empty()) {
    return {};
  }
  const auto result = client_().GetChangelogLinkByVersion(version.GetMajor(), version.GetMinor());
  if (result.GetStatusCode() != networking::NetworkApiInterface::API_SUCCESS || !result.HasRecord()) {
    std::cout << "Link was not successfully received." << std::endl;
    return {};
  }
  // The link may carry access tokens: never printed.
  std::cout << "Downloading log version " << version.GetAsString() << std::endl;
  return FetchServerLog(*result.GetRecord(), m_showFolder);
}

// Only files are deleted; the rows already listed stay until refreshLocalLogs or show reads the
// folder again.
void ChangelogManagerController::removeOutdatedLocalLogs() { content::RemoveOutdatedLogs(m_showFolder); }

}  // namespace qarn::qt
