/*
 * Speaks the command protocol of the show server. A call sends the command's code, reads the
 * one-byte result and only then reads the payload, so each reply has to be consumed in that order
 * for the next command to find its own result byte. A login opens the connection and sets the
 * logged-in flag, and Logout clears the flag and closes the connection. The destructor relies on
 * that flag to decide whether a logout is due.
 */
#include "networking/qarn_client.h"

#include <asio/ip/address.hpp>

#include <ios>
#include <system_error>

#include "kit/cout_buffer.h"
#include "kit/json_tree.h"
#include "networking/command_table.h"
#include "networking/server_comm_error.h"

namespace qarn::networking {

QarnClient::QarnClient(const std::string& host, int port, int timeoutMs) : Client(host, port, timeoutMs) {}

QarnClient::QarnClient(const std::string& host, std::unique_ptr<ISocket> socket) : Client(host, std::move(socket)) {}

QarnClient::~QarnClient() {
  if (!m_loggedIn)
    return;
  // Logout passes wire errors on, and an exception leaving a destructor would end the program.
  try {
    Logout();
  } catch (const std::exception& error) {
    kit::WriteErrorLine(std::string("Logout while closing the server connection failed: ") + error.what());
  }
}

void QarnClient::RefuseRemotePlainLogin_() const {
  const std::string& host = GetHost();
  std::error_code error;
  const asio::ip::address address = asio::ip::make_address(host, error);
  if (host == "localhost" || (!error && address.is_loopback()))
    return;
  throw ServerCommError("Login refused: the connection is not enciphered and the server is not on this machine");
}

// A name missing from the table throws std::invalid_argument before anything is sent.
void QarnClient::SendCommand_(const std::string& commandName) { Send(CommandTable().GetCode(commandName)); }

void QarnClient::GetAndCheckResult(const std::string& commandName) {
  const uint8_t result = Read(1).at(0);
  switch (result) {
    case 1:
      return;
    case 247:
      throw DiskObjectChangedError(commandName);
    case 248:
      throw EncryptionError(commandName);
    case 250:
      throw MismatchedLogVersionError(commandName);
    case 252:
      throw ServerLoginError(commandName);
    case 253:
      throw ServerTimeoutError(commandName);
    case 255:
      throw ServerNoLoginError(commandName);
    // Values without an error type of their own, 0 included, count as failures as well.
    default:
      throw ServerCommError(commandName);
  }
}

void QarnClient::Login(const ApiCredential& credential) {
  RefuseRemotePlainLogin_();
  // Looked up before connecting, so an unknown command name fails without opening a connection.
  const uint8_t code = CommandTable().GetCode(m_loginCommand);
  Connect();
  // The code and the credential form one run without a length, so a credential of 32 bytes makes a
  // run of 33.
  BinaryVector whole(credential.size() + 1, 0);
  whole[0] = code;
  for (size_t i = 0; i < credential.size(); ++i)
    whole[i + 1] = credential.data()[i];
  Send(whole);
  GetAndCheckResult(m_loginCommand);
  // Set only after the server has accepted. After a refusal the destructor therefore attempts no
  // logout.
  m_loggedIn = true;
}

void QarnClient::DirectorLogin(const ApiCredential& credential, const ApiCredential& editorCode) {
  RefuseRemotePlainLogin_();
  const uint8_t code = CommandTable().GetCode(m_directorLoginCommand);
  Connect();
  BinaryVector whole(credential.size() + 1, 0);
  whole[0] = code;
  for (size_t i = 0; i < credential.size(); ++i)
    whole[i + 1] = credential.data()[i];
  Send(whole);
  GetAndCheckResult(m_directorLoginCommand);
  // The editor code follows as raw bytes once the first result was a success, and the server
  // answers it with a second result byte under the same command name.
  Send(BinaryVector(editorCode.data(), editorCode.data() + editorCode.size()));
  GetAndCheckResult(m_directorLoginCommand);
  m_loggedIn = true;
}

void QarnClient::Logout() {
  // Whatever happens on the wire, the connection is gone afterwards.
  m_loggedIn = false;
  try {
    SendCommand_("logout");
    // The reply is awaited but its value is not examined, as the connection is closed in either
    // case.
    Read(1);
  } catch (...) {
    // An error from closing is swallowed here so that the caller gets the one that made the logout
    // fail.
    try {
      Close();
    } catch (...) {
    }
    throw;
  }
  Close();
}

MajorMinorVersion<uint16_t> QarnClient::ReadVersion_() {
  MajorMinorVersion<uint16_t> version;
  // Two separate statements fix the order of the reads: the bytes 2, 0, 5, 0 give major 2 and
  // minor 5.
  version.major = ReadUint16_();
  version.minor = ReadUint16_();
  return version;
}

MajorMinorVersion<uint16_t> QarnClient::GetLatestLog(std::ostream& out) {
  SendCommand_("get_latest_log");
  GetAndCheckResult("get_latest_log");
  const MajorMinorVersion<uint16_t> version = ReadVersion_();
  // The log is held in memory as one chunk, so the chunk limit applies to it.
  const std::vector<uint8_t> log = GetByteChunk_();
  out.write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));
  if (!out)
    throw std::ios_base::failure("Failed to write the received data");
  return version;
}

void QarnClient::GetScoreFile(std::ostream& out) {
  SendCommand_("get_score_file");
  GetAndCheckResult("get_score_file");
  // The payload is streamed, so its 32-bit size is not subject to the chunk limit.
  RecvIntoFile(out, ReadUint32_());
}

void QarnClient::GetShowData(std::ostream& out) {
  SendCommand_("get_show_data");
  GetAndCheckResult("get_show_data");
  RecvIntoFile(out, ReadUint32_());
}

qarn::ShowInfo QarnClient::GetShowInfo() {
  static const std::string kCommand = "get_show_info";
  SendCommand_(kCommand);
  GetAndCheckResult(kCommand);
  const std::vector<uint8_t> chunk = GetByteChunk_();
  const std::optional<kit::JsonNode> root =
      kit::ReadJson(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()),
                    {.validateEncoding = true, .wholeInput = true})
          .tree;
  // Input that did not parse, a missing member and a member that is not a string all end in the
  // same error.
  auto text = [&](const char* name) -> std::string {
    const kit::JsonNode* member = root ? root->Find(name) : nullptr;
    if (!member || member->type != kit::JsonNode::Type::String)
      throw ServerCommError("Malformed reply to " + kCommand);
    return member->text;
  };
  qarn::ShowInfo info;
  info.customerName = text("customer_name");
  info.showName = text("show_name");
  info.showId = text("license_id");
  return info;
}

}  // namespace qarn::networking
