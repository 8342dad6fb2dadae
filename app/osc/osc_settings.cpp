/*
 * Reads and writes the OSC settings as a small versioned JSON object. Loading leaves the current
 * values alone unless the file can be read and carries the known version, while saving throws when
 * the file cannot be replaced. The two share the same keys, so a key changed in one must be
 * changed in the other.
 */
#include "app/osc/osc_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <iostream>
#include <stdexcept>

#include "kit/errors.h"
#include "kit/files.h"

namespace qarn::osc {

void OscSettings::load(const QString& path) {
  // A pipe, a device or a huge file in the settings' place is refused with a line naming
  // it, without waiting on it.
  std::string text;
  try {
    text = kit::ReadWholeFile(path.toStdString(), kit::kMaxSettingsFileSize);
  } catch (const kit::IoError& error) {
    qWarning("%s", error.what());
    return;
  }
  // fromRawData does not copy, so text must stay alive and unchanged until parsing is done.
  // Malformed JSON gives an empty object, which then fails the version test.
  const QJsonObject object =
      QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()))).object();
  if (object.value(QStringLiteral("version")).toString() != QStringLiteral("1.0")) {
    return;
  }
  oscEnabled = object.value(QStringLiteral("oscEnabled")).toBool();
  oscListenPort = object.value(QStringLiteral("oscListenPort")).toInt();
  const QJsonValue address = object.value(QStringLiteral("oscListenAddress"));
  // A missing address keeps the value already held, so files written with the default address,
  // where save() omits the key, load correctly into a fresh object.
  if (address.isString()) {
    oscListenAddress = address.toString().trimmed();
  }
}

void OscSettings::save(const QString& path) const {
  QJsonObject object;
  object.insert(QStringLiteral("version"), QStringLiteral("1.0"));
  object.insert(QStringLiteral("oscEnabled"), oscEnabled);
  object.insert(QStringLiteral("oscListenPort"), oscListenPort);
  if (oscListenAddress != QStringLiteral("127.0.0.1")) {
    object.insert(QStringLiteral("oscListenAddress"), oscListenAddress);
  }
  const QString folder = QFileInfo(path).absolutePath();
  // A folder that cannot be made is only logged here; opening the file below then fails and
  // throws.
  if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
    std::cerr << "Failed to create path for saving osc settings." << std::endl;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw std::runtime_error("The OSC settings file could not be opened for writing: " +
                             file.errorString().toStdString());
  }
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
  // Compared with the full size because write() returns -1 on error; commit() runs only after a
  // complete write and is what replaces the old file.
  if (file.write(text) != text.size() || !file.commit()) {
    throw std::runtime_error("The OSC settings file could not be written: " + file.errorString().toStdString());
  }
}

}  // namespace qarn::osc
