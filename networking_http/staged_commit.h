#pragma once
// Puts the files of a show download into place as one unit: either every staged file
// replaces its target and the closing step (the show's key file) succeeds, or the
// show folder is left as it was.
//
// Each target that exists is first moved aside beside itself (".<name>.previous.tmp"),
// then each staged file is renamed onto its target, then `finish` runs; only then are
// the old files removed. On any failure every step taken is undone in reverse order:
// new files go back to their staged names (the caller removes them) and the old ones
// back to their places; then the first failure is thrown on. A folder standing where a
// file goes is a failure (a file-system error), never moved aside.
//
// Renames are within one folder, so each one is atomic; a crash between two of them
// leaves the old files under ".tmp" names, which the next completed run removes.

#include <filesystem>
#include <functional>
#include <vector>

namespace qarn_download {

struct StagedFile {
  std::filesystem::path stored;
  std::filesystem::path target;
};

using RenameFunction = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// `rename` is std::filesystem::rename unless a test gives one that fails on purpose;
// the undo always uses std::filesystem::rename.
void CommitStagedFiles(const std::vector<StagedFile>& files, const std::function<void()>& finish,
                       const RenameFunction& rename = {});

}  // namespace qarn_download
