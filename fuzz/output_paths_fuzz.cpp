// Feeds text to the reader of the show folder's output-path device file: any input is
// a map or a std::runtime_error, and what it reads is written and read back the same.
#include "app/devices/output_path_file.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CL::ChangeLog::OutputPathMap paths;
  try {
    paths = qarn::devices::ParseOutputPathFile(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (qarn::devices::ParseOutputPathFile(qarn::devices::OutputPathFileText(paths)) != paths) {
    std::abort();
  }
  return 0;
}
