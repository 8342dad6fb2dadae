#include "app/shell/app_settings.h"

#include <QStringDecoder>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "core/keep_file.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/path.h"

namespace qarn {

namespace {

// Whether the bytes are UTF-8 text, as the store writes them back.
bool IsText(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  [[maybe_unused]] const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !decoder.hasError();
}

const QString kDialogsGroup = QStringLiteral("Dialogs");
const QString kDefaultVolume = QStringLiteral("defaultVolume");
const QString kClickVolume = QStringLiteral("clickVolumeLinear");
const QString kOutputDevice = QStringLiteral("defaultOutputDeviceString");
const QString kMidiSource = QStringLiteral("currentMidiSourceName");
}  // namespace

AppSettings::AppSettings(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {
  if (!m_settings) {
    throw std::invalid_argument("AppSettings needs a settings store");
  }
}

AppSettings::~AppSettings() = default;

std::shared_ptr<AppSettings> AppSettings::Open(const QString& path) {
  const std::string name = path.toStdString();
  std::string bytes;
  bool refused = false;
  if (qarn::core::PathExists(name)) {
    try {
      // Without waiting on a pipe, and never more than a settings file may hold.
      bytes = kit::ReadWholeFile(name, kit::kMaxSettingsFileSize);
    } catch (const kit::IoError& error) {
      refused = !KeepTooLargeFile_(name, error.what(), "so the defaults are used");
    }
  }
  std::shared_ptr<AppSettings> settings(new AppSettings());
  if (refused) {
    settings->m_refused = true;
    return settings;
  }
  settings->m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
  // Bytes that are not UTF-8 are lost (with what follows them) when the store writes the
  // file back, so the file is kept as it is first.
  settings->m_keepBeforeWrite = !IsText(bytes) || settings->m_settings->status() == QSettings::FormatError;
  return settings;
}

bool AppSettings::KeepTooLargeFile_(const std::string& path, const std::string& why, const std::string& so) {
  std::string line = "The general settings file " + path + " cannot be read (" + why + ")";
  struct stat info {};
  bool kept = false;
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    // Damaged past a settings file's size: kept aside whole, and the name left free for
    // this run's settings. The store never reads it, nor writes back what it made of it.
    try {
      const auto identity = qarn::core::IdentityOf(path);
      const std::string keptAs = qarn::core::KeepFileBeside(path, "unreadable");
      // Kept under a second name (or copied): the settings' own name goes, unless
      // another copy of the program wrote a new file there meanwhile.
      if (qarn::core::IdentityOf(path) == identity)
        ::unlink(path.c_str());
      line += ", " + so + "; it is kept as " + kit::path::basename(keptAs) + ".";
      kept = true;
    } catch (const kit::IoError& notKept) {
      line += std::string("; it cannot be kept (") + notKept.what() + "), so the general settings are not saved.";
    }
  } else {
    // A pipe, a device or a folder in its place: nobody's settings, and never replaced.
    line += "; the general settings are not saved, as something other than a file stands in its place.";
  }
  kit::WriteLine("WARNING: " + line);
  notify::guiDispatcher.SendStatusNotice(line);
  return kept;
}

bool AppSettings::writable_() {
  if (m_refused || !m_settings)
    return false;
  const std::string path = m_settings->fileName().toStdString();
  if (!m_keepBeforeWrite && qarn::core::PathExists(path)) {
    // The file as it is now: damaged while the program ran, it is kept as one found
    // damaged at the start is, before the store writes over it.
    try {
      m_keepBeforeWrite = !IsText(kit::ReadWholeFile(path, kit::kMaxSettingsFileSize));
    } catch (const kit::IoError& error) {
      m_refused = !KeepTooLargeFile_(path, error.what(), "so the settings of this run are saved in its place");
      return !m_refused;
    }
  }
  if (!m_keepBeforeWrite)
    return true;
  try {
    const std::string kept = qarn::core::KeepFileBeside(path, "unreadable");
    m_keepBeforeWrite = false;
    if (!kept.empty()) {
      const std::string line = "The general settings file could not be read whole; it is kept as " + kept + ".";
      kit::WriteLine("WARNING: " + line);
      notify::guiDispatcher.SendStatusNotice(line);
    }
    return true;
  } catch (const kit::IoError& error) {
    // Not kept, so not replaced: what this run changes is not saved.
    kit::WriteLine("WARNING: " + std::string(error.what()) + "; the general settings are not saved.");
    m_refused = true;
    return false;
  }
}

bool AppSettings::load() {
  if (!m_settings)
    return true;  // refused: the defaults stand
  // The file as it is now, not the store's copy of it: another copy of the program may
  // have saved it since.
  m_settings->sync();
  m_defaultVolume = m_settings->value(kDefaultVolume, m_volumeFallback).toDouble();
  m_clickVolumeLinear = m_settings->value(kClickVolume, m_clickVolumeFallback).toDouble();
  m_defaultOutputDeviceString = m_settings->value(kOutputDevice, m_outputDeviceFallback).toString();
  m_currentMidiSourceName = m_settings->value(kMidiSource, QString()).toString();
  m_changed.clear();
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
  if (!writable_())
    return false;
  qarn::core::TellBeforeSettingsWrite("general settings");
  // Only what changed here: the store reads the file again as it writes, so the values
  // another copy of the program saved meanwhile stay.
  if (m_changed.contains(kDefaultVolume))
    m_settings->setValue(kDefaultVolume, m_defaultVolume);
  if (m_changed.contains(kOutputDevice))
    m_settings->setValue(kOutputDevice, m_defaultOutputDeviceString);
  if (m_changed.contains(kClickVolume))
    m_settings->setValue(kClickVolume, m_clickVolumeLinear);
  if (m_changed.contains(kMidiSource))
    m_settings->setValue(kMidiSource, m_currentMidiSourceName);
  // Qt writes through a temporary file and renames it, so a failed write leaves the old
  // file whole; the status tells whether it happened.
  m_settings->sync();
  if (m_settings->status() != QSettings::NoError)
    return false;
  m_changed.clear();
  return true;
}

bool AppSettings::isDialogEnabled(const QString& dialogKey) const {
  if (const auto found = m_dialogsInMemory.constFind(dialogKey); found != m_dialogsInMemory.constEnd())
    return found.value();
  if (!m_settings)
    return true;
  m_settings->beginGroup(kDialogsGroup);
  const QStringList stored = m_settings->value(dialogKey).toStringList();
  m_settings->endGroup();
  return stored.isEmpty() || QVariant(stored.first()).toBool();
}

void AppSettings::setDialogEnabled(const QString& dialogKey, bool enabled) {
  if (!writable_()) {
    m_dialogsInMemory.insert(dialogKey, enabled);
    return;
  }
  if (isDialogEnabled(dialogKey) != enabled)
    qarn::core::TellBeforeSettingsWrite("general settings");
  m_settings->beginGroup(kDialogsGroup);
  m_settings->setValue(dialogKey, QStringList{enabled ? QStringLiteral("true") : QStringLiteral("false")});
  m_settings->endGroup();
}

}  // namespace qarn
