#pragma once
// The per-user choices that outlive a run (volumes, output device, MIDI source, and the
// notices the user turned off), over a Qt settings store in INI form. GUI thread only;
// shared by pointer between the controllers of that thread.

#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

namespace qarn {

class AppSettings : public QObject {
  Q_OBJECT

 public:
  // Takes the store; every value starts at its default. Does not read the file.
  explicit AppSettings(std::unique_ptr<QSettings> settings);
  ~AppSettings() override;

  // Reads the four values, each falling back to its default. A missing or unreadable
  // file is not an error: always true.
  bool load();
  // Writes all four values and flushes the store; false when the file cannot be written.
  bool save();

  double defaultVolume() const { return m_defaultVolume; }
  void setDefaultVolume(double volume) { m_defaultVolume = volume; }
  double clickVolumeLinear() const { return m_clickVolumeLinear; }
  void setClickVolumeLinear(double volume) { m_clickVolumeLinear = volume; }
  QString defaultOutputDeviceString() const { return m_defaultOutputDeviceString; }
  void setDefaultOutputDeviceString(const QString& id) { m_defaultOutputDeviceString = id; }
  QString currentMidiSourceName() const { return m_currentMidiSourceName; }
  void setCurrentMidiSourceName(const QString& name) { m_currentMidiSourceName = name; }

  // True unless the key in group "Dialogs" holds a text that converts to false
  // (empty, "0" or "false" in any case). A missing key counts as enabled.
  bool isDialogEnabled(const QString& dialogKey) const;
  // Stores the key in group "Dialogs" as "true" or "false".
  void setDialogEnabled(const QString& dialogKey, bool enabled);

  QSettings& store() const { return *m_settings; }

 private:
  const double m_volumeFallback = 1.0;
  const double m_clickVolumeFallback = 1.0;
  const QString m_outputDeviceFallback;
  std::unique_ptr<QSettings> m_settings;
  double m_defaultVolume = 1.0;
  double m_clickVolumeLinear = 1.0;
  QString m_defaultOutputDeviceString;
  QString m_currentMidiSourceName;
};

}  // namespace qarn
