#pragma once
// What an install leaves in the product folder while it runs, and how a later install
// or the program's start settles an install that was stopped midway: finishes it when
// its new folder is in place, else rolls it back, and removes what it left. Both run
// this one code, holding the data folder's lock (data_folder/data_folder_lock.h).
//
// Names beside the show folder <name> in the product folder: the new folder is made at
// ".<name>.install-new"; where two folders cannot be swapped, the old one steps aside to
// ".<name>.install-old". The new folder carries ".install-pending", what moves into the
// product folder once it is in place (the record and the recovery copies rewritten for
// its key); while that is in the installed folder, the install is not finished.
// Installs of earlier builds left ".<name>.build-XXXXXX" folders instead: copies of the
// show folder, the old one or a new one being made.
//
// Also the helpers the install and the build share with the settling: the codec scope,
// the folder flush, the change-log names and the keeping of a log for a new key.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/errors.h"
#include "security/show_content_codec.h"

namespace qarn::qt {
class DataFolderLock;
}

namespace qarn::showbuild {

// A show folder that cannot be written (folder not empty, disk full, no permission).
class ShowBuildError : public kit::RuntimeError {
 public:
  using kit::RuntimeError::RuntimeError;
};

// Puts the codec back that was in force before.
class CodecScope {
 public:
  explicit CodecScope(qarn_sec::WriteForm form);
  ~CodecScope();
  CodecScope(const CodecScope&) = delete;
  CodecScope& operator=(const CodecScope&) = delete;

 private:
  std::shared_ptr<const qarn::core::ContentCodec> m_previous;
};

// Makes a rename in the folder reach the disk, so a power cut cannot undo it. Best
// effort: the rename has already happened.
void SyncFolder(const std::string& folder);

// Whether anything (a link too) has the name; whether it is a folder and not a link.
bool Exists(const std::string& path);
bool IsRealFolder(const std::string& path);
// What kind of entry stands at `path`, as the user is told it ("file", "folder", "link",
// "pipe", "socket", "device"); empty when nothing does.
std::string EntryKind(const std::string& path);

// The change logs ("<name>-<major>.<minor>.logdata", regular files) of a folder.
std::vector<std::string> LogNames(const std::string& folder);
// The one ".showdata" file of a show folder; ShowBuildError when there is not one.
std::string ShowDataName(const std::string& showFolder);
// The form the show's files are stored in, as its show data's first bytes tell.
qarn_sec::WriteForm StoredForm(const std::string& showDataPath);

// Moves an entry to a name that is free, in one step, so that a stop midway leaves it
// at one name or the other, whole: 0, or the errno value (EEXIST: the name is taken).
int MoveToFreeName(const std::string& from, const std::string& to);
// The same; ShowBuildError naming both when it fails.
void MoveEntry(const std::string& from, const std::string& to);
// Makes a folder unless one is there; ShowBuildError naming it, with the system's reason,
// when it cannot be made.
void MakeFolder(const std::string& path);
// Removes an entry with all it holds (a link as a link); ShowBuildError naming it, with
// the system's reason, when something of it cannot be removed.
void RemoveTree(const std::string& path);

// A change log enciphered with one show's key, written to `to` for another key in the
// new show's form, in one step: its plain bytes as they are, so that a log of a newer
// format than this program reads stays readable too. False, and nothing written, when
// the old key cannot decipher it (damaged, another show's, no key file at all). What
// cannot be read or written (the log or a key file that cannot be read now, a full
// disk) throws, with nothing written: the caller then changes nothing either.
bool RewriteChangeLog(const std::string& from, const std::string& oldKeyPath, const std::string& to,
                      const std::string& newKeyPath, qarn_sec::WriteForm form);

// A change log of a show folder being replaced, written into the new show: rewritten as
// above, since every build makes a fresh key; one the old key cannot decipher is copied
// as it is.
void KeepChangeLog(const std::string& from, const std::string& oldKeyPath, const std::string& to,
                   const std::string& newKeyPath, qarn_sec::WriteForm form);

// Test hook of the install: it is stopped or killed as it reaches one of its steps, so
// tests can end it at each point in turn. QARN_SHOWBUILD_INSTALL_STEP="<n>:KILL" or
// "<n>:STOP" sends the process SIGKILL or SIGSTOP at its n-th step. Made any other way,
// the steps are only counted.
class InstallSteps {
 public:
  InstallSteps() = default;
  static InstallSteps FromEnvironment();
  void Reached();

 private:
  long m_count = 0;
  long m_target = 0;
  int m_signal = 0;
};

// Copies a folder entry by entry (links as links; what is neither a file, a folder nor
// a link is no show content and is left out), one step each. What cannot be copied
// throws ShowBuildError naming it, with the system's reason ("No space left on device").
void CopyTree(const std::string& from, const std::string& to, InstallSteps& steps);

// What the user keeps in a show folder `from` that is about to go, carried into the
// show folder `to`: the change logs saved there (rewritten for the key of `to`), the mix
// and every other file. Names `to` has stay its own, in its subfolders too, and so do
// its show data and key whatever their names; a pending install's folder is no one's.
// Copy leaves `from` whole (an install, which may yet fail); Move renames each entry
// (settling a copy that goes), so nothing is ever half there. One step per entry;
// returns how many entries were carried. A Copy that meets a folder of `from` where `to`
// has a file (or a file where it has a folder), which would go with `from`, throws
// ShowBuildError naming it.
enum class Carry { Copy, Move };
std::size_t CarryUserEntries(const std::string& from, const std::string& to, Carry carry,
                             const std::string& oldKeyPath, const std::string& newKeyPath, qarn_sec::WriteForm form,
                             InstallSteps& steps);

inline constexpr std::string_view kNewSuffix = ".install-new";
inline constexpr std::string_view kAsideSuffix = ".install-old";
inline constexpr const char* kPendingName = ".install-pending";

// ".<folderName><suffix>" in the product folder.
std::string BesideShow(const std::string& product, const std::string& folderName, std::string_view suffix);

// Completes an install whose new folder is in place: what waits in its pending folder
// moves into the product folder, a change log that only the replaced folder holds is
// kept, and the replaced folder goes. The pending folder goes last.
void FinishInstall(const std::string& product, const std::string& folderName, InstallSteps& steps);

// Settles every install of the product folder that ended midway (see above) and
// removes what installs left: new folders that never took their place, and copies
// earlier builds left beside a whole show folder, once what only such a copy holds
// (change logs, the user's files) is moved into the show folder. A copy beside a show
// folder that is missing is kept. Call it holding the data folder's lock: then no
// install that made them still runs. Temporary files of the current-show record are
// left to go as every whole-file write's do, once their writer is certainly gone
// (kit::SettleKilledWrites). Returns one line for each thing settled, removed or kept,
// for the user. Throws ShowBuildError, kit::IoError or std::filesystem's errors.
std::vector<std::string> SettleInterruptedInstalls(const std::string& product, InstallSteps& steps);

// The program's start: settles as above when `lock`, taken on the product folder, is
// held by this process; while another copy of the program or an install holds it, or
// when it cannot be told, nothing is touched. Never throws: a failure is a line too.
std::vector<std::string> SettleInterruptedInstallsAtStart(const std::string& product, qarn::qt::DataFolderLock& lock);

}  // namespace qarn::showbuild
