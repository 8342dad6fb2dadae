#pragma once
// A named audio output bound to a device, and the table that numbers such paths.

#include <map>
#include <string>

#include "sfx/audio_device.h"

namespace qarn::audio {

class AudioPath {
 public:
  AudioPath(const std::string& name, const AudioDevice& device) : m_name(name), m_device(device) {}

  std::string Name() const { return m_name; }
  const AudioDevice& OutputAudioDevice() const { return m_device; }
  void SetOutputAudioDevice(const AudioDevice& device) { m_device = device; }

 private:
  std::string m_name;
  AudioDevice m_device;
};

// Not locked: callers that share a table serialise their calls.
class AudioPathManager {
 public:
  // Ids start at 1000 and are never given twice by one table.
  int AddPath(const AudioPath& path);
  // Throws std::runtime_error "Path Id not found." for an unknown id.
  const wchar_t* GetDeviceIdFromPathId(int pathId) const;

 private:
  std::map<int, AudioPath> m_paths;
  int m_nextId = 1000;
};

}  // namespace qarn::audio
