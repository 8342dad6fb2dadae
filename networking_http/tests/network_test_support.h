#pragma once
// Helpers the network tests share: settings that a test changes and gets back, the
// query of a recorded request, and files read back whole.

#include <QByteArray>
#include <QUrlQuery>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "networking_http/network_settings.h"

namespace qarn::test {

// Restores the process-wide network settings when the test ends.
class SettingsGuard {
 public:
  SettingsGuard() : m_saved(networking::GetNetworkSettings()) {}
  ~SettingsGuard() { networking::SetNetworkSettings(m_saved); }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;

 private:
  networking::NetworkSettings m_saved;
};

// The query pairs of "/path?a=1&b=2" in the order sent, still percent-encoded.
inline std::vector<std::pair<std::string, std::string>> QueryPairs(const QByteArray& target) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const qsizetype mark = target.indexOf('?');
  if (mark < 0)
    return pairs;
  for (const QByteArray& pair : target.mid(mark + 1).split('&')) {
    const qsizetype equals = pair.indexOf('=');
    pairs.emplace_back(pair.left(equals).toStdString(), pair.mid(equals + 1).toStdString());
  }
  return pairs;
}

inline QByteArray PathOf(const QByteArray& target) {
  const qsizetype mark = target.indexOf('?');
  return mark < 0 ? target : target.left(mark);
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline QByteArray ToQByteArray(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Files of a folder whose names end in ".tmp" (leftovers of a write that went wrong).
inline int TemporaryFiles(const std::filesystem::path& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().string().ends_with(".tmp"))
      ++count;
  }
  return count;
}

}  // namespace qarn::test
