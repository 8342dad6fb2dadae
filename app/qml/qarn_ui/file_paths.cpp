/*
 * Converts between file URLs and local paths, giving an empty result where no conversion applies.
 */
#include "app/qml/qarn_ui/file_paths.h"

namespace qarn::qt {

QString FilePaths::toLocalPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : QString(); }

QUrl FilePaths::toUrl(const QString& path) { return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path); }

}  // namespace qarn::qt
