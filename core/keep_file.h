#pragma once
// Keeping a settings file that the program could not use before a save replaces it,
// so that what a user set up (learned pedals, a mix) is never lost to a damaged or
// outdated file: the file stays beside itself under a name of its own.

#include <optional>
#include <string>

namespace qarn::core {

// Keeps the file at `path`, as it is now, under "<path>.<suffix>" (".<suffix>.2", ...
// up to ".<suffix>.100" when a name is taken), never replacing another file. It is
// given a second name where the file system allows (atomic, and the file itself is
// not touched); otherwise it is copied, and where it cannot even be read it moves to
// the new name. Returns the name it is kept under, or an empty text when there is no
// file at `path`. Throws kit::IoError naming the file when it cannot be kept; the
// caller must then not write over it.
std::string KeepFileBeside(const std::string& path, const std::string& suffix);

// Whether another copy of the program has this program's data folder open (the shell
// sets it while it lacks the folder's lock): the settings files written here then
// replace what that copy saved. Any thread.
void SetOpenInAnotherCopy(bool open);
bool OpenInAnotherCopy();
// To be called before settings that this copy changed are written: while another copy
// has the folder open, says (one line on standard error, and to the window) that the
// `settings` (e.g. "mixer settings") written here replace that copy's.
void TellBeforeSettingsWrite(const std::string& settings);

// For a settings write over a file another copy of the program may have saved since
// this copy read it: a setting this copy did not change (`mine` still equals what it
// `read`) takes the value `saved` in the file now, so only what changed here is written.
// Whether it did.
template <typename T>
bool TakeUnchanged(T& mine, const T& read, const T& saved) {
  if (!(mine == read))
    return false;
  mine = saved;
  return true;
}

// Whether anything (a file, a folder, a link, even a dangling one) has this name.
bool PathExists(const std::string& path);

// The one rule of every settings file for what stands at its name and is no file: "a
// folder", "a link that leads round in a loop", or "something other than a file" (a
// pipe, a device, a socket, or a link to one). None of them is anybody's settings: it is
// never read, kept beside itself nor written over, and a save waits until a file, or
// nothing, stands there again. Empty for a regular file (or a link to one), a link to
// nothing, or nothing at all.
std::string NotAFileAt(const std::string& path);
// Why the `settings` ("The MIDI command settings") are not saved while `thing`
// (NotAFileAt) stands at `path`: the one line the status line, the log and the close's
// question give.
std::string NotAFileProblem(const std::string& settings, const std::string& path, const std::string& thing);

// What tells one file from another at a name, and a file from itself once changed: the
// device, the inode, the size and the time of the last change. None when nothing is
// there. A file kept beside itself can so be told from one written in its place since.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modifiedSeconds = 0;
  long long modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace qarn::core
