#pragma once
// The controller of the main window's mixer item for this product. It wraps the item
// and keeps the running show's player and the user's settings; the mixer's models and
// volume controls build on it.

#include <memory>

#include "app/shell/qml_controller.h"

class Interface;

namespace qarn {
class AppSettings;
}

namespace qarn::qt {

class MixerControllerVL : public QmlController {
  Q_OBJECT

 public:
  MixerControllerVL(QObject* mixerItem, QQmlEngine* engine, std::shared_ptr<Interface> player,
                    std::shared_ptr<AppSettings> settings);
  ~MixerControllerVL() override;

  const std::shared_ptr<Interface>& player() const { return m_player; }
  const std::shared_ptr<AppSettings>& settings() const { return m_settings; }

 private:
  std::shared_ptr<Interface> m_player;
  std::shared_ptr<AppSettings> m_settings;
};

}  // namespace qarn::qt
