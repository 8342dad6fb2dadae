/*
 * Finds, compares and prunes the versioned log files of one folder, working from file names and
 * modification times. The lookups share one scan that keeps only regular files with the log
 * extension and then parse or compare the names. No state is kept between calls, so each call sees
 * the folder as it is then. Pruning walks the folder itself and lets file errors throw where the
 * shared scan skips the file.
 */
#include "app/content/change_log_files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>

#include "kit/files.h"
#include "kit/path.h"

namespace qarn::content {
namespace {

namespace fs = std::filesystem;

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The regular files of the folder that end in ".logdata", in listing order.
std::vector<std::string> LogFileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : kit::listdir(folder)) {
    std::error_code error;
    // With the error_code overload a file that cannot be examined counts as not regular and is
    // skipped, so one bad entry does not end the scan.
    if (EndsWith(name, kLogExtension) && fs::is_regular_file(fs::path(folder) / name, error)) {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace

std::optional<cmn::FileVersion> LatestLocalVersion(const std::string& folder) {
  std::optional<cmn::FileVersion> best;
  for (const std::string& name : LogFileNames(folder)) {
    const auto version = CL::VersionOfLogFileName(name);
    if (version && (!best || *version > *best)) {
      best = version;
    }
  }
  return best;
}

std::string LatestLocalLogFileName(const std::string& folder) {
  std::optional<cmn::FileVersion> best;
  std::string bestName;
  for (const std::string& name : LogFileNames(folder)) {
    const auto version = CL::VersionOfLogFileName(name);
    if (version && (!best || *version >= *best)) {
      best = version;
      bestName = name;
    }
  }
  return bestName;
}

std::vector<cmn::FileVersion> LocalVersionsBetween(const std::string& folder, const cmn::FileVersion& after,
                                                   std::optional<cmn::FileVersion> before) {
  std::vector<cmn::FileVersion> versions;
  for (const std::string& name : LogFileNames(folder)) {
    const auto version = CL::VersionOfLogFileName(name);
    if (version && *version > after && (!before || *version < *before)) {
      versions.push_back(*version);
    }
  }
  std::sort(versions.begin(), versions.end());
  // unique drops only neighbouring equals, so the sort must come first: with after 2.1 and before
  // 3.0, files of 2.1, 2.2, 2.2 and 3.0 give just 2.2.
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  return versions;
}

std::string LocalLogFileNameForVersion(const std::string& folder, const std::string& versionText) {
  // The hyphen is part of the match, so 2.1 does not find a file of 12.1. The version is compared
  // as text, not as numbers.
  const std::string suffix = "-" + versionText + std::string(kLogExtension);
  for (const std::string& name : LogFileNames(folder)) {
    if (EndsWith(name, suffix)) {
      return name;
    }
  }
  return {};
}

std::optional<cmn::FileVersion> NextShareVersion(const std::vector<std::uint8_t>& serverMajors,
                                                 std::optional<cmn::FileVersion> localHighest) {
  // Counted in int, so that -1 can stand for no version and 255 + 1 becomes 256 rather than
  // wrapping to 0. Majors 3 and 5 with a local 6.2 give 7.0.
  int highest = -1;
  for (const std::uint8_t major : serverMajors) {
    highest = std::max(highest, static_cast<int>(major));
  }
  if (localHighest) {
    highest = std::max(highest, static_cast<int>(localHighest->GetMajor()));
  }
  // No version at all on either side: the first share is 1.0.
  const int next = highest < 0 ? 1 : highest + 1;
  if (next > 255) {
    return std::nullopt;
  }
  return cmn::FileVersion(static_cast<std::uint8_t>(next), 0);
}

void RemoveOutdatedLogs(const std::string& folder) {
  struct Kept {
    fs::path path;
    std::int64_t seconds;
  };
  std::map<std::string, Kept> newest;
  for (const std::string& name : kit::listdir(folder)) {
    const fs::path path = fs::path(folder) / name;
    if (!EndsWith(name, kLogExtension) || !fs::is_regular_file(path)) {
      continue;
    }
    const size_t hyphen = name.rfind('-');
    if (hyphen == std::string::npos) {
      continue;
    }
    // The text between the last hyphen and the extension: in a-2.1.logdata the hyphen is at 1, so
    // 13 - 1 - 1 - 8 = 3 characters, 2.1. Files with different text before the hyphen compete for
    // the same key.
    const std::string key = name.substr(hyphen + 1, name.size() - hyphen - 1 - kLogExtension.size());
    // Whole seconds in 64 bits: the file clock's own epoch and ticks, never wrapped.
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(path).time_since_epoch()).count();
    const auto it = newest.find(key);
    if (it == newest.end()) {
      newest.emplace(key, Kept{path, seconds});
    } else if (seconds <= it->second.seconds) {
      fs::remove(path);
    } else {
      // The older file goes before the entry is overwritten, since the entry holds its path.
      fs::remove(it->second.path);
      it->second = Kept{path, seconds};
    }
  }
}

std::vector<CL::ChangeLog> ReadLocalLogs(const std::string& folder, const std::string& keyPath) {
  std::vector<CL::ChangeLog> logs;
  for (const std::string& name : LogFileNames(folder)) {
    try {
      logs.emplace_back(kit::path::Join(folder, name), keyPath);
    } catch (const std::exception& e) {
      std::cerr << "The change log " << name << " cannot be read and is not listed: " << e.what() << std::endl;
    }
  }
  return logs;
}

bool TouchFile(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    return false;
  }
  fs::last_write_time(path, fs::file_time_type::clock::now(), error);
  return !error;
}

}  // namespace qarn::content
