#pragma once
// The past-logs window ("Event Log Manager"): the change logs of the show folder and
// those the show server offers, side by side; the user picks one to load. This
// controller lists, downloads and prunes; what loading a log means belongs to the main
// controller, which connects the selection and closing signals. GUI thread only; the
// server calls block it, never longer than the client's time-out.

#include <memory>
#include <string>

#include "app/content/changelog_list_model.h"
#include "app/shell/qml_controller.h"
#include "core/api_credential.h"
#include "networking_http/api_records.h"
#include "networking_http/network_api_interface.h"

class QQmlEngine;

namespace qarn::qt {

// Where the show server is and who the show is to it; an empty base URL is offline.
struct ShowServerAccess {
  std::string baseUrl;
  core::ApiCredential credential;
  core::ApiCredential editorCode;
};

// A server version that could not be fetched; its text ends in a full stop and carries
// neither a link nor a credential.
class ServerLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fetches the server's change-log version `info` (a link reply) into the show folder and
// returns the stored file's name. The server's name is used only when it is a bare
// change-log name inside the folder; the file is fetched beside it and read back with
// the show's key before it takes that name, so a log this program cannot read never
// replaces a file. Throws ServerLogError; the link is never printed.
std::string FetchServerLog(const networking::ChangelogFullInfo& info, const std::string& showFolder);

class ChangelogManagerController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/ChangelogManagerWindow.qml";
  // What the empty server list says, as the window shows it ("serverNote").
  static constexpr const char* kNoServer = "No show server is configured.";
  static constexpr const char* kServerUnreachable = "The show server could not be reached.";
  static constexpr const char* kServerHasNoLogs = "The show server has no logs of this show.";
  static constexpr const char* kServerAnswerUnreadable = "The show server's answer could not be read.";
  // "The show server answered with status 401."
  static std::string ServerStatusNote(int status);

  ChangelogManagerController(QQmlEngine* engine, std::string showFolder, ShowServerAccess server,
                             std::string shortName, QObject* parent = nullptr);
  ~ChangelogManagerController() override;

  // Loads both lists and shows the window.
  void show();
  void refreshLocalLogs();
  // Fetches a server version ("3.1") into the show folder and returns the stored file's
  // name; empty when offline or when the server has no link for it. Throws
  // ServerLogError when the server offers a name that is not a bare change-log name
  // inside the show folder, or the file cannot be fetched or stored; std::invalid_argument
  // for a version text that is not two numbers of 0..255.
  std::string downloadServerLog(const std::string& versionText);
  void removeOutdatedLocalLogs();
  // Marks the local rows of the version the player has loaded ("2.11").
  void setLoadedVersion(const std::string& version);
  // Why the server list is empty, as the window says it; empty while it lists logs.
  const std::string& serverNote() const { return m_serverNote; }

  ChangelogListModel* localModel() const { return m_localModel.get(); }
  ChangelogListModel* serverModel() const { return m_serverModel.get(); }
  const std::string& showFolder() const { return m_showFolder; }

 signals:
  void ChangelogLocalSelected(int index);
  void ChangelogServerSelected(int index);
  void Closing();

 public slots:
  void LoadSelectedLocal_(int index);
  void LoadSelectedServer_(int index);
  networking::ChangelogFullInfoList GetAvailableLogs_();

 private:
  void reloadLocal_();
  void reloadServer_();
  networking::NetworkApiInterface client_() const;

  std::unique_ptr<ChangelogListModel> m_localModel;
  std::unique_ptr<ChangelogListModel> m_serverModel;
  std::string m_showFolder;
  std::string m_keyPath;
  ShowServerAccess m_server;
  std::string m_shortName;
  std::string m_serverNote;
};

}  // namespace qarn::qt
