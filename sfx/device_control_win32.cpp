/*
 * Turns the platform's list of output devices into AudioDevice records, one for each entry and in
 * the same order, through an owned implementation object.
 */
#include "sfx/device_control_win32.h"

#include "platform/audio_devices/output_devices.h"

namespace qarn::audio {

std::vector<AudioDevice> DeviceControlWin32Impl::GetOutputDevices() {
  std::vector<AudioDevice> devices;
  for (const auto& info : platform::ListOutputDevices()) {
    devices.push_back(AudioDevice{platform::InternWideId(info.id), info.name, info.id});
  }
  return devices;
}

DeviceControlWin32::DeviceControlWin32() : m_impl(std::make_unique<DeviceControlWin32Impl>()) {}
DeviceControlWin32::DeviceControlWin32(DeviceControlWin32&&) noexcept = default;
DeviceControlWin32& DeviceControlWin32::operator=(DeviceControlWin32&&) noexcept = default;
DeviceControlWin32::~DeviceControlWin32() = default;

// A moved-from object has no implementation left and answers with an empty list.
std::vector<AudioDevice> DeviceControlWin32::GetOutputDevices() const {
  return m_impl ? m_impl->GetOutputDevices() : std::vector<AudioDevice>{};
}

}  // namespace qarn::audio
