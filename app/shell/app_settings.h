#pragma once
// The per-user choices that outlive a run (volumes, output device, MIDI source, and the
// notices the user turned off), in a settings file of INI form that a Qt settings store
// reads as well. GUI thread only; shared by pointer between the controllers of that
// thread.
//
// The file is written as the program's other settings files are: whole, through a
// temporary file that replaces it (core::WriteFileAtomically, whose leftovers a start
// removes once their writer is gone), with what another copy of the program saved
// taken over what this copy did not change, and a file that cannot be read kept beside
// itself first and told in the window. No lock is taken, so nothing here waits on the
// file system beyond the calls themselves.

#include <QMap>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qarn {

class AppSettings : public QObject {
  Q_OBJECT

 public:
  // Takes the store's file; every value starts at its default. Does not read the file.
  explicit AppSettings(std::unique_ptr<QSettings> settings);
  ~AppSettings() override;

  // The settings of a run, from the file at `path`, looked at before anything reads it.
  // Nothing but a regular file within the settings limit is read: a pipe, a device or a
  // folder in its place is refused with a line naming it, the run goes on with the
  // defaults and no save writes over it; a regular file past the limit (damaged) is kept
  // beside itself at once, and the run starts from the defaults. Either is also told on
  // the status line, naming the file. A file that holds damage (bytes that are no text,
  // lines that are no setting, a value that is not one, nothing at all, or a last line cut
  // short) is told on the status line with what is wrong, gives the values its sound
  // lines hold, and is kept beside itself ("<path>.unreadable", or the next free name)
  // before a save replaces it; when it cannot be kept, it is not replaced. A temporary
  // file of a save of the program's that was cut off goes once its writer is certainly
  // gone; nothing else beside the file is touched, whatever its name.
  static std::shared_ptr<AppSettings> Open(const QString& path);

  // Reads the four values from the file as it is now (another copy of the program may
  // have saved it), each that the file holds whole and this copy has not changed since
  // its last save; the others stay as they are (the defaults at first). A missing or
  // unreadable file is not an error: always true.
  bool load();
  // Writes every setting this copy holds, when one was set since the last save: what
  // another copy of the program saved to the file since takes the place of what this
  // copy did not change. True, writing nothing, when none was set; false when the file
  // cannot be written, which the window is told with the system's reason.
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
  // Stores the key in group "Dialogs" as "true" or "false", and saves.
  void setDialogEnabled(const QString& dialogKey, bool enabled);

  // The file as this class reads it: what its sound lines hold, and what is wrong with
  // the rest. Public for its tests.
  struct FileForm {
    std::optional<double> defaultVolume;
    std::optional<double> clickVolumeLinear;
    std::optional<QString> defaultOutputDeviceString;
    std::optional<QString> currentMidiSourceName;
    // Group "Dialogs": each key's first text.
    QMap<QString, QString> dialogs;
    // The lines of other keys and groups, as they stand ("[Group]" lines included), so
    // that what a later version keeps there stays.
    std::vector<std::string> otherGeneral;
    std::vector<std::string> otherGroups;
    // What is wrong with the file ("line 3 is not a setting"); empty when it is whole.
    std::string damage;
  };
  static FileForm ReadForm(const std::string& bytes);
  // The file's text for these settings, as a Qt settings store writes it.
  static std::string WriteForm(const FileForm& form);

 private:
  AppSettings() = default;
  // The file as it is now: none when there is none, or when it was a regular file past
  // the size of settings, now kept aside (KeepTooLargeFile_, saying `so`); refused when
  // it is no settings file and stays.
  enum class Now { None, Read, Refused };
  Now ReadNow_(FileForm& form, const std::string& so);
  // Takes the values of `form` that this copy has not changed.
  void TakeUnchanged_(const FileForm& form);
  // For a file that cannot be read (`why`): a regular file (past a settings file's size)
  // is kept beside itself and its name left free, and true; anything else is left as it
  // is, and false: nothing is then saved over it. Said in one log line and one status
  // notice, naming the file, what follows (`so`) and the copy.
  static bool KeepTooLargeFile_(const std::string& path, const std::string& why, const std::string& so);
  // Says once per damaged file (as it stands) what is wrong with it.
  void TellDamage_(const FileForm& form);
  // What writes of the file cut off midway left beside it, settled as every whole-file
  // write's leftovers are (core::SettleKilledWritesIn).
  void SettleStoreLeftovers_();

  std::string m_path;
  double m_defaultVolume = 1.0;
  double m_clickVolumeLinear = 1.0;
  QString m_defaultOutputDeviceString;
  QString m_currentMidiSourceName;
  QMap<QString, QString> m_dialogs;
  std::vector<std::string> m_otherGeneral;
  std::vector<std::string> m_otherGroups;
  // Set when the file is not one to write over: the values live in memory only.
  bool m_refused = false;
  // The keys (a dialog's as "Dialogs/<key>") set since the last save.
  QSet<QString> m_changed;
  // The damaged file last told, as it stood (identity and what is wrong).
  std::string m_damageTold;
  // The last save failure told, so that it is told once.
  std::string m_saveFailureTold;
};

}  // namespace qarn
