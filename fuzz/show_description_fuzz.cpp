// Show descriptions are written by hand: any text must give a description or a
// DescriptionError, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/showbuild/show_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto show = qarn::showbuild::ParseShowDescription(
        std::string_view(reinterpret_cast<const char*>(data), size), "/shows", "fuzz.json");
    if (show.songs.empty() || show.show.empty()) __builtin_trap();
  } catch (const qarn::showbuild::DescriptionError&) {
  }
  return 0;
}
