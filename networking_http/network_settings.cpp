/*
 * Keeps the process's one settings record behind a mutex; both functions copy it whole under the
 * lock, so a reader gets no mix of old and new fields.
 */
#include "networking_http/network_settings.h"

#include <mutex>

namespace qarn::networking {
namespace {

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

NetworkSettings& Settings() {
  static NetworkSettings settings;
  return settings;
}

}  // namespace

NetworkSettings GetNetworkSettings() {
  std::scoped_lock lock(SettingsMutex());
  return Settings();
}

void SetNetworkSettings(const NetworkSettings& settings) {
  std::scoped_lock lock(SettingsMutex());
  Settings() = settings;
}

}  // namespace qarn::networking
