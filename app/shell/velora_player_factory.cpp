/*
 * Fixes the product's names, artwork and feature switches once, in the constructor, and then
 * builds a player or a mixer controller on request. The player needs a build with
 * QARN_HAVE_VELORA2. Without it the factory can still be constructed, and only asking for a player
 * fails, with an exception.
 */
#include "app/shell/velora_player_factory.h"

#include <stdexcept>

#include "app/devices/mixer_controller_vl.h"
#include "player_core/interface.h"
#include "player_core/player_osc_callback.h"
#ifdef QARN_HAVE_VELORA2
#include "velora2_interface/velora2_interface.h"
#endif

namespace qarn {

// Set up during static initialisation, whose order across source files is not fixed, so no other
// file's static initialiser may construct the factory.
const std::string veloraBuildTag = "20250826 MVP Candidate";

namespace qt {

VeloraPlayerFactory::VeloraPlayerFactory() {
  displayName = QStringLiteral("Vel|ora");
  shortName = QStringLiteral("velora");
  versionMajor = 2;
  versionMinor = 0;
  versionPatch = 0;
  m_buildTag = QString::fromStdString(veloraBuildTag);
  logoSource = QStringLiteral("qrc:/images/vl_app_logo_long.png");
  cornerLogoSource = QStringLiteral("qrc:/images/velora");
  showAlbumArtImage = true;
  showAudioManager = false;
  showFade = false;
  showScore = true;
  showMixer = true;
  showAudioTail = false;
  oscEnabled = false;
}

std::unique_ptr<Interface> VeloraPlayerFactory::createInterface(const QString& showFolder,
                                                                std::shared_ptr<PlayerOscCallback> callback) {
#ifdef QARN_HAVE_VELORA2
  const std::string settingsDirectory = showDataPath().toStdString();
  return std::make_unique<Velora2Interface>(showFolder.toStdString(), settingsDirectory, std::move(callback));
#else
  (void)showFolder;
  (void)callback;
  throw std::runtime_error("This build has no MIDI show player.");
#endif
}

// Both shared pointers are taken by value, so the moves hand on this call's shares and leave the
// caller's own copies intact.
std::unique_ptr<QmlController> VeloraPlayerFactory::createMixerController(QObject* mixerItem, QQmlEngine* engine,
                                                                          std::shared_ptr<Interface> player,
                                                                          std::shared_ptr<AppSettings> settings) {
  return std::make_unique<MixerControllerVL>(mixerItem, engine, std::move(player), std::move(settings));
}

}  // namespace qt
}  // namespace qarn
