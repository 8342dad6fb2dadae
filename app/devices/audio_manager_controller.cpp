/*
 * Fills the audio window's device box and volume slider from the player once, at construction, and
 * on Okay copies the window's two values into members before emitting audioSettingsUpdated. The
 * box and the later id lookup share the order of m_devices, shifted by one for the default entry.
 * The player is only read here, so a listener has to fetch both results through the getters.
 */
#include "app/devices/audio_manager_controller.h"

#include "player_core/interface.h"
#include "sfx/device_control_win32.h"

#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <cmath>
#include <stdexcept>

namespace qarn::qt {

AudioManagerController::AudioManagerController(QQmlEngine* engine, std::shared_ptr<Interface> player,
                                               QObject* parent,
                                               std::shared_ptr<const audio::DeviceControlInterface> devices)
    : QmlController(engine, QUrl(QString::fromLatin1(kWindowUrl)), parent), m_player(std::move(player)) {
  const std::string current = m_player ? m_player->GetOutputDeviceUid() : std::string();
  if (!devices) {
    devices = std::make_shared<audio::DeviceControlWin32>();
  }
  m_devices = devices->GetOutputDevices();
  QStringList choices{QStringLiteral("(default)")};
  int choice = 0;
  for (std::size_t i = 0; i < m_devices.size(); ++i) {
    choices.append(QString::fromStdString(m_devices[i].name));
    // The later of two equal ids wins.
    if (!current.empty() && m_devices[i].id == current) {
      // Row 0 is the default entry, so device 0 stands at row 1. A current id that is not listed
      // leaves the choice at 0.
      choice = static_cast<int>(i) + 1;
    }
  }
  const double gain = m_player ? m_player->GetVolume() : 1.0;
  QObject* window = qmlObject();
  if (window == nullptr) {
    return;
  }
  window->setProperty("outputDeviceModel", choices);
  // The slider's value for the gain: e^(dB/25). A gain of 0 gives 0, below the slider's
  // lower end, where the slider then stops.
  window->setProperty("outputVolume", gain > 0.0 ? std::exp(20.0 * std::log10(gain) / 25.0) : 0.0);
  window->setProperty("outputDeviceIndex", choice);
  connect(window, SIGNAL(okay()), this, SLOT(onOkayClicked_()));
}

void AudioManagerController::onOkayClicked_() {
  try {
    QObject* window = qmlObject();
    if (window == nullptr) {
      throw std::runtime_error("The audio manager window is gone.");
    }
    window->setProperty("visible", false);
    const double volume = window->property("outputVolumeLinear").toDouble();
    const int index = window->property("outputDeviceIndex").toInt();
    // Values under 0.00002, about -94 dB, count as silence.
    m_outputVolume = volume < 0.00002 ? 0.0 : volume;
    // Undoes the shift: row 2 gives m_devices[1].id. Row 0, or an index outside the list, gives
    // the empty id of the default.
    m_outputDeviceName = index >= 1 && static_cast<std::size_t>(index) <= m_devices.size()
                             ? QString::fromStdString(m_devices[static_cast<std::size_t>(index) - 1].id)
                             : QString();
    emit audioSettingsUpdated();
  } catch (const std::exception& e) {
    emit error(e.what(), "Error Configuring Audio");
  }
}

}  // namespace qarn::qt
