#include "app/shell/app_settings.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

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
  [[maybe_unused]] const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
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
  return {};
}

// The number a setting holds: none for a text that is no finite number, or a list.
std::optional<double> Number(const QVariant& value) {
  if (value.typeId() == QMetaType::QStringList)
    return std::nullopt;
  bool ok = false;
  const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                              : value.toDouble(&ok);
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

// The store at work on a private copy of the file: a folder of its own in the system's
// temporary folder, removed with everything in it when done. Each copy has a name never
// used before in this process, as the store keeps what it read of a file by its name.
class PrivateCopy {
 public:
  PrivateCopy() : m_folder(QDir::tempPath() + QStringLiteral("/qarn-settings-XXXXXX")) {
    if (!m_folder.isValid()) {
      throw kit::IoError("cannot make a private folder for the general settings in " + QDir::tempPath().toStdString() +
                         ": " + m_folder.errorString().toStdString());
    }
    static std::atomic<unsigned long long> made{0};
    m_path = m_folder.filePath(QStringLiteral("general_settings.%1.ini").arg(++made));
  }
  const QString& path() const { return m_path; }

 private:
  QTemporaryDir m_folder;
  QString m_path;
};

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

}  // namespace

AppSettings::AppSettings(std::unique_ptr<QSettings> settings) {
  if (!settings) {
    throw std::invalid_argument("AppSettings needs a settings store");
  }
  // Only its file: the store neither reads nor writes it from here on.
  m_path = settings->fileName().toStdString();
}

AppSettings::~AppSettings() = default;

AppSettings::Form AppSettings::ReadForm_(const std::string& bytes) {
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
  const PrivateCopy copy;
  {
    QFile file(copy.path());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
      throw kit::IoError("cannot copy the general settings to " + copy.path().toStdString() + ": " +
                         file.errorString().toStdString());
    }
  }
  QSettings store(copy.path(), QSettings::IniFormat);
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

std::string AppSettings::WriteForm_(const Form& form) {
  const PrivateCopy copy;
  {
    QSettings store(copy.path(), QSettings::IniFormat);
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
      throw kit::IoError("cannot write the general settings in " + copy.path().toStdString());
  }
  return kit::ReadWholeFile(copy.path().toStdString(), kit::kMaxSettingsFileSize);
}

std::shared_ptr<AppSettings> AppSettings::Open(const QString& path) {
  std::shared_ptr<AppSettings> settings(new AppSettings());
  settings->m_path = path.toStdString();
  settings->SettleStoreLeftovers_();
  Form form;
  std::string why;
  switch (settings->ReadNow_(form, "so the defaults are used", why)) {
    case Now::Read:
      settings->TellDamage_(form);
      settings->NoteSeen_(form, true);
      break;
    case Now::None:
      settings->NoteSeen_(form, true);
      break;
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
    form = ReadForm_(bytes);
  } catch (const kit::IoError& error) {
    why = error.what();
    TellFailure_("The general settings file " + m_path + " cannot be read (" + why + ").");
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
  if (told == m_damageTold)
    return;
  m_damageTold = told;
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
    // A pipe, a device or a folder in its place: nobody's settings, and never replaced.
    // Each save looks again: it may have stood there for a moment only.
    line += "; the general settings are not saved while something other than a file stands in its place.";
  }
  TellFailure_(line);
  return false;
}

void AppSettings::TellFailure_(const std::string& line) {
  if (m_failuresTold.contains(QString::fromStdString(line)))
    return;
  m_failuresTold.insert(QString::fromStdString(line));
  Tell(line);
}

void AppSettings::WithdrawFailures_() {
  for (const QString& line : std::as_const(m_failuresTold))
    notify::guiDispatcher.WithdrawStatusNotice(line.toStdString());
  m_failuresTold.clear();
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
  // What a damaged file holds beyond the settings read here is not taken: it may be the
  // damage itself.
  if (form.damage.empty())
    m_others = form.others;
}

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
    case Now::Read:
      TellDamage_(form);
      TakeUnchanged_(form);
      NoteSeen_(form, false);
      break;
    case Now::None:
      NoteSeen_(form, false);
      break;
    case Now::Refused:
      break;  // said when it was found
  }
  return true;
}

void AppSettings::setDefaultVolume(double volume) {
  m_changed.insert(kDefaultVolume);
  m_defaultVolume = volume;
}

void AppSettings::setClickVolumeLinear(double volume) {
  m_changed.insert(kClickVolume);
  m_clickVolumeLinear = volume;
}

void AppSettings::setDefaultOutputDeviceString(const QString& id) {
  m_changed.insert(kOutputDevice);
  m_defaultOutputDeviceString = id;
}

void AppSettings::setCurrentMidiSourceName(const QString& name) {
  m_changed.insert(kMidiSource);
  m_currentMidiSourceName = name;
}

bool AppSettings::save() {
  if (m_changed.isEmpty())
    return true;
  bool saved = false;
  try {
    qarn::core::WithFileLock(SaveLockPath(m_path), kSaveLockWait, [this, &saved] { saved = SaveLocked_(); });
  } catch (const qarn::core::FileLockError& error) {
    if (error.Error() == EWOULDBLOCK) {
      // Another copy's save holds it far past a moment: what was set stays to be saved
      // by the next save.
      TellFailure_("The general settings cannot be saved: " + std::string(error.what()));
      return false;
    }
    // No lock can be had beside the file (something else at its name, a folder that
    // cannot be written): it holds nothing up; the write says its own reason if it fails.
    kit::WriteLine("WARNING: " + std::string(error.what()) + " The general settings are saved without it.");
    saved = SaveLocked_();
  }
  if (saved)
    WithdrawFailures_();
  return saved;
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
  const auto hold = [&] {
    mine.defaultVolume = m_defaultVolume;
    mine.defaultOutputDeviceString = m_defaultOutputDeviceString;
    mine.clickVolumeLinear = m_clickVolumeLinear;
    mine.currentMidiSourceName = m_currentMidiSourceName;
    mine.dialogs = m_dialogs;
    mine.others = m_others;
  };
  hold();
  // The settings changed here that another copy changed too since this one looked.
  QStringList overwritten;
  if (found == Now::Read) {
    if (!now.damage.empty()) {
      // Kept whole before this run's settings replace it; not kept, not replaced.
      try {
        const std::string kept = qarn::core::KeepFileBeside(m_path, "unreadable");
        Tell("The general settings file could not be read whole (" + now.damage + "); it is kept as " + kept + ".");
      } catch (const kit::IoError& error) {
        TellFailure_("The general settings file could not be read whole (" + now.damage + ") and cannot be kept (" +
                     error.what() + "), so the general settings are not saved.");
        return false;
      }
    } else if (m_seen) {
      for (const QString& key : std::as_const(m_changed)) {
        const QVariant saved = valueIn(now, key);
        if (Differ(key, saved, m_seen->value(key)) && Differ(key, saved, valueIn(mine, key)))
          overwritten.append(key);
      }
    }
    TakeUnchanged_(now);
    hold();
  }
  try {
    // Whole, through a temporary file: a failed write leaves the old file whole.
    qarn::core::WriteFileAtomically(m_path, WriteForm_(mine));
  } catch (const kit::IoError& error) {
    // Told once for each reason; what was set stays to be saved by the next save.
    TellFailure_("The general settings cannot be saved: " + std::string(error.what()));
    return false;
  }
  m_changed.clear();
  NoteSeen_(mine, true);
  if (!overwritten.isEmpty()) {
    overwritten.sort();
    Tell("Another copy of the program saved the general settings changed here (" +
         overwritten.join(QStringLiteral(", ")).toStdString() + ") meanwhile: this copy's are written over them.");
  }
  return true;
}

bool AppSettings::isDialogEnabled(const QString& dialogKey) const {
  if (!m_changed.contains(DialogKey(dialogKey)) && qarn::core::PathExists(m_path)) {
    // The file as it is now, as the store reads it.
    try {
      const Form form = ReadForm_(kit::ReadWholeFile(m_path, kit::kMaxSettingsFileSize));
      if (const auto found = form.dialogs.constFind(dialogKey); found != form.dialogs.constEnd())
        return Enabled(found.value());
    } catch (const kit::IoError&) {
      // Told where the file is read for the settings; what is held here answers.
    }
  }
  return Enabled(m_dialogs.value(dialogKey));
}

void AppSettings::setDialogEnabled(const QString& dialogKey, bool enabled) {
  m_changed.insert(DialogKey(dialogKey));
  m_dialogs[dialogKey] = QStringList{enabled ? QStringLiteral("true") : QStringLiteral("false")};
  save();  // a failure is told there
}

}  // namespace qarn
