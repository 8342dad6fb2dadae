// Reads arbitrary bytes as a change log: broken input must end in a clear error, and
// anything accepted must survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/change_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const CL::ChangeLog log = CL::ChangeLog::FromBytes(bytes, "fuzz.logdata");
    const std::string written = log.SaveToVector();
    const CL::ChangeLog again = CL::ChangeLog::FromBytes(written, "again.logdata");
    if (!(again == log) || again.SaveToVector() != written)
      __builtin_trap();
    for (const auto& [number, song] : log.GetSongLogs())
      (void)log.VolumeAtTick(number, 1000);
  } catch (const qarn::core::FileFormatError&) {
  } catch (const CL::ChangeLogVersionError&) {
  }
  return 0;
}
