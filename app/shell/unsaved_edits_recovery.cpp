#include "app/shell/unsaved_edits_recovery.h"

#include <stdexcept>
#include <utility>

#include "app/shell/musical_main_controller.h"
#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/log_file_name.h"
#include "kit/errors.h"
#include "kit/format.h"
#include "kit/path.h"

namespace qarn::qt {

std::string WriteRecoveryCopy(const std::string& folder, const std::string& show, std::time_t now) {
  std::string plain;
  std::string keyPath;
  {
    ActiveChangeLogShared access;
    const CL::ChangeLog& log = access.Get();
    plain = log.SaveToVector();
    keyPath = log.GetKeyPath();
  }
  const std::string stored = core::GetContentCodec()->Encode(core::ContentKind::ChangeLog, plain, keyPath);
  // A copy of an earlier run made in the same second keeps its name.
  for (unsigned n = 1; n <= 99; ++n) {
    const std::string path = kit::path::Join(folder, CL::RecoveryFileName(show, now, n));
    if (core::WriteNewFileAtomically(path, stored)) {
      return path;
    }
  }
  throw kit::IoError(kit::format("cannot save a recovery copy in %s: every name is taken", folder.c_str()));
}

std::string SaveRecoveryCopyAsNewVersion(const std::string& recoveryPath, const std::string& showFolder,
                                         const std::string& stem, const std::string& keyPath) {
  CL::ChangeLog log(recoveryPath, keyPath);
  int major = 0;
  int minor = 0;
  LatestLogVersion(showFolder, major, minor);
  const cmn::QARNVersion own = log.GetVersion();
  if (std::pair<int, int>(own.GetMajor(), own.GetMinor()) > std::pair(major, minor)) {
    major = own.GetMajor();
    minor = own.GetMinor();
  }
  // As a save: the next free minor number of the same major, never over a file that
  // another save wrote in the same moment.
  for (++minor; major <= 255 && minor <= 255; ++minor) {
    log.SetVersion(cmn::QARNVersion(static_cast<uint16_t>(major), static_cast<uint16_t>(minor)));
    const std::string name = stem + "-" + log.GetVersion().GetAsString() + std::string(CL::kLogFileExtension);
    if (core::WriteNewContentFile(kit::path::Join(showFolder, name), core::ContentKind::ChangeLog, keyPath,
                                  log.SaveToVector())) {
      return name;
    }
  }
  throw std::runtime_error("No further version number is available for this log.");
}

}  // namespace qarn::qt
