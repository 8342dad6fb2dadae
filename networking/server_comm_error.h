#pragma once
// The errors of the TCP client: transport failures and the result codes of the
// command protocol. The full text is the title, ": " and the detail; the detail of a
// result-code error is the name of the command it answered.

#include <exception>
#include <string>

namespace qarn::networking {

struct ServerCommError : public std::exception {
  explicit ServerCommError(const std::string& detail, const std::string& title = "Server Communication Error")
      : m_title(title), m_detail(detail), m_text(title + ": " + detail) {}

  const char* what() const noexcept override { return m_text.c_str(); }
  const std::string& Title() const { return m_title; }
  const std::string& Detail() const { return m_detail; }

 private:
  std::string m_title;
  std::string m_detail;
  std::string m_text;
};

// Result byte 247.
struct DiskObjectChangedError : public ServerCommError {
  explicit DiskObjectChangedError(const std::string& detail) : ServerCommError(detail, "Disk object changed") {}
};
// Result byte 248.
struct EncryptionError : public ServerCommError {
  explicit EncryptionError(const std::string& detail) : ServerCommError(detail, "Encryption Error") {}
};
// Result byte 250.
struct MismatchedLogVersionError : public ServerCommError {
  explicit MismatchedLogVersionError(const std::string& detail) : ServerCommError(detail, "Log version mismatch") {}
};
// Result byte 252.
struct ServerLoginError : public ServerCommError {
  explicit ServerLoginError(const std::string& detail) : ServerCommError(detail, "Error logging in") {}
};
// Result byte 253.
struct ServerTimeoutError : public ServerCommError {
  explicit ServerTimeoutError(const std::string& detail)
      : ServerCommError(detail, "Communication Timeout with Server") {}
};
// Result byte 255.
struct ServerNoLoginError : public ServerCommError {
  explicit ServerNoLoginError(const std::string& detail) : ServerCommError(detail, "Not logged in") {}
};

}  // namespace qarn::networking
