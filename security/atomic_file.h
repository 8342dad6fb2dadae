#pragma once
// Whole-file writes: the bytes go to a temporary file in the same folder (named by
// kit::TemporaryFileName, so that a start can remove it once its writer is gone), are
// flushed to disk and then renamed over the target, so a crash leaves the old file or
// the new one whole. A failed write (full disk, no permission) throws kit::IoError and
// the old file stays as it was.

#include <cstdint>
#include <span>
#include <string>

#include "kit/files.h"

namespace qarn_sec {

enum class Existing { Replace, Refuse };

// `mode` is the permission of the new file; the temporary file has it from its
// creation, so a secret is never readable by others even for a moment.
// With Existing::Refuse an existing target is left alone and kit::IoError is thrown. The
// name is taken as kit::TakeNameExclusively takes it: on a file system with neither a
// rename that refuses to replace nor hard links, a crash can leave the target short
// beside the whole file it was being filled from, which the next write of that name
// puts back under it (and then refuses, as the name is taken).
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data, unsigned mode,
                         Existing existing = Existing::Replace);

// Whole-file reads with a size limit live in kit (kit/files.h).
using kit::ReadOpenFile;
using kit::ReadWholeFile;

}  // namespace qarn_sec
