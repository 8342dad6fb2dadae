#pragma once
// The per-user choices that outlive a run (volumes, output device, MIDI source, and the
// notices the user turned off), in a settings file of INI form. The values are set and
// read on the GUI thread; the saves are made by a saver thread of the object's own, so
// the window never waits on another copy's lock or a slow disk.
//
// The file is read and written by Qt's own settings store, so its form is the store's
// by construction; the store works on a private copy of the file in a private folder
// beside it (named as the program's temporary files are, with its writer, so a start
// removes what a killed writer left), never on the file itself, so nothing waits on the
// store's own lock. The file is then written as the program's other settings files are:
// whole, through a temporary file that replaces it (core::WriteFileAtomically, whose
// leftovers a start removes once their writer is gone), with what another copy of the
// program saved taken over what this copy did not change, and a file that cannot be
// read whole kept beside itself first and told in the window. That read, merge and
// replace is done holding a lock beside the file that a killed holder lets go by itself,
// so that two copies saving in the same moment each keep the other's change.

#include <QMap>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/abrupt_end.h"
#include "core/file_lock.h"
#include "core/settings_saver.h"

namespace qarn {

class AppSettings : public QObject {
  Q_OBJECT

 public:
  // Takes the store's file; every value starts at its default. Does not read the file.
  explicit AppSettings(std::unique_ptr<QSettings> settings);
  // Stops the saver, then saves what was set since the last save, waiting for another
  // copy's lock as a close does (core::kCloseLockWait), or not at all after
  // closeWithoutWaiting; what cannot be saved is said in one log line.
  ~AppSettings() override;

  // The settings of a run, from the file at `path`, looked at before anything reads it.
  // Nothing but a regular file within the settings limit is read: a pipe, a device or a
  // folder in its place is told with a line naming it, the run goes on with the
  // defaults, and each save tries again (writing over nothing but a file); a regular file
  // past the limit (damaged) is kept beside itself at once, and the run starts from the
  // defaults. Either is also told on the status line, naming the file. A file that holds
  // damage (bytes that are no text, lines that are no setting, a value that is not one,
  // nothing at all, or a last line cut short) is told on the status line with what is
  // wrong, gives the values its sound lines hold (the defaults for the others), and is
  // kept beside itself ("<path>.unreadable", or the next free name) before a save
  // replaces it; when it cannot be kept, it is not replaced. A temporary file of a save
  // of the program's that was cut off goes once its writer is certainly gone; nothing
  // else beside the file is touched, whatever its name.
  static std::shared_ptr<AppSettings> Open(const QString& path);

  // Reads the four values from the file as it is now (another copy of the program may
  // have saved it), each that the file holds whole and this copy has not changed since
  // its last save; the others stay as they are (the defaults at first). A missing or
  // unreadable file is not an error: always true.
  bool load();
  // Writes every setting this copy holds, when one was set since the last save: what
  // another copy of the program saved to the file since takes the place of what this
  // copy did not change. Waits for another copy's save a moment at most. True, writing
  // nothing, when none was set; false when the file cannot be written, which the window
  // is told with the system's reason until a save succeeds. Tests and the saver.
  bool save();
  // What the window calls after a change: taken at once, and saved by the saver, which
  // waits for another copy's lock as long as it must, tries a failed save again, and says
  // on the status line (once) while a save waits or fails.
  void saveLater();
  // Whether a change is not saved yet.
  bool savesPending() const;
  // Waits at most `wait` for the pending saves; whether none is left.
  bool waitForSaves(std::chrono::milliseconds wait) const;
  // The user closes without the pending saves: the last save waits no longer for
  // another copy's lock.
  void closeWithoutWaiting();
  // Why the pending saves are not made yet ("another copy of the program holds ..."),
  // empty while none is pending or none was refused yet.
  std::string pendingSaveProblem() const;

  double defaultVolume() const;
  void setDefaultVolume(double volume);
  double clickVolumeLinear() const;
  void setClickVolumeLinear(double volume);
  QString defaultOutputDeviceString() const;
  void setDefaultOutputDeviceString(const QString& id);
  QString currentMidiSourceName() const;
  void setCurrentMidiSourceName(const QString& name);

  // True unless the key in group "Dialogs" holds a list whose first text converts to
  // false (empty, "0" or "false" in any case). A missing key counts as enabled.
  bool isDialogEnabled(const QString& dialogKey) const;
  // Stores the key in group "Dialogs" as a list of "true" or "false", and saves later.
  void setDialogEnabled(const QString& dialogKey, bool enabled);

 private:
  // The file as the store reads it: the settings it holds whole, and what is wrong with
  // the rest.
  struct Form {
    std::optional<double> defaultVolume;
    std::optional<double> clickVolumeLinear;
    std::optional<QString> defaultOutputDeviceString;
    std::optional<QString> currentMidiSourceName;
    // Group "Dialogs", by key, as the store holds them.
    QMap<QString, QVariant> dialogs;
    // Every other key ("Group/key" within a group), so that what a later version keeps
    // there stays.
    QMap<QString, QVariant> others;
    // What is wrong with the file ("line 3 is not a setting"); empty when it is whole.
    std::string damage;
  };
  // What the store reads from `bytes`: a copy in a private folder beside the settings at
  // `path` (in the system's temporary folder only when none can be made there).
  static Form ReadForm_(const std::string& path, const std::string& bytes);
  static std::string WriteForm_(const std::string& path, const Form& form);
  // The settings the store holds, with what is wrong in the file found so far (`form`).
  static Form ReadStore_(QSettings& store, Form form);

  AppSettings();
  void StartSaver_();
  // Registers the save an end without the window makes (core::EndAbruptly).
  void SaveAtAbruptEnd_();
  // The file as it is now: none when there is none, or when it was a regular file past
  // the size of settings, now kept aside (KeepTooLargeFile_, saying `so`); refused when
  // it is no settings file and stays, or cannot be read (`why`).
  enum class Now { None, Read, Refused };
  Now ReadNow_(Form& form, const std::string& so, std::string& why);
  // Takes the values of `form` that this copy has not changed. m_mutex held.
  void TakeUnchanged_(const Form& form);
  // The settings this copy holds, as a file form. m_mutex held.
  Form Held_() const;
  // One save: waits for the lock at most `wait`, or, with none, as long as it must (until
  // the saver stops).
  core::SettingsSaver::Attempt Save_(std::optional<std::chrono::milliseconds> wait);
  // The read, merge and replace of a save, with the lock beside the file held.
  bool SaveLocked_();
  // For a file that cannot be read (`why`): a regular file (past a settings file's size)
  // is kept beside itself and its name left free, and true; anything else is left as it
  // is, and false: nothing is then saved over it. Said in one log line and one status
  // notice (that holds until a save succeeds), naming the file, what follows (`so`).
  bool KeepTooLargeFile_(const std::string& path, const std::string& why, const std::string& so);
  // Says once per damaged file (as it stands) what is wrong with it.
  void TellDamage_(const Form& form);
  // Says a failure on the status line once, for as long as no save succeeds; it is why
  // the pending saves are not made.
  void TellFailure_(const std::string& line);
  // A save succeeded: the failures told go from the status line.
  void WithdrawFailures_();
  // The values this copy last read from the file or wrote to it, to see what another
  // copy changed since. m_mutex held.
  void NoteSeen_(const Form& form, bool all);
  // A setting changed here. m_mutex held.
  void Changed_(const QString& key);
  // What writes of the file cut off midway left beside it, settled as every whole-file
  // write's leftovers are (core::SettleKilledWritesIn).
  void SettleStoreLeftovers_();

  std::string m_path;
  // The settings and what was changed of them: set on the GUI thread, saved by the saver.
  mutable std::mutex m_mutex;
  double m_defaultVolume = 1.0;
  double m_clickVolumeLinear = 1.0;
  QString m_defaultOutputDeviceString;
  QString m_currentMidiSourceName;
  QMap<QString, QVariant> m_dialogs;
  QMap<QString, QVariant> m_others;
  // The keys (a dialog's as "Dialogs/<key>") set since the last save, each with the count
  // of its last change: a save takes off only the changes it wrote.
  QMap<QString, unsigned long long> m_changed;
  unsigned long long m_changes = 0;
  // What the file held of each setting when this copy last read or wrote it (an absent
  // key as an invalid value); empty until the file was first looked at.
  std::optional<QMap<QString, QVariant>> m_seen;
  // What was told, after m_mutex when both are held.
  mutable std::mutex m_toldMutex;
  // The damaged file last told, as it stood (identity and what is wrong).
  std::string m_damageTold;
  // The failures on the status line now, each told once until a save succeeds; the last
  // one is why the pending saves wait.
  QSet<QString> m_failuresTold;
  std::string m_lastFailure;
  // The reason last told for a save made without the lock.
  std::string m_withoutLockTold;
  // How long the last save waits for another copy's lock. m_mutex.
  std::chrono::milliseconds m_closeWait = core::kCloseLockWait;
  // Last: stopped and joined before anything it saves goes.
  std::unique_ptr<core::SettingsSaver> m_saver;
  // Let go first of all in the destructor.
  std::unique_ptr<core::AbruptEndSave> m_abruptEnd;
};

}  // namespace qarn
