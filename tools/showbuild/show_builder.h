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

#include "data_folder/install_settle.h"
#include "tools/showbuild/show_description.h"

namespace qarn::showbuild {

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
  // The songs' notices (BuiltSong::notices), in the description's song order.
  std::vector<std::string> notices;
};

// The show folder's album art, the name the main window looks for.
inline constexpr const char* kAlbumArtName = "AlbumArtwork.jpg";
// The show folder's folder of song audio.
inline constexpr const char* kAudioFolderName = "data";

// The file-name stem of a show's files: customer and show names joined by "-", with
// every character other than a letter, digit, ".", "_" or "-" made "_".
std::string ShowFileStem(const ShowDescription& description);

// Throws DescriptionError, midifile::MidiFileError (naming the MIDI file) or
// ShowBuildError; nothing is left behind on failure.
BuildResult BuildShowFolder(const ShowDescription& description, const std::string& outputFolder,
                            const BuildOptions& options = {});

// The program's own folder in a data folder (XDG_DATA_HOME): it holds the current-show
// record and the show folders.
inline constexpr const char* kProductFolderName = "velora";
// The record of the current show in the product folder.
inline constexpr const char* kCurrentShowRecordName = "current_show.json";

struct InstallOptions {
  // Goes on when the data folder cannot be locked (a file system without locks), where
  // whether the program runs on it cannot be told; refused otherwise.
  bool withoutLock = false;
};

struct InstallResult {
  std::string showFolder;  // the installed show's folder
  std::string folderName;  // its name, as the record gives it
  std::string showName;
  std::string customerName;
  // The file name of the installed show's own newest change log, the description's.
  std::string descriptionLog;
  // The change logs saved in the folder replaced that are newer than the description's,
  // oldest first: the program plays the last of them.
  std::vector<std::string> newerKeptLogs;
  // What the user is told besides: the data folder's lock that could not be taken,
  // installs stopped midway that were settled first, and what became of the show's
  // recovery copies. One line each.
  std::vector<std::string> notices;
};

// The show folder's name in the product folder: the show name in lower case, each run
// of characters other than ASCII letters and digits made one "_" ("Harbour Lights"
// is "harbour_lights"); "show" when nothing is left.
std::string InstalledFolderName(const std::string& showName);

// Makes a built show the current show of `dataHome` (what the program sees as
// XDG_DATA_HOME): copies `showFolder` to <dataHome>/velora/<folder name> and writes the
// current-show record naming it with the show and customer names of the show's newest
// change log. A show installed there before is replaced, but what the user keeps in
// its folder stays: its change logs (rewritten for the new show's key), the mix and
// every other file; only the files the build wrote, by name, and the show data are the
// new build's. The show's recovery copies in the product folder are rewritten for the
// new key too. The show server's address stays when the record already named this
// folder, else it is empty (offline). A file, pipe, socket or device standing at the
// show folder's name is the user's, and the install refuses with nothing changed; a
// pipe, socket or device inside the replaced folder, which no show folder carries, is
// named in the notices, and so is a link at the folder's name that the folder replaces.
//
// The install holds the data folder's lock (data_folder/data_folder_lock.h) from start to
// end and refuses while a running program holds it, and also where the lock cannot be
// taken at all unless `options.withoutLock` asks it to go on. The new folder is made beside the
// old one and the two are swapped in one step, so the show folder's name always holds
// one of them whole; an install that was killed midway is finished or rolled back by
// the next one or by the program's start, which also remove what it left
// (install_settle.h).
// Throws ShowBuildError, kit::IoError or the readers' errors.
InstallResult InstallShow(const std::string& showFolder, const std::string& dataHome,
                          const InstallOptions& options = {});

}  // namespace qarn::showbuild
