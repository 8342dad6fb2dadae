/*
 * Keeps two small JSON files in the data folder: a plain record that names the show, and a private
 * one with the server credentials. The record must load with a usable folder name or loading
 * throws, while a missing credentials file just gives empty credentials. Both are replaced whole
 * on saving. The credentials are checked and read through one open descriptor, in the order type,
 * owner, mode, content, so a file that fails an early check is refused before its text is read.
 */
#include "app/shell/current_show_record.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "core/content_codec.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "security/atomic_file.h"
#include "security/private_file.h"

namespace qarn {
namespace {

std::filesystem::path RecordPath(const std::string& dataDirectory) {
  return std::filesystem::path(dataDirectory) / CurrentShowRecord::kFileName;
}

}  // namespace

// The folder name is joined to the data folder, and joining an absolute path would replace the
// data folder altogether, so separators must be refused here. The backslash is refused too, though
// Linux allows it in names. A zero byte would cut the path short in system calls. The length
// counts bytes, not letters: 128 two-byte letters make 256 and are refused.
bool IsBareFolderName(const std::string& name) {
  // Longer names cannot exist on the file system; every look at such a folder fails.
  return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

CurrentShowRecord CurrentShowRecord::Load(const std::string& dataDirectory) {
  const std::filesystem::path path = RecordPath(dataDirectory);
  // A device or an oversized file in the record's place is refused before it is read.
  std::string text;
  try {
    text = kit::ReadWholeFile(path.string(), kit::kMaxSettingsFileSize);
  } catch (const kit::IoError& error) {
    // A missing, unreadable or damaged record ends in the same exception type, so a caller needs
    // one handler for "no usable show".
    throw std::out_of_range("No current show: " + path.string() + " cannot be read. " + error.what());
  }
  QJsonParseError parseError;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    throw std::out_of_range("The current-show record " + path.string() + " is damaged.");
  }
  const QJsonObject object = document.object();
  CurrentShowRecord record;
  // A key that is absent or not a string reads as empty text. Only the folder name is checked
  // below, so a record without the other three still loads.
  record.showFolderName = object.value("showFolder").toString().toStdString();
  record.showName = object.value("showName").toString().toStdString();
  record.customerName = object.value("customerName").toString().toStdString();
  record.serverBaseUrl = object.value("serverBaseUrl").toString().toStdString();
  if (!IsBareFolderName(record.showFolderName)) {
    throw std::out_of_range("The current-show record " + path.string() + " names no valid show folder.");
  }
  return record;
}

// The folder name is written unchecked, so it must already be bare: Load refuses the record
// otherwise.
void CurrentShowRecord::Save(const std::string& dataDirectory) const {
  QJsonObject object;
  object.insert("showFolder", QString::fromStdString(showFolderName));
  object.insert("showName", QString::fromStdString(showName));
  object.insert("customerName", QString::fromStdString(customerName));
  object.insert("serverBaseUrl", QString::fromStdString(serverBaseUrl));
  const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
  core::WriteFileAtomically(RecordPath(dataDirectory).string(), std::string_view(bytes.constData(), bytes.size()));
}

std::string CurrentShowRecord::ShowFolder(const std::string& dataDirectory) const {
  return (std::filesystem::path(dataDirectory) / showFolderName).string();
}

}  // namespace qarn

namespace qarn {
namespace {

constexpr std::uint64_t kMaxCredentialsFileSize = kit::kMaxSecretFileSize;

// Wiped when it goes: the text holds the credentials in hex.
class SecretBytes {
 public:
  explicit SecretBytes(std::string text) : m_text(std::move(text)) {}
  ~SecretBytes() {
    // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
    // about to be freed.
    volatile char* p = m_text.data();
    for (size_t i = 0; i < m_text.size(); ++i) {
      p[i] = 0;
    }
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  std::string& str() { return m_text; }

 private:
  std::string m_text;
};

// An absent or null field gives an empty credential, so a file may hold just one of the two. The
// errors name the field and the file, and the caught exception's own text is left out.
core::ApiCredential CredentialField(const QJsonObject& object, const char* name, const std::string& path) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) {
    return {};
  }
  if (!value.isString()) {
    throw std::runtime_error("The show server credentials file " + path + " has a \"" + name + "\" that is not text.");
  }
  try {
    return core::ApiCredential::FromHex(value.toString().toStdString());
  } catch (const std::invalid_argument&) {
    throw std::runtime_error("The show server credentials file " + path + " has a \"" + name +
                             "\" that is not hexadecimal.");
  }
}

}  // namespace

ShowCredentials ShowCredentials::Load(const std::string& dataDirectory) {
  const std::string path = (std::filesystem::path(dataDirectory) / kFileName).string();
  // The checks look at the file that is read, not at its name; non-blocking, so a FIFO
  // put there cannot hold the open.
  const kit::OpenedFile file(path, std::numeric_limits<std::uint64_t>::max());
  using Refusal = kit::OpenedFile::Refusal;
  if (file.refusal() == Refusal::CannotOpen) {
    // Only a file that does not exist means "no credentials". Other failures, such as a denied
    // permission, throw, so they are not mistaken for it.
    if (file.error() == ENOENT) {
      return {};
    }
    throw std::runtime_error("The show server credentials file " + path + " cannot be opened: " +
                             std::strerror(file.error()) + ".");
  }
  if (file.refusal() != Refusal::None) {
    throw std::runtime_error("The show server credentials file " + path + " is not a regular file; it is not used.");
  }
  const int fd = file.fd();
  const struct stat& info = file.info();
  if (info.st_uid != ::geteuid()) {
    throw std::runtime_error("The show server credentials file " + path +
                             " belongs to another user; it is not used. Only its owner's copy is trusted.");
  }
  const unsigned mode = info.st_mode & 07777;
  char modeText[8];
  std::snprintf(modeText, sizeof modeText, "%04o", mode);
  // Where the mount sets every file's mode, chmod cannot close it: used, and said.
  const std::string noModes = (mode & 066) != 0 ? qarn_sec::FileSystemWithoutModes(fd) : std::string();
  if (!noModes.empty()) {
    std::cout << "WARNING: " << qarn_sec::NoPrivateModeNote("The show server credentials file " + path, noModes, mode)
              << std::endl;
  } else if ((mode & 022) != 0) {
    throw std::runtime_error("The show server credentials file " + path + " can be changed by other users (mode " +
                             modeText + "); it is not used. Make it private with chmod 600.");
  } else if ((mode & 044) != 0) {
    std::cout << "WARNING: The show server credentials file " << path << " can be read by other users (mode "
              << modeText << "). Make it private with chmod 600." << std::endl;
  }
  std::string text;
  try {
    text = qarn_sec::ReadOpenFile(fd, path, kMaxCredentialsFileSize);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("The show server credentials file cannot be read. ") + e.what());
  }
  SecretBytes secret(std::move(text));
  QJsonParseError parseError;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromRawData(secret.str().data(), static_cast<qsizetype>(secret.str().size())),
                              &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    throw std::runtime_error("The show server credentials file " + path + " is damaged.");
  }
  ShowCredentials credentials;
  credentials.serverCredential = CredentialField(document.object(), "serverCredential", path);
  credentials.editorCode = CredentialField(document.object(), "editorCode", path);
  return credentials;
}

void ShowCredentials::Save(const std::string& dataDirectory) const {
  // Hex digits need no JSON escaping, so the text is put together directly in the buffer that is
  // wiped.
  SecretBytes text("{\n  \"serverCredential\": \"" + serverCredential.ToHex() + "\",\n  \"editorCode\": \"" +
                   editorCode.ToHex() + "\"\n}\n");
  qarn_sec::WriteFileAtomically((std::filesystem::path(dataDirectory) / kFileName).string(),
                                {reinterpret_cast<const std::uint8_t*>(text.str().data()), text.str().size()}, 0600);
}

}  // namespace qarn
