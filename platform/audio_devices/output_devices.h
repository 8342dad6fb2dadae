#pragma once
// The audio outputs of this machine, as Qt Multimedia lists them (through the
// desktop's audio server), and the process-lifetime table of wide device ids that
// device records point into.

#include <optional>
#include <string>
#include <vector>

#include <QAudioDevice>

namespace qarn::platform {

struct OutputDeviceInfo {
  std::string name;  // the device's description, or its id when that is empty
  std::string id;    // the device's own id, UTF-8
};

// In the order Qt lists them. Call with a Qt application present.
std::vector<OutputDeviceInfo> ListOutputDevices();

// The listed output with that id, if it is present now.
std::optional<QAudioDevice> FindOutputDevice(const std::string& id);

// A wide copy of `id`, NUL-ended, that lives as long as the process. Equal ids
// give the same pointer; the table only grows, so pointers stay valid on every
// thread.
const wchar_t* InternWideId(const std::string& id);

// The UTF-8 text of a wide id (empty for null).
std::string FromWideId(const wchar_t* id);

}  // namespace qarn::platform
