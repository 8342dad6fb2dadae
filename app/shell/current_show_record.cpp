#include "app/shell/current_show_record.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <stdexcept>

#include "core/content_codec.h"

namespace qarn {
namespace {

std::filesystem::path RecordPath(const std::string& dataDirectory) {
  return std::filesystem::path(dataDirectory) / CurrentShowRecord::kFileName;
}

}  // namespace

bool IsBareFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

CurrentShowRecord CurrentShowRecord::Load(const std::string& dataDirectory) {
  const std::filesystem::path path = RecordPath(dataDirectory);
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::out_of_range("No current show: " + path.string() + " cannot be read.");
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    throw std::out_of_range("The current-show record " + path.string() + " is damaged.");
  }
  const QJsonObject object = document.object();
  CurrentShowRecord record;
  record.showFolderName = object.value("showFolder").toString().toStdString();
  record.showName = object.value("showName").toString().toStdString();
  record.customerName = object.value("customerName").toString().toStdString();
  record.serverBaseUrl = object.value("serverBaseUrl").toString().toStdString();
  if (!IsBareFolderName(record.showFolderName)) {
    throw std::out_of_range("The current-show record " + path.string() + " names no valid show folder.");
  }
  return record;
}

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
