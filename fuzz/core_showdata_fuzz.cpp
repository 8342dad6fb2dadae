// Reads arbitrary bytes as show data: broken input must end in a clear error, and
// anything accepted must survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/show_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const qarn_midi::ShowData show = qarn_midi::ShowData::FromBytes(bytes, "fuzz.showdata");
    const std::string written = show.ToBytes();
    const qarn_midi::ShowData again = qarn_midi::ShowData::FromBytes(written, "again.showdata");
    if (!(again == show) || again.ToBytes() != written)
      __builtin_trap();
    for (const auto& number : show.GetSongNumbers()) {
      const auto& timeline = show.GetSongData(number).GetTimeline();
      (void)timeline.GetAllowedClickValuesAtTickIndex(timeline.GetLastTickIndex());
    }
  } catch (const qarn::core::FileFormatError&) {
  }
  return 0;
}
