#pragma once
// The per-user choices that outlive a run (volumes, output device, MIDI source, and the
// notices the user turned off), over a Qt settings store in INI form. GUI thread only;
// shared by pointer between the controllers of that thread.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>

#include <memory>
#include <string>

namespace qarn {

class AppSettings : public QObject {
  Q_OBJECT

 public:
  // Takes the store; every value starts at its default. Does not read the file.
  explicit AppSettings(std::unique_ptr<QSettings> settings);
  ~AppSettings() override;

  // The settings of a run, from the file at `path`, looked at before the store reads it.
  // Nothing but a regular file within the settings limit is read: a pipe, a device or a
  // folder in its place is refused with a line naming it, the run goes on with the
  // defaults and no save writes over it; a regular file past the limit (damaged) is kept
  // beside itself at once, and the run starts from the defaults. Either is also told on
  // the status line, naming the file. A file that is not text (damaged bytes) is kept
  // beside itself ("<path>.unreadable", or the next free name) before the first write
  // replaces it, with a line naming the copy; when it cannot be kept, it is not replaced.
  static std::shared_ptr<AppSettings> Open(const QString& path);

  // Reads the four values from the file as it is now (another copy of the program may
  // have saved it), each falling back to its default. A missing or unreadable file is
  // not an error: always true.
  bool load();
  // Writes the values set since they were read or last saved (each set is the user's
  // choice, even of the value already stored), and flushes the store, which keeps what
  // another copy of the program wrote to the others; true, writing nothing, when none was
  // set; false when the file cannot be written.
  bool save();

  double defaultVolume() const { return m_defaultVolume; }
  void setDefaultVolume(double volume);
  double clickVolumeLinear() const { return m_clickVolumeLinear; }
  void setClickVolumeLinear(double volume);
  QString defaultOutputDeviceString() const { return m_defaultOutputDeviceString; }
  void setDefaultOutputDeviceString(const QString& id);
  QString currentMidiSourceName() const { return m_currentMidiSourceName; }
  void setCurrentMidiSourceName(const QString& name);

  // True unless the key in group "Dialogs" holds a text that converts to false
  // (empty, "0" or "false" in any case). A missing key counts as enabled.
  bool isDialogEnabled(const QString& dialogKey) const;
  // Stores the key in group "Dialogs" as "true" or "false".
  void setDialogEnabled(const QString& dialogKey, bool enabled);

 private:
  AppSettings() = default;
  // Whether a write may reach the file: a damaged file, found at the start or now, is
  // kept beside itself first.
  bool writable_();
  // For a file that cannot be read (`why`): a regular file (past a settings file's size)
  // is kept beside itself and its name left free, and true; anything else is left as it
  // is, and false: nothing is then saved over it. Said in one log line and one status
  // notice, naming the file, what follows (`so`) and the copy.
  static bool KeepTooLargeFile_(const std::string& path, const std::string& why, const std::string& so);

  const double m_volumeFallback = 1.0;
  const double m_clickVolumeFallback = 1.0;
  const QString m_outputDeviceFallback;
  std::unique_ptr<QSettings> m_settings;
  double m_defaultVolume = 1.0;
  double m_clickVolumeLinear = 1.0;
  QString m_defaultOutputDeviceString;
  QString m_currentMidiSourceName;
  // Set when the file is not one to write over: the values live in memory only.
  bool m_refused = false;
  // Set when the file held damaged bytes: it is kept before the first write.
  bool m_keepBeforeWrite = false;
  QHash<QString, bool> m_dialogsInMemory;
  // The keys of the values set to something new since they were read or saved.
  QSet<QString> m_changed;
};

}  // namespace qarn
