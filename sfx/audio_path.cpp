/*
 * Stores a copy of each path under the next number; a lookup returns the endpointId pointer held
 * in that copy, which may be null.
 */
#include "sfx/audio_path.h"

#include <stdexcept>

namespace qarn::audio {

int AudioPathManager::AddPath(const AudioPath& path) {
  const int id = m_nextId++;
  m_paths.emplace(id, path);
  return id;
}

const wchar_t* AudioPathManager::GetDeviceIdFromPathId(int pathId) const {
  auto it = m_paths.find(pathId);
  if (it == m_paths.end()) {
    throw std::runtime_error("Path Id not found.");
  }
  return it->second.OutputAudioDevice().endpointId;
}

}  // namespace qarn::audio
