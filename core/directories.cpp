/*
 * Keeps two folder paths behind one mutex: setters replace a path, getters return it or throw
 * while it is empty.
 */
#include "core/directories.h"

#include <stdexcept>

void Directories::SetShowDirectory(const std::string& directory) {
  std::scoped_lock lock(m_mutex);
  m_showDirectory = directory;
}

void Directories::SetSettingsDirectory(const std::string& directory) {
  std::scoped_lock lock(m_mutex);
  m_settingsDirectory = directory;
}

std::string Directories::GetShowDirectory() const {
  std::scoped_lock lock(m_mutex);
  if (m_showDirectory.empty()) {
    throw std::logic_error("The show directory has not been set.");
  }
  // Returned by value, so the caller's text stays unchanged when another thread sets a new folder.
  return m_showDirectory;
}

std::string Directories::GetSettingsDirectory() const {
  std::scoped_lock lock(m_mutex);
  if (m_settingsDirectory.empty()) {
    throw std::logic_error("The settings directory has not been set.");
  }
  return m_settingsDirectory;
}

Directories& directories = *new Directories();
