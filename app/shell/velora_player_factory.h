#pragma once
// This product: its names, version 2.0.0, logos and switches (album art, score and
// mixer on; audio manager, fade buttons, audio tail and OSC off).

#include "app/shell/player_factory.h"

namespace qarn {

extern const std::string veloraBuildTag;

namespace qt {

class VeloraPlayerFactory : public PlayerFactory {
 public:
  VeloraPlayerFactory();

  std::unique_ptr<Interface> createInterface(const QString& showFolder,
                                             std::shared_ptr<PlayerOscCallback> callback) override;
  std::unique_ptr<QmlController> createMixerController(QObject* mixerItem, QQmlEngine* engine,
                                                       std::shared_ptr<Interface> player,
                                                       std::shared_ptr<AppSettings> settings) override;
};

}  // namespace qt
}  // namespace qarn
