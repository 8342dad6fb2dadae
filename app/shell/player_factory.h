#pragma once
// The product's identity (names, version, logos), its feature switches, and the two
// objects only the product knows how to make: the player interface for a show folder
// and the mixer controller of the main window. Never changed after construction.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/qml_controller.h"

class Interface;
class QQmlEngine;

namespace qarn {

class AppSettings;
class PlayerOscCallback;

// The product's data folder: the generic data location joined with the short name,
// created with every missing parent. The settings files, the error log and the
// current-show record all live here. Throws std::filesystem::filesystem_error when the
// folder cannot be created.
std::string ProductDataDirectory(const QString& shortName);

class PlayerFactory {
 public:
  PlayerFactory() = default;
  PlayerFactory(const PlayerFactory&) = delete;
  PlayerFactory& operator=(const PlayerFactory&) = delete;

  // The player interface over the show folder; the callback may be empty. Exceptions of
  // the interface's construction (a folder without show data) reach the caller.
  virtual std::unique_ptr<Interface> createInterface(const QString& showFolder,
                                                     std::shared_ptr<PlayerOscCallback> callback) = 0;
  virtual ~PlayerFactory();
  // The controller of the window's mixer item; none from the base.
  virtual std::unique_ptr<qt::QmlController> createMixerController(QObject* mixerItem, QQmlEngine* engine,
                                                                   std::shared_ptr<Interface> player,
                                                                   std::shared_ptr<AppSettings> settings);

  QString buildTag() const { return m_buildTag; }
  // "major.minor.patch" in decimal.
  QString versionString() const;
  // The settings folder as an absolute path, created when missing.
  QString showDataPath() const;
  // The data folder (see ProductDataDirectory).
  std::string dataDirectory() const;

  QString displayName;
  QString shortName;
  std::int32_t versionMajor = 0;
  std::int32_t versionMinor = 0;
  std::int32_t versionPatch = 0;
  QString logoSource;
  QString cornerLogoSource;
  bool showAlbumArtImage = false;
  bool showAudioManager = false;
  bool showFade = false;
  bool showScore = false;
  bool showMixer = false;
  bool showAudioTail = true;
  bool oscEnabled = true;

 protected:
  QString m_buildTag;
};

}  // namespace qarn
