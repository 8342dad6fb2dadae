#pragma once
// Conversions between file URLs (what the platform's file and folder dialogs hand back)
// and local path texts (what forms show and the packaging works on), for QML.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

namespace qarn::qt {

class FilePaths : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The local path of a file URL, percent escapes decoded ("file:///a%20b" gives "/a b");
  // empty for a URL that names no local file.
  Q_INVOKABLE static QString toLocalPath(const QUrl& url);
  // The file URL of a local path; empty for an empty path.
  Q_INVOKABLE static QUrl toUrl(const QString& path);
};

}  // namespace qarn::qt
