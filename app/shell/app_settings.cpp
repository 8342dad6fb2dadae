#include "app/shell/app_settings.h"

#include <QStringList>

#include <stdexcept>

namespace qarn {

namespace {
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

bool AppSettings::load() {
  m_defaultVolume = m_settings->value(kDefaultVolume, m_volumeFallback).toDouble();
  m_clickVolumeLinear = m_settings->value(kClickVolume, m_clickVolumeFallback).toDouble();
  m_defaultOutputDeviceString = m_settings->value(kOutputDevice, m_outputDeviceFallback).toString();
  m_currentMidiSourceName = m_settings->value(kMidiSource, QString()).toString();
  return true;
}

bool AppSettings::save() {
  m_settings->setValue(kDefaultVolume, m_defaultVolume);
  m_settings->setValue(kOutputDevice, m_defaultOutputDeviceString);
  m_settings->setValue(kClickVolume, m_clickVolumeLinear);
  m_settings->setValue(kMidiSource, m_currentMidiSourceName);
  // Qt writes through a temporary file and renames it, so a failed write leaves the old
  // file whole; the status tells whether it happened.
  m_settings->sync();
  return m_settings->status() == QSettings::NoError;
}

bool AppSettings::isDialogEnabled(const QString& dialogKey) const {
  m_settings->beginGroup(kDialogsGroup);
  const QStringList stored = m_settings->value(dialogKey).toStringList();
  m_settings->endGroup();
  return stored.isEmpty() || QVariant(stored.first()).toBool();
}

void AppSettings::setDialogEnabled(const QString& dialogKey, bool enabled) {
  m_settings->beginGroup(kDialogsGroup);
  m_settings->setValue(dialogKey, QStringList{enabled ? QStringLiteral("true") : QStringLiteral("false")});
  m_settings->endGroup();
}

}  // namespace qarn
