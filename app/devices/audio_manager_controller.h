#pragma once
// The "Audio Manager" window: the player's output device and volume. Confirming keeps
// the choice and announces it; the opener applies it to the player and the settings.

#include "app/shell/qml_controller.h"
#include "sfx/audio_device.h"

#include <QString>

#include <memory>
#include <vector>

class Interface;

namespace qarn::qt {

class AudioManagerController : public QmlController {
  Q_OBJECT

 public:
  static constexpr const char* kWindowUrl = "qrc:/qt/qml/com/qarnstudio/musical_ui/qml/AudioManager.qml";

  // `devices` lists this machine's outputs (the system's lister when null).
  AudioManagerController(QQmlEngine* engine, std::shared_ptr<Interface> player, QObject* parent = nullptr,
                         std::shared_ptr<const audio::DeviceControlInterface> devices = nullptr);

  // The linear volume of the last confirmation.
  double outputVolume() const { return m_outputVolume; }
  // The device id of the last confirmation; empty for the system default.
  QString outputDeviceName() const { return m_outputDeviceName; }

 signals:
  void audioSettingsUpdated();

 private slots:
  void onOkayClicked_();

 private:
  std::shared_ptr<Interface> m_player;
  std::vector<audio::AudioDevice> m_devices;
  double m_outputVolume = 0.0;
  QString m_outputDeviceName;
};

}  // namespace qarn::qt
