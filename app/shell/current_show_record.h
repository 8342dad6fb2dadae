#pragma once
// The record of the one show the program plays: "current_show.json" in the product's
// data folder, naming the show's folder (a bare name inside the data folder), the show
// and customer names and the show server's base address (empty: offline).

#include <string>

#include "core/api_credential.h"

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

// The show server's account for the current show: the request credential and the
// editor code (needed to share edits). Kept beside the record in
// "current_show_credentials.json", {"serverCredential": "<hex>", "editorCode": "<hex>"},
// readable by its owner only (mode 0600). They are secrets: no stream output, and no
// error text quotes them.
struct ShowCredentials {
  core::ApiCredential serverCredential;
  core::ApiCredential editorCode;

  static constexpr const char* kFileName = "current_show_credentials.json";

  // None (both empty) when the data folder holds no credentials file. Checked as the
  // show key file is, on the opened file: it must be a regular file owned by the
  // effective user that no one else can write; one that others can read is used after
  // one warning. Throws std::runtime_error naming the file and what is wrong with it
  // (never a value) for a refused or damaged file.
  static ShowCredentials Load(const std::string& dataDirectory);
  // Replaces the file through a temporary file of mode 0600. Throws kit::IoError.
  void Save(const std::string& dataDirectory) const;

  bool empty() const { return serverCredential.empty() && editorCode.empty(); }
};

// A name that stays inside its parent folder: not empty, not "." or "..", no separator,
// and no longer than a file name may be (255 bytes).
bool IsBareFolderName(const std::string& name);

}  // namespace qarn
