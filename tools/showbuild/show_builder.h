#pragma once
// Makes a show folder from a show description: the show data, the initial change log
// (version 1.0), a fresh show key file and, when the description names them, the
// score archive and the album art. With `encipher` the show data and change log are
// stored "QARN0" and the score "QARN1"; otherwise all are plain. The album art is
// always plain. The key file is written either way, so the show can be enciphered
// later.
//
// Everything is read and checked first, then written into a temporary folder beside
// the output folder that is renamed into place at the end: a failure leaves no
// half-made show. The output folder must not exist or must be empty.
//
// While it runs, the builder installs the security library's content codec as the
// core library's codec and puts the previous one back afterwards: do not run it while
// other threads read or write show files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/showbuild/show_description.h"

namespace qarn::showbuild {

// A show folder that cannot be written (folder not empty, disk full, no permission).
class ShowBuildError : public kit::RuntimeError {
 public:
  using kit::RuntimeError::RuntimeError;
};

struct BuildOptions {
  bool encipher = false;
  // The change log's update time (seconds since 1970); now when not given.
  std::optional<std::int64_t> updateTime;
};

struct BuildResult {
  std::string showDataPath;
  std::string changeLogPath;
  std::string keyPath;
  std::string scorePath;  // empty without a score
  std::string albumArtPath;  // empty without album art
};

// The show folder's album art, the name the main window looks for.
inline constexpr const char* kAlbumArtName = "AlbumArtwork.jpg";

// The file-name stem of a show's files: customer and show names joined by "-", with
// every character other than a letter, digit, ".", "_" or "-" made "_".
std::string ShowFileStem(const ShowDescription& description);

// Throws DescriptionError, midifile::MidiFileError (naming the MIDI file) or
// ShowBuildError; nothing is left behind on failure.
BuildResult BuildShowFolder(const ShowDescription& description, const std::string& outputFolder,
                            const BuildOptions& options = {});

}  // namespace qarn::showbuild
