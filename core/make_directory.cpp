/*
 * Creates a folder and its missing parents, first returning false for an existing directory and
 * throwing when something else already stands at the path.
 */
#include "core/make_directory.h"

#include <cerrno>
#include <system_error>

namespace qarn {

bool MakeDirectoryIfNeeded(const std::filesystem::path& directory) {
  if (std::filesystem::is_directory(directory)) {
    return false;
  }
  if (std::filesystem::exists(directory)) {
    throw std::filesystem::filesystem_error("create_directories", directory,
                                            std::make_error_code(std::errc::not_a_directory));
  }
  return std::filesystem::create_directories(directory);
}

}  // namespace qarn
