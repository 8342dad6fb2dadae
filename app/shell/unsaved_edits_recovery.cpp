#include "app/shell/unsaved_edits_recovery.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "app/shell/musical_main_controller.h"
#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/keep_file.h"
#include "core/log_file_name.h"
#include "kit/errors.h"
#include "kit/format.h"
#include "kit/path.h"
#include "security/security_error.h"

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

std::optional<KeptRecoveryCopy> FindRecoveryCopy(const std::string& folder, const std::string& show,
                                                 const std::string& keyPath, std::vector<std::string>& notes) {
  const std::vector<std::string> names = CL::RecoveryFileNames(folder, show);
  std::size_t setAside = 0;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    const std::string path = kit::path::Join(folder, *name);
    try {
      const CL::ChangeLog log(path, keyPath);
      return KeptRecoveryCopy{path, log.GetVersion(), CL::RecoveryFileTime(*name, show).value_or(0),
                              names.size() - setAside};
    } catch (const kit::IoError& e) {
      notes.push_back("The recovery copy " + path + " cannot be read now: " + e.what());
    } catch (const qarn_sec::KeyFileError& e) {
      notes.push_back("The recovery copy " + path + " cannot be read now: " + e.what());
    } catch (const std::exception& e) {
      // It will not read at the next start either: kept for whoever can read it, where
      // no start offers it again.
      const std::string reason = e.what();
      try {
        const std::string aside = core::KeepFileBeside(path, "unreadable");
        std::filesystem::remove(path);
        ++setAside;
        notes.push_back("The recovery copy " + path + " cannot be restored (" + reason + "); it is set aside as " +
                        aside + ".");
      } catch (const std::exception& moved) {
        notes.push_back("The recovery copy " + path + " cannot be restored (" + reason +
                        ") and could not be set aside: " + moved.what());
      }
    }
  }
  return std::nullopt;
}

std::string RecoveryNoticeText(const KeptRecoveryCopy& copy, const std::optional<cmn::QARNVersion>& latest) {
  std::tm local{};
  localtime_r(&copy.madeAt, &local);
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %Z", &local);
  std::string text = "The edits left unsaved when the program ended on " + std::string(when) +
                     " are kept in " + copy.path + ". They were made on version " + copy.base.GetAsString() +
                     " of the log.";
  if (copy.count > 1) {
    // Otherwise Discard seems to bring the copy back at the next start.
    text += " It is the newest of " + std::to_string(copy.count) +
            " recovery copies of this show; once it is restored or discarded, the next one is offered at the next "
            "start.";
  }
  text += "\n\n";
  if (latest && *latest > copy.base) {
    text += "Version " + latest->GetAsString() +
            " has been saved since. Restore makes the kept edits the newest version, without the edits saved after "
            "version " +
            copy.base.GetAsString() + ". Discard deletes the file. Not Now keeps it for the next start.";
  } else {
    text += "Restore saves them as a new version of the log and opens it. Discard deletes the file. Not Now keeps "
            "it for the next start.";
  }
  return text;
}

}  // namespace qarn::qt
