#pragma once
// The client of the show server's TCP command protocol: a one-byte command, perhaps
// raw bytes or a chunk, then a one-byte result (1 success; other values throw the
// errors of server_comm_error.h with the command's name as detail) and the command's
// payload, numbers little-endian.
//
// Safety: the transport is not enciphered, so Login and DirectorLogin refuse any host
// that is not a loopback address before anything is sent. Replies are outside input:
// chunk sizes are bounded (client.h) and a JSON reply without the expected members
// throws ServerCommError "Malformed reply to <command>".
//
// Threads: one client belongs to one thread; the logged-in flag may be read from any.

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "core/api_credential.h"
#include "networking/client.h"
#include "networking/major_minor_version.h"
#include "networking/show_info.h"

namespace qarn::networking {

using qarn::core::ApiCredential;

class QarnClient : public Client {
 public:
  QarnClient(const std::string& host, int port, int timeoutMs);
  QarnClient(const std::string& host, std::unique_ptr<ISocket> socket);
  // Logs out when logged in; a failing logout is written to standard error.
  ~QarnClient() override;

  void Login(const ApiCredential& credential);
  void DirectorLogin(const ApiCredential& credential, const ApiCredential& editorCode);
  void Logout();
  bool IsLoggedIn() const { return m_loggedIn; }

  // Reads the result byte and throws as its value says.
  void GetAndCheckResult(const std::string& commandName);

  MajorMinorVersion<uint16_t> GetLatestLog(std::ostream& out);
  void GetScoreFile(std::ostream& out);
  void GetShowData(std::ostream& out);
  qarn::ShowInfo GetShowInfo();

 protected:
  void SendCommand_(const std::string& commandName);
  MajorMinorVersion<uint16_t> ReadVersion_();

  std::string m_loginCommand = "corvane_login";
  std::string m_directorLoginCommand = "corvane_director_login";

 private:
  void RefuseRemotePlainLogin_() const;

  std::atomic<bool> m_loggedIn{false};
};

}  // namespace qarn::networking
