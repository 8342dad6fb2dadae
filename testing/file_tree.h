#pragma once
// Everything under a folder as a map a test compares before and after a step: a file's
// bytes (a short text as it is, else its size and a hash, so a failure reads), a link's
// target, a folder, and what else it is by its kind. Nothing is followed or opened but
// regular files.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "kit/format.h"

namespace qarn::test {

inline std::map<std::string, std::string> FileTree(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    const fs::file_status status = entry.symlink_status();
    std::string& told = tree[name];
    if (fs::is_symlink(status)) {
      told = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      told = "folder";
    } else if (!fs::is_regular_file(status)) {
      told = "entry of kind " + std::to_string(static_cast<int>(status.type()));
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const bool text =
          bytes.size() <= 64 && std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= ' ' && c <= '~'; });
      told = text ? "file: " + bytes
                  : kit::format("file of %zu bytes, hash %zx", bytes.size(), std::hash<std::string>{}(bytes));
    }
  }
  return tree;
}

}  // namespace qarn::test
