#include "app/shell/player_factory.h"

#include <QDir>
#include <QStandardPaths>

#include <filesystem>

#include "app/shell/qml_controller.h"
#include "core/make_directory.h"

namespace qarn {

std::string ProductDataDirectory(const QString& shortName) {
  // One base for the data and the settings folder, so the two are always the same
  // folder whatever the organisation and application names are.
  const std::filesystem::path base =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  const std::filesystem::path folder = base / shortName.toStdString();
  MakeDirectoryIfNeeded(folder);
  return folder.string();
}

PlayerFactory::~PlayerFactory() = default;

std::unique_ptr<qt::QmlController> PlayerFactory::createMixerController(QObject*, QQmlEngine*,
                                                                        std::shared_ptr<Interface>,
                                                                        std::shared_ptr<AppSettings>) {
  return nullptr;
}

QString PlayerFactory::versionString() const {
  return QString::number(versionMajor) + "." + QString::number(versionMinor) + "." + QString::number(versionPatch);
}

QString PlayerFactory::showDataPath() const {
  return QDir(QString::fromStdString(ProductDataDirectory(shortName))).absolutePath();
}

std::string PlayerFactory::dataDirectory() const { return ProductDataDirectory(shortName); }

}  // namespace qarn
