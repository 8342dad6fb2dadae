#pragma once
// Lists the audio outputs of this machine in the audio server's order. The name is
// kept because callers use it; on Linux the list comes from Qt Multimedia.

#include <memory>
#include <vector>

#include "sfx/audio_device.h"

namespace qarn::audio {

class DeviceControlWin32Impl {
 public:
  virtual ~DeviceControlWin32Impl() = default;
  virtual std::vector<AudioDevice> GetOutputDevices();
};

class DeviceControlWin32 : public DeviceControlInterface {
 public:
  DeviceControlWin32();
  DeviceControlWin32(DeviceControlWin32&&) noexcept;
  DeviceControlWin32& operator=(DeviceControlWin32&&) noexcept;
  ~DeviceControlWin32() override;

  // Needs a Qt application. Equal ids share one endpointId pointer.
  std::vector<AudioDevice> GetOutputDevices() const override;

 private:
  std::unique_ptr<DeviceControlWin32Impl> m_impl;
};

}  // namespace qarn::audio
