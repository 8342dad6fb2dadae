#pragma once
// An audio output device and the lister of this machine's outputs.

#include <string>
#include <vector>

namespace qarn::audio {

struct AudioDevice {
  // The device id as a wide text, owned by a process-lifetime table: records and
  // their copies may keep the pointer for the life of the process.
  const wchar_t* endpointId = nullptr;
  std::string name;
  std::string id;
};

class DeviceControlInterface {
 public:
  virtual ~DeviceControlInterface() = default;
  virtual std::vector<AudioDevice> GetOutputDevices() const = 0;
};

}  // namespace qarn::audio
