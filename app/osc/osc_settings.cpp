#include "app/osc/osc_settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

namespace qarn::osc {

void OscSettings::load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning("Failed to open osc settings file.");
    return;
  }
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  if (object.value(QStringLiteral("version")).toString() != QStringLiteral("1.0")) {
    return;
  }
  oscEnabled = object.value(QStringLiteral("oscEnabled")).toBool();
  oscListenPort = object.value(QStringLiteral("oscListenPort")).toInt();
  const QJsonValue address = object.value(QStringLiteral("oscListenAddress"));
  if (address.isString()) {
    oscListenAddress = address.toString().trimmed();
  }
}

}  // namespace qarn::osc
