#pragma once
// The running show's folder and the settings folder, for the whole process. The
// interface object sets both when it opens a show (again for every show it opens);
// every other part of the engine reads them from here.

#include <mutex>
#include <string>

class Directories {
 public:
  Directories() = default;
  Directories(const Directories&) = delete;
  Directories& operator=(const Directories&) = delete;

  void SetShowDirectory(const std::string& directory);
  void SetSettingsDirectory(const std::string& directory);

  // Throw std::logic_error while the folder has not been set (or was set empty), so
  // nothing is silently read from or written to the working directory instead.
  std::string GetShowDirectory() const;
  std::string GetSettingsDirectory() const;

 private:
  mutable std::mutex m_mutex;
  std::string m_showDirectory;
  std::string m_settingsDirectory;
};

// Never destroyed, so objects destroyed during program exit can still save.
extern Directories& directories;
