/*
 * Asks Qt for its output list anew on each call and keeps no list of its own, so the results
 * follow what is present at that moment. Ids are matched as raw bytes. For records that need a
 * wide pointer, InternWideId stores the text once in a shared table under its mutex, and
 * FromWideId turns such text back.
 */
#include "platform/audio_devices/output_devices.h"

#include <deque>
#include <mutex>
#include <unordered_map>

#include <QMediaDevices>
#include <QString>

namespace qarn::platform {
namespace {

struct WideIdTable {
  std::mutex mutex;
  // A deque never moves its elements, so the texts' storage stays put.
  std::deque<std::wstring> texts;
  // The values point into texts, so an entry there must never be erased or changed.
  std::unordered_map<std::string, const wchar_t*> byId;
};

WideIdTable& Table() {
  // Never destroyed: device records may be read by threads that outlive static teardown.
  static auto* table = new WideIdTable();
  return *table;
}

}  // namespace

std::vector<OutputDeviceInfo> ListOutputDevices() {
  std::vector<OutputDeviceInfo> devices;
  for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
    OutputDeviceInfo info;
    info.id = device.id().toStdString();
    info.name = device.description().isEmpty() ? info.id : device.description().toStdString();
    devices.push_back(std::move(info));
  }
  return devices;
}

std::optional<QAudioDevice> FindOutputDevice(const std::string& id) {
  const QByteArray wanted = QByteArray::fromStdString(id);
  for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
    if (device.id() == wanted) {
      return device;
    }
  }
  return std::nullopt;
}

const wchar_t* InternWideId(const std::string& id) {
  WideIdTable& table = Table();
  // Held from the lookup to the insert; otherwise two threads could both miss the same new id and
  // hand out different pointers.
  std::scoped_lock lock(table.mutex);
  if (auto it = table.byId.find(id); it != table.byId.end()) {
    return it->second;
  }
  table.texts.push_back(QString::fromStdString(id).toStdWString());
  const wchar_t* text = table.texts.back().c_str();
  table.byId.emplace(id, text);
  return text;
}

std::string FromWideId(const wchar_t* id) {
  if (id == nullptr) {
    return {};
  }
  return QString::fromWCharArray(id).toStdString();
}

}  // namespace qarn::platform
