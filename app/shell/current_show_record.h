#pragma once
// The record of the one show the program plays: "current_show.json" in the product's
// data folder, naming the show's folder (a bare name inside the data folder), the show
// and customer names and the show server's base address (empty: offline).

#include <string>

namespace qarn {

struct CurrentShowRecord {
  std::string showFolderName;
  std::string showName;
  std::string customerName;
  std::string serverBaseUrl;

  static constexpr const char* kFileName = "current_show.json";

  // Reads the record of the data folder. Throws std::out_of_range when there is no
  // record, it cannot be parsed, or its folder name is not a bare name; the message
  // says which.
  static CurrentShowRecord Load(const std::string& dataDirectory);
  // Replaces the record through a temporary file. Throws kit::IoError.
  void Save(const std::string& dataDirectory) const;

  // The show folder: the data folder joined with the folder name.
  std::string ShowFolder(const std::string& dataDirectory) const;
};

// A name that stays inside its parent folder: not empty, not "." or "..", no separator.
bool IsBareFolderName(const std::string& name);

}  // namespace qarn
