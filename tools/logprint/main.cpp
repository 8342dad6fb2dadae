// Prints the events of a change log, one line each, read through the core library:
//
//   qarn-logprint SHOW_FOLDER   the newest "*.logdata" of the folder (highest version)
//   qarn-logprint FILE.logdata  that file
//
// First line "log <file name> <major>.<minor>", then per song "song <number> state=<state>"
// (0 plays when cued, 1 runs on from the song before, 2 skipped) followed by a line per
// event "song <number> <code> <start>[-<end>] count=<int value> factor=<float value> text=<text>".
// Exit code 1 with the reason on standard error when no log can be read, 2 with the
// usage for arguments it does not take; --help prints the usage.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/change_log.h"
#include "core/log_file_name.h"
#include "core/versions.h"
#include "security/key_file.h"
#include "security/show_content_codec.h"

namespace {

namespace fs = std::filesystem;

// The file whose name carries the highest version "<stem>-<major>.<minor>.logdata", read
// as the player reads it.
fs::path NewestLog(const fs::path& folder) {
  fs::path best;
  cmn::FileVersion bestVersion;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto version = CL::VersionOfLogFileName(entry.path().filename().string());
    if (!entry.is_regular_file() || !version) {
      continue;
    }
    if (best.empty() || bestVersion < *version) {
      best = entry.path();
      bestVersion = *version;
    }
  }
  return best;
}

constexpr const char* kUsage =
    "usage: qarn-logprint SHOW_FOLDER | FILE.logdata\n"
    "Prints the events of a change log: of a show folder, its newest (highest version).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    fs::path path = argv[1];
    if (fs::is_directory(path)) {
      path = NewestLog(path);
      if (path.empty()) {
        std::cerr << "no change log in " << argv[1] << "\n";
        return 1;
      }
    }
    qarn_sec::InstallShowContentCodec(qarn_sec::WriteForm::Enciphered);
    const CL::ChangeLog log(path.string(), qarn_sec::KeyPathForShow(path.parent_path().string()));
    std::cout << "log " << path.filename().string() << " " << log.GetVersion().GetAsString() << "\n";
    for (const auto& [number, song] : log.GetSongLogs()) {
      std::cout << "song " << number << " state=" << static_cast<unsigned>(song->GetState()) << "\n";
      song->ForEachSequence([&, number = number](const auto& sequence) {
        for (const cmn::QarnEvent& e : sequence) {
          char factor[32];
          std::snprintf(factor, sizeof factor, "%g", e.float_value());
          std::cout << "song " << number << " " << e.code() << " " << e.start();
          if (e.IsPairedEvent()) {
            std::cout << "-" << e.end();
          }
          std::cout << " count=" << e.int_value() << " factor=" << factor << " text=" << e.value() << "\n";
        }
      });
    }
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
