#include "app/shell/app_settings.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/abrupt_end.h"
#include "core/content_codec.h"
#include "core/file_lock.h"
#include "core/keep_file.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/path.h"

namespace qarn {

namespace {

const QString kDialogsGroup = QStringLiteral("Dialogs");
const QString kDefaultVolume = QStringLiteral("defaultVolume");
const QString kClickVolume = QStringLiteral("clickVolumeLinear");
const QString kOutputDevice = QStringLiteral("defaultOutputDeviceString");
const QString kMidiSource = QStringLiteral("currentMidiSourceName");

// Whether the bytes are UTF-8 text, as the store writes the file.
bool IsText(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  [[maybe_unused]] const QString text =
      decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// What is wrong with the lines of a file the store would read without a word, as it
// passes over what is no setting: a line that is neither a setting, a group nor a
// comment (junk, or a file cut short within a key). Empty when every line is sound.
std::string DamagedLine(std::string_view bytes) {
  std::size_t number = 0;
  std::size_t start = 0;
  bool continued = false;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool whole = end != std::string_view::npos;
    if (!whole)
      end = bytes.size();
    const std::string_view raw = bytes.substr(start, end - start);
    start = end + 1;
    ++number;
    const std::string_view line = Trimmed(raw);
    // A line that ends in a backslash goes on in the next one.
    const bool wasContinued = continued;
    std::size_t slashes = 0;
    while (slashes < line.size() && line[line.size() - 1 - slashes] == '\\')
      ++slashes;
    continued = slashes % 2 == 1;
    if (wasContinued || line.empty() || line.front() == ';' || line.front() == '#')
      continue;
    const bool sound = line.front() == '[' ? line.back() == ']' : line.find('=') != std::string_view::npos;
    if (!sound)
      return whole ? "line " + std::to_string(number) + " is not a setting" : "its last line is cut short";
  }
  // The store ends every file it writes with a newline: one without it was cut short,
  // within a value as well as within a key.
  if (!bytes.empty() && bytes.back() != '\n')
    return "its last line is cut short";
  return {};
}

// What the store is given to read of a file: up to its last newline, as a last line cut
// short may be cut within its value ("later version" cut to "later").
std::string_view WholeLines(std::string_view bytes) {
  const std::size_t end = bytes.rfind('\n');
  return end == std::string_view::npos ? std::string_view() : bytes.substr(0, end + 1);
}

// The number a setting holds: none for a text that is no finite number, or a list.
std::optional<double> Number(const QVariant& value) {
  if (value.typeId() == QMetaType::QStringList)
    return std::nullopt;
  bool ok = false;
  const double number =
      value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
  if (!ok || !std::isfinite(number))
    return std::nullopt;
  return number;
}

// Whether a dialog's stored value leaves it shown: a list whose first text is not
// empty, "0" or "false" (in any case), or none at all.
bool Enabled(const QVariant& value) {
  const QStringList texts = value.toStringList();
  return texts.isEmpty() || QVariant(texts.first()).toBool();
}

// A dialog's key among the changed ones.
QString DialogKey(const QString& key) { return kDialogsGroup + QStringLiteral("/") + key; }

// Whether two values of the setting `key` (an absent one as an invalid value) differ in
// what they mean: an absent setting means its default, as it reads.
bool Differ(const QString& key, const QVariant& a, const QVariant& b) {
  if (key == kDefaultVolume || key == kClickVolume) {
    const auto number = [](const QVariant& value) { return value.isValid() ? Number(value) : std::optional(1.0); };
    return number(a) != number(b);
  }
  if (key == kOutputDevice || key == kMidiSource)
    return a.toString() != b.toString();
  return Enabled(a) != Enabled(b);
}

template <typename T>
QVariant ValueOf(const std::optional<T>& value) {
  return value ? QVariant(*value) : QVariant();
}

// The store at work on a private copy of the file: a folder of its own beside the file,
// named as the program's temporary files are (kit::TemporaryFileName), so that a start
// removes what a killed writer left there (kit::SettleKilledWrites); in the system's
// temporary folder only where the copy cannot be made or used beside the file (a full
// disk or a folder that cannot be written, where the file can still be read). Removed
// with everything in it when done. Each copy has a name never used before in this
// process, as the store keeps what it read of a file by its name.
class PrivateCopy {
 public:
  PrivateCopy(const std::string& settingsPath, bool beside) {
    static std::atomic<unsigned> made{0};
    const std::string name = kit::TemporaryFileName(settingsPath + ".store", made.fetch_add(1));
    m_folder = beside ? name : kit::path::Join(QDir::tempPath().toStdString(), kit::path::basename(name));
    if (::mkdir(m_folder.c_str(), 0700) != 0) {
      const std::string reason = std::strerror(errno);
      m_folder.clear();
      throw kit::IoError(reason);
    }
    m_path = QString::fromStdString(kit::path::Join(m_folder, "general_settings.ini"));
  }
  ~PrivateCopy() {
    std::error_code ignored;
    if (!m_folder.empty())
      std::filesystem::remove_all(m_folder, ignored);
  }
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  const QString& path() const { return m_path; }

 private:
  std::string m_folder;
  QString m_path;
};

// Runs `work` on a private copy beside the settings at `settingsPath`, and where that
// fails, on one in the system's temporary folder. The reasons of both, without the
// copies' names (which differ at each attempt, so the line is told once), when both fail.
template <typename Work>
auto InPrivateCopy(const std::string& settingsPath, Work work) {
  std::string besideFailed;
  for (const bool beside : {true, false}) {
    try {
      const PrivateCopy copy(settingsPath, beside);
      return work(copy.path());
    } catch (const kit::IoError& error) {
      if (!beside) {
        throw kit::IoError("the settings store can work neither beside the file (" + besideFailed +
                           ") nor in the temporary folder " + QDir::tempPath().toStdString() + " (" + error.what() +
                           ")");
      }
      besideFailed = error.what();
    }
  }
  throw std::logic_error("unreachable");
}

void Tell(const std::string& line) {
  kit::WriteLine("WARNING: " + line);
  notify::guiDispatcher.SendStatusNotice(line);
}

// The lock a save holds beside the file while it reads, merges and replaces it. Never
// the name an earlier version's store locked ("<name>.lock"), which its leftovers' rule
// may remove, nor one of its temporary files' ("<name>.XXXXXX").
std::string SaveLockPath(const std::string& path) { return path + ".save-lock"; }
// How long a save waits for another copy's read-merge-write: that is a few writes of a
// small file; only a copy stuck in its file system holds it longer.
constexpr std::chrono::milliseconds kSaveLockWait{2000};
// The pause before a failed save (a full disk) is tried again.
constexpr std::chrono::milliseconds kPauseAfterFailure{2000};

}  // namespace

AppSettings::AppSettings() { StartSaver_(); }

AppSettings::AppSettings(std::unique_ptr<QSettings> settings) {
  if (!settings) {
    throw std::invalid_argument("AppSettings needs a settings store");
  }
  // Only its file: the store neither reads nor writes it from here on.
  m_path = settings->fileName().toStdString();
  StartSaver_();
  SaveAtAbruptEnd_();
}

AppSettings::~AppSettings() {
  m_abruptEnd.reset();
  // A save waiting for another copy's lock gives up: the last save below waits as a
  // close does. Stopped, not released: the attempt asks the saver whether it stops.
  m_saver->Stop();
  // What was set since the last save (a change made after the close looked) is saved
  // now, as the other settings files are as they go.
  std::chrono::milliseconds wait{};
  {
    std::scoped_lock lock(m_mutex);
    if (m_changed.isEmpty())
      return;
    wait = m_closeWait;
  }
  try {
    if (Save_(wait) != core::SettingsSaver::Attempt::Saved)
      kit::WriteLine("WARNING: the general settings changed in this run are not saved in " + m_path + ".");
  } catch (const std::exception& error) {
    kit::WriteLine("WARNING: the general settings changed in this run are not saved in " + m_path + ": " +
                   error.what());
  }
}

void AppSettings::closeWithoutWaiting() {
  std::scoped_lock lock(m_mutex);
  m_closeWait = std::chrono::milliseconds(0);
}

void AppSettings::StartSaver_() {
  m_saver = std::make_unique<core::SettingsSaver>([this] { return Save_(std::nullopt); }, kPauseAfterFailure);
}

void AppSettings::SaveAtAbruptEnd_() {
  m_abruptEnd = std::make_unique<core::AbruptEndSave>(core::AbruptEndSettings{
      "the general settings", m_path, [this] { saveLater(); }, [this] { return savesPending(); },
      [this] { return pendingSaveProblem(); }});
}

AppSettings::Form AppSettings::ReadForm_(const std::string& path, const std::string& bytes) {
  Form form;
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
    form.damage = "it is empty";
    return form;
  }
  if (!IsText(bytes)) {
    form.damage = "it holds bytes that are not text";
    return form;
  }
  form.damage = DamagedLine(bytes);
  const std::string_view whole = WholeLines(bytes);
  return InPrivateCopy(path, [&](const QString& copy) {
    {
      QFile file(copy);
      if (!file.open(QIODevice::WriteOnly) ||
          file.write(whole.data(), static_cast<qint64>(whole.size())) != static_cast<qint64>(whole.size()) ||
          !file.flush()) {
        throw kit::IoError(file.errorString().toStdString());
      }
    }
    QSettings store(copy, QSettings::IniFormat);
    return ReadStore_(store, form);
  });
}

AppSettings::Form AppSettings::ReadStore_(QSettings& store, Form form) {
  if (store.status() != QSettings::NoError && form.damage.empty())
    form.damage = "it is not in the form of settings";
  const auto damaged = [&](const std::string& what) {
    if (form.damage.empty())
      form.damage = what;
  };
  // A key the store holds no value for (it writes "@Invalid()" for one) is absent.
  const auto number = [&](const QString& key, std::optional<double>& field) {
    if (!store.value(key).isValid())
      return;
    field = Number(store.value(key));
    if (!field)
      damaged(key.toStdString() + " holds no number, so it is not used");
  };
  const auto name = [&](const QString& key, std::optional<QString>& field) {
    if (!store.value(key).isValid())
      return;
    const QVariant value = store.value(key);
    if (value.typeId() == QMetaType::QString)
      field = value.toString();
    else
      damaged(key.toStdString() + " holds no name, so it is not used");
  };
  number(kDefaultVolume, form.defaultVolume);
  number(kClickVolume, form.clickVolumeLinear);
  name(kOutputDevice, form.defaultOutputDeviceString);
  name(kMidiSource, form.currentMidiSourceName);
  const QStringList known{kDefaultVolume, kClickVolume, kOutputDevice, kMidiSource};
  const QString dialogsPrefix = kDialogsGroup + QStringLiteral("/");
  for (const QString& key : store.allKeys()) {
    if (key.startsWith(dialogsPrefix))
      form.dialogs.insert(key.mid(dialogsPrefix.size()), store.value(key));
    else if (!known.contains(key))
      form.others.insert(key, store.value(key));
  }
  return form;
}

std::string AppSettings::WriteForm_(const std::string& path, const Form& form) {
  return InPrivateCopy(path, [&](const QString& copy) {
    {
      QSettings store(copy, QSettings::IniFormat);
      if (form.defaultVolume)
        store.setValue(kDefaultVolume, *form.defaultVolume);
      if (form.defaultOutputDeviceString)
        store.setValue(kOutputDevice, *form.defaultOutputDeviceString);
      if (form.clickVolumeLinear)
        store.setValue(kClickVolume, *form.clickVolumeLinear);
      if (form.currentMidiSourceName)
        store.setValue(kMidiSource, *form.currentMidiSourceName);
      for (auto it = form.others.constBegin(); it != form.others.constEnd(); ++it)
        store.setValue(it.key(), it.value());
      store.beginGroup(kDialogsGroup);
      for (auto it = form.dialogs.constBegin(); it != form.dialogs.constEnd(); ++it)
        store.setValue(it.key(), it.value());
      store.endGroup();
      store.sync();
      if (store.status() != QSettings::NoError)
        throw kit::IoError("it cannot write its copy");
    }
    return kit::ReadWholeFile(copy.toStdString(), kit::kMaxSettingsFileSize);
  });
}

std::shared_ptr<AppSettings> AppSettings::Open(const QString& path) {
  std::shared_ptr<AppSettings> settings(new AppSettings());
  settings->m_path = path.toStdString();
  settings->SaveAtAbruptEnd_();
  // What the last run could not save as it ended (its display gone).
  qarn::core::TellNoticesOfLastClose(settings->m_path);
  settings->SettleStoreLeftovers_();
  Form form;
  std::string why;
  switch (settings->ReadNow_(form, "so the defaults are used", why)) {
    case Now::Read: {
      settings->TellDamage_(form);
      std::scoped_lock lock(settings->m_mutex);
      settings->NoteSeen_(form, true);
      break;
    }
    case Now::None: {
      std::scoped_lock lock(settings->m_mutex);
      settings->NoteSeen_(form, true);
      break;
    }
    case Now::Refused:
      break;
  }
  return settings;
}

void AppSettings::SettleStoreLeftovers_() {
  // Only what the program's own whole-file writes leave goes, named with its writer, and
  // only once that writer is certainly gone: the rule every file the program writes whole
  // follows. Anything else beside the file, whatever its name ("general_settings.qarn.
  // backup", a store's "<name>.XXXXXX"), may be the user's and stays.
  const std::string folder = kit::path::dirname(m_path).empty() ? "." : kit::path::dirname(m_path);
  const qarn::core::KilledWritesSettled settled = qarn::core::SettleKilledWritesIn(folder, false);
  for (const std::string& line : settled.putBack)
    kit::WriteLine(line);
  for (const std::string& line : settled.log)
    kit::WriteLine(line);
}

AppSettings::Now AppSettings::ReadNow_(Form& form, const std::string& so, std::string& why) {
  if (!qarn::core::PathExists(m_path))
    return Now::None;
  std::string bytes;
  try {
    // Without waiting on a pipe, and never more than a settings file may hold.
    bytes = kit::ReadWholeFile(m_path, kit::kMaxSettingsFileSize);
  } catch (const kit::IoError& error) {
    if (KeepTooLargeFile_(m_path, error.what(), so))
      return Now::None;
    why = error.what();
    return Now::Refused;
  }
  try {
    form = ReadForm_(m_path, bytes);
  } catch (const kit::IoError& error) {
    // The file may well be sound: it is the store's work that failed.
    why = error.what();
    TellFailure_("The general settings in " + m_path + " cannot be taken in: " + why + ".");
    return Now::Refused;
  }
  return Now::Read;
}

void AppSettings::TellDamage_(const Form& form) {
  if (form.damage.empty())
    return;
  const auto identity = qarn::core::IdentityOf(m_path);
  const std::string told = identity ? std::to_string(identity->inode) + ":" + std::to_string(identity->size) + ":" +
                                          std::to_string(identity->modifiedSeconds) + ":" +
                                          std::to_string(identity->modifiedNanoseconds) + ":" + form.damage
                                    : form.damage;
  {
    std::scoped_lock lock(m_toldMutex);
    if (told == m_damageTold)
      return;
    m_damageTold = told;
  }
  Tell("The general settings file " + m_path + " cannot be read whole (" + form.damage +
       "); what it holds whole is used, and it is kept beside itself before a save replaces it.");
}

bool AppSettings::KeepTooLargeFile_(const std::string& path, const std::string& why, const std::string& so) {
  std::string line = "The general settings file " + path + " cannot be read (" + why + ")";
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    // Damaged past a settings file's size: kept aside whole, and the name left free for
    // this run's settings.
    try {
      const auto identity = qarn::core::IdentityOf(path);
      const std::string keptAs = qarn::core::KeepFileBeside(path, "unreadable");
      // Kept under a second name (or copied): the settings' own name goes, unless
      // another copy of the program wrote a new file there meanwhile.
      if (qarn::core::IdentityOf(path) == identity)
        ::unlink(path.c_str());
      Tell(line + ", " + so + "; it is kept as " + kit::path::basename(keptAs) + ".");
      return true;
    } catch (const kit::IoError& notKept) {
      line += std::string("; it cannot be kept (") + notKept.what() + "), so the general settings are not saved.";
    }
  } else {
    // A pipe, a device, a folder or a loop in its place (core::NotAFileAt): nobody's
    // settings, and never replaced. Each save looks again: it may have stood there for a
    // moment only.
    const std::string thing = qarn::core::NotAFileAt(path);
    line += "; the general settings are not saved while " + (thing.empty() ? "something other than a file" : thing) +
            " stands in its place.";
  }
  TellFailure_(line);
  return false;
}

void AppSettings::TellFailure_(const std::string& line) {
  {
    std::scoped_lock lock(m_toldMutex);
    m_lastFailure = line;
    if (m_failuresTold.contains(QString::fromStdString(line)))
      return;
    m_failuresTold.insert(QString::fromStdString(line));
  }
  Tell(line);
}

void AppSettings::WithdrawFailures_() {
  QSet<QString> told;
  {
    std::scoped_lock lock(m_toldMutex);
    told.swap(m_failuresTold);
    m_lastFailure.clear();
  }
  for (const QString& line : std::as_const(told))
    notify::guiDispatcher.WithdrawStatusNotice(line.toStdString());
}

void AppSettings::TakeUnchanged_(const Form& form) {
  const auto take = [&](const QString& key, auto& mine, const auto& saved) {
    if (saved && !m_changed.contains(key))
      mine = *saved;
  };
  take(kDefaultVolume, m_defaultVolume, form.defaultVolume);
  take(kClickVolume, m_clickVolumeLinear, form.clickVolumeLinear);
  take(kOutputDevice, m_defaultOutputDeviceString, form.defaultOutputDeviceString);
  take(kMidiSource, m_currentMidiSourceName, form.currentMidiSourceName);
  for (auto it = form.dialogs.constBegin(); it != form.dialogs.constEnd(); ++it) {
    if (!m_changed.contains(DialogKey(it.key())))
      m_dialogs[it.key()] = it.value();
  }
  // The keys of a later version (or another program) stay. A damaged file never takes
  // one away: a key past a cut, or one the store could not read, is still held here (and
  // in the copy kept aside); what its sound lines hold is taken.
  if (form.damage.empty()) {
    m_others = form.others;
  } else {
    for (auto it = form.others.constBegin(); it != form.others.constEnd(); ++it)
      m_others.insert(it.key(), it.value());
  }
}

AppSettings::Form AppSettings::Held_() const {
  Form mine;
  mine.defaultVolume = m_defaultVolume;
  mine.defaultOutputDeviceString = m_defaultOutputDeviceString;
  mine.clickVolumeLinear = m_clickVolumeLinear;
  mine.currentMidiSourceName = m_currentMidiSourceName;
  mine.dialogs = m_dialogs;
  mine.others = m_others;
  return mine;
}

void AppSettings::Changed_(const QString& key) { m_changed.insert(key, ++m_changes); }

void AppSettings::NoteSeen_(const Form& form, bool all) {
  if (!m_seen)
    m_seen.emplace();
  const auto note = [&](const QString& key, const QVariant& value) {
    if (all || !m_changed.contains(key))
      m_seen->insert(key, value);
  };
  note(kDefaultVolume, ValueOf(form.defaultVolume));
  note(kClickVolume, ValueOf(form.clickVolumeLinear));
  note(kOutputDevice, ValueOf(form.defaultOutputDeviceString));
  note(kMidiSource, ValueOf(form.currentMidiSourceName));
  // A dialog's key seen before and gone now is seen as absent.
  QSet<QString> dialogs(form.dialogs.keyBegin(), form.dialogs.keyEnd());
  const QString prefix = DialogKey(QString());
  for (const QString& key : m_seen->keys()) {
    if (key.startsWith(prefix))
      dialogs.insert(key.mid(prefix.size()));
  }
  for (const QString& key : std::as_const(dialogs))
    note(DialogKey(key), form.dialogs.value(key));
}

bool AppSettings::load() {
  // The file as it is now: another copy of the program may have saved it since.
  Form form;
  std::string why;
  switch (ReadNow_(form, "so this copy's settings stay", why)) {
    case Now::Read: {
      TellDamage_(form);
      std::scoped_lock lock(m_mutex);
      TakeUnchanged_(form);
      NoteSeen_(form, false);
      break;
    }
    case Now::None: {
      std::scoped_lock lock(m_mutex);
      NoteSeen_(form, false);
      break;
    }
    case Now::Refused:
      break;  // said when it was found
  }
  return true;
}

double AppSettings::defaultVolume() const {
  std::scoped_lock lock(m_mutex);
  return m_defaultVolume;
}

void AppSettings::setDefaultVolume(double volume) {
  std::scoped_lock lock(m_mutex);
  Changed_(kDefaultVolume);
  m_defaultVolume = volume;
}

double AppSettings::clickVolumeLinear() const {
  std::scoped_lock lock(m_mutex);
  return m_clickVolumeLinear;
}

void AppSettings::setClickVolumeLinear(double volume) {
  std::scoped_lock lock(m_mutex);
  Changed_(kClickVolume);
  m_clickVolumeLinear = volume;
}

QString AppSettings::defaultOutputDeviceString() const {
  std::scoped_lock lock(m_mutex);
  return m_defaultOutputDeviceString;
}

void AppSettings::setDefaultOutputDeviceString(const QString& id) {
  std::scoped_lock lock(m_mutex);
  Changed_(kOutputDevice);
  m_defaultOutputDeviceString = id;
}

QString AppSettings::currentMidiSourceName() const {
  std::scoped_lock lock(m_mutex);
  return m_currentMidiSourceName;
}

void AppSettings::setCurrentMidiSourceName(const QString& name) {
  std::scoped_lock lock(m_mutex);
  Changed_(kMidiSource);
  m_currentMidiSourceName = name;
}

bool AppSettings::save() { return Save_(kSaveLockWait) == core::SettingsSaver::Attempt::Saved; }

void AppSettings::saveLater() {
  {
    std::scoped_lock lock(m_mutex);
    if (m_changed.isEmpty())
      return;
  }
  m_saver->Request();
}

bool AppSettings::savesPending() const {
  {
    std::scoped_lock lock(m_mutex);
    if (m_changed.isEmpty())
      return false;
  }
  return m_saver->Pending();
}

bool AppSettings::waitForSaves(std::chrono::milliseconds wait) const {
  return m_saver->WaitUntilSaved(wait) || !savesPending();
}

std::string AppSettings::pendingSaveProblem() const {
  if (!savesPending())
    return {};
  std::scoped_lock lock(m_toldMutex);
  return m_lastFailure;
}

core::SettingsSaver::Attempt AppSettings::Save_(std::optional<std::chrono::milliseconds> wait) {
  using Attempt = core::SettingsSaver::Attempt;
  {
    std::scoped_lock lock(m_mutex);
    if (m_changed.isEmpty())
      return Attempt::Saved;
  }
  bool saved = false;
  const auto saveLocked = [this, &saved] { saved = SaveLocked_(); };
  try {
    if (wait) {
      qarn::core::WithFileLock(SaveLockPath(m_path), *wait, saveLocked);
    } else if (!qarn::core::SaveOnceTheLockIsFree(
                   *m_saver,
                   [&](std::chrono::milliseconds step) { qarn::core::WithFileLock(SaveLockPath(m_path), step, saveLocked); },
                   [this] {
                     // The saver waits as long as it must; past a moment, the window is told.
                     TellFailure_("The general settings are not saved yet: another copy of the program holds their "
                                  "lock " +
                                  SaveLockPath(m_path) + "; they are saved once it lets go.");
                   })) {
      return Attempt::LockHeld;
    }
  } catch (const qarn::core::FileLockError& error) {
    if (error.Error() == EWOULDBLOCK) {
      // Another copy's save holds it far past a moment: what was set stays to be saved by
      // the next save.
      TellFailure_("The general settings cannot be saved: " + std::string(error.what()));
      return Attempt::LockHeld;
    }
    // No lock can be had beside the file (something else at its name, a folder that
    // cannot be written): it holds nothing up, as for every merging settings file; the
    // write says its own reason if it fails. Told once for each reason.
    const std::string line = std::string(error.what()) + " The general settings are saved without it.";
    bool told = false;
    {
      std::scoped_lock lock(m_toldMutex);
      told = m_withoutLockTold == line;
      m_withoutLockTold = line;
    }
    if (told)
      kit::WriteLine("WARNING: " + line);
    else
      Tell(line);
    saved = SaveLocked_();
  }
  if (!saved)
    return Attempt::Failed;
  bool left = false;
  {
    std::scoped_lock lock(m_mutex);
    left = !m_changed.isEmpty();
  }
  WithdrawFailures_();
  // A change made while this one was written is saved by the next attempt.
  return left && !wait ? Attempt::LockHeld : Attempt::Saved;
}

bool AppSettings::SaveLocked_() {
  // What another copy of the program saved since this one read the file stays, under
  // what was changed here.
  Form now;
  std::string why;
  const Now found = ReadNow_(now, "so the settings of this run are saved in its place", why);
  if (found == Now::Refused)
    return false;  // said when it was found
  const auto valueIn = [](const Form& form, const QString& key) -> QVariant {
    if (key == kDefaultVolume)
      return ValueOf(form.defaultVolume);
    if (key == kClickVolume)
      return ValueOf(form.clickVolumeLinear);
    if (key == kOutputDevice)
      return ValueOf(form.defaultOutputDeviceString);
    if (key == kMidiSource)
      return ValueOf(form.currentMidiSourceName);
    return form.dialogs.value(key.mid(DialogKey(QString()).size()));
  };
  Form mine;
  QMap<QString, unsigned long long> saving;
  // The settings changed here that another copy changed too since this one looked.
  QStringList overwritten;
  {
    std::scoped_lock lock(m_mutex);
    // Saved meanwhile by another save of this copy's, as it waited for the lock.
    if (m_changed.isEmpty())
      return true;
    mine = Held_();
    if (found == Now::Read) {
      if (now.damage.empty() && m_seen) {
        for (auto it = m_changed.constBegin(); it != m_changed.constEnd(); ++it) {
          const QVariant saved = valueIn(now, it.key());
          if (Differ(it.key(), saved, m_seen->value(it.key())) && Differ(it.key(), saved, valueIn(mine, it.key())))
            overwritten.append(it.key());
        }
      }
      TakeUnchanged_(now);
      mine = Held_();
    }
    saving = m_changed;
  }
  if (found == Now::Read && !now.damage.empty()) {
    // Kept whole before this run's settings replace it; not kept, not replaced.
    try {
      const std::string kept = qarn::core::KeepFileBeside(m_path, "unreadable");
      Tell("The general settings file could not be read whole (" + now.damage + "); it is kept as " + kept + ".");
    } catch (const kit::IoError& error) {
      TellFailure_("The general settings file could not be read whole (" + now.damage + ") and cannot be kept (" +
                   error.what() + "), so the general settings are not saved.");
      return false;
    }
  }
  try {
    // Whole, through a temporary file: a failed write leaves the old file whole.
    qarn::core::WriteFileAtomically(m_path, WriteForm_(m_path, mine));
  } catch (const kit::IoError& error) {
    // Told once for each reason; what was set stays to be saved by the next save.
    TellFailure_("The general settings cannot be saved: " + std::string(error.what()));
    return false;
  }
  {
    std::scoped_lock lock(m_mutex);
    // Only the changes written: one made meanwhile stays to be saved.
    for (auto it = saving.constBegin(); it != saving.constEnd(); ++it) {
      if (m_changed.value(it.key()) == it.value())
        m_changed.remove(it.key());
    }
    NoteSeen_(mine, true);
  }
  if (!overwritten.isEmpty()) {
    overwritten.sort();
    Tell("Another copy of the program saved the general settings changed here (" +
         overwritten.join(QStringLiteral(", ")).toStdString() + ") meanwhile: this copy's are written over them.");
  }
  return true;
}

bool AppSettings::isDialogEnabled(const QString& dialogKey) const {
  bool changed = false;
  {
    std::scoped_lock lock(m_mutex);
    changed = m_changed.contains(DialogKey(dialogKey));
  }
  if (!changed && qarn::core::PathExists(m_path)) {
    // The file as it is now, as the store reads it.
    try {
      const Form form = ReadForm_(m_path, kit::ReadWholeFile(m_path, kit::kMaxSettingsFileSize));
      if (const auto found = form.dialogs.constFind(dialogKey); found != form.dialogs.constEnd())
        return Enabled(found.value());
    } catch (const kit::IoError&) {
      // Told where the file is read for the settings; what is held here answers.
    }
  }
  std::scoped_lock lock(m_mutex);
  return Enabled(m_dialogs.value(dialogKey));
}

void AppSettings::setDialogEnabled(const QString& dialogKey, bool enabled) {
  {
    std::scoped_lock lock(m_mutex);
    Changed_(DialogKey(dialogKey));
    m_dialogs[dialogKey] = QStringList{enabled ? QStringLiteral("true") : QStringLiteral("false")};
  }
  saveLater();  // a failure is told by the saver
}

}  // namespace qarn
