#pragma once
// Creating a folder the program needs (product, settings, show folders).

#include <filesystem>

namespace qarn {

// Creates the directory with every missing parent; returns whether it had to be
// created. An existing directory (or a link to one) is left alone. Throws
// std::filesystem::filesystem_error when it cannot be created, or when the path
// names something that is not a directory.
bool MakeDirectoryIfNeeded(const std::filesystem::path& directory);

}  // namespace qarn
