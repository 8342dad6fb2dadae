/*
 * Renames files into place while keeping a log of the finished renames, which an exception plays
 * backwards. The backups are deleted last, because without them the log could not restore the old
 * files.
 */
#include "networking_http/staged_commit.h"

#include <system_error>
#include <utility>

namespace qarn_download {
namespace fs = std::filesystem;

namespace {

// For "a/b.dat" this gives "a/.b.dat.previous.tmp".
fs::path BackupPath(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".previous.tmp");
}

}  // namespace

void CommitStagedFiles(const std::vector<StagedFile>& files, const std::function<void()>& finish,
                       const RenameFunction& rename) {
  const auto move = [&](const fs::path& from, const fs::path& to) {
    if (rename)
      rename(from, to);
    else
      fs::rename(from, to);
  };
  std::vector<std::pair<fs::path, fs::path>> done;  // (from, to), in order
  std::vector<fs::path> backups;
  try {
    for (const StagedFile& file : files) {
      // Looks at a link itself, not at what it points to: a link to a folder is moved aside like a
      // file, and a broken link still counts as existing.
      const fs::file_status status = fs::symlink_status(file.target);
      if (fs::is_directory(status))
        throw fs::filesystem_error("cannot replace a folder with a file", file.target,
                                   std::make_error_code(std::errc::is_a_directory));
      if (fs::exists(status)) {
        const fs::path backup = BackupPath(file.target);
        move(file.target, backup);
        // Logged only after the rename has returned, so the undo does not touch a step that never
        // happened.
        done.emplace_back(file.target, backup);
        backups.push_back(backup);
      }
      move(file.stored, file.target);
      done.emplace_back(file.stored, file.target);
    }
    if (finish)
      finish();
  } catch (...) {
    // The order matters: the new file must leave the target name before the backup can return to
    // it.
    for (auto step = done.rbegin(); step != done.rend(); ++step) {
      std::error_code ignored;  // best effort: the first failure is what the caller hears
      fs::rename(step->second, step->first, ignored);
    }
    throw;
  }
  for (const fs::path& backup : backups) {
    std::error_code ignored;  // a leftover ".tmp" goes with the next completed run
    fs::remove(backup, ignored);
  }
}

}  // namespace qarn_download
