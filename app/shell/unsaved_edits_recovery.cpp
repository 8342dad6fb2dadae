#include "app/shell/unsaved_edits_recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/shell/musical_main_controller.h"
#include "core/active_change_log.h"
#include "core/change_log.h"
#include "core/content_codec.h"
#include "core/keep_file.h"
#include "core/log_file_name.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/path.h"
#include "security/security_error.h"

namespace qarn::qt {

namespace {

// The active change log as it stands in memory, enciphered as a saved log is.
std::string StoredActiveLog() {
  std::string plain;
  std::string keyPath;
  {
    ActiveChangeLogShared access;
    const CL::ChangeLog& log = access.Get();
    plain = log.SaveToVector();
    keyPath = log.GetKeyPath();
  }
  return core::GetContentCodec()->Encode(core::ContentKind::ChangeLog, plain, keyPath);
}

std::string WriteNewRecoveryCopy(const std::string& folder, const std::string& show, std::time_t now,
                                 const std::string& stored, std::string_view writer) {
  // A copy of an earlier run made in the same second keeps its name.
  for (unsigned n = 1; n <= 99; ++n) {
    const std::string path = kit::path::Join(folder, CL::RecoveryFileName(show, now, n, writer));
    if (core::WriteNewFileAtomically(path, stored)) {
      return path;
    }
  }
  throw kit::IoError(kit::format("cannot save a recovery copy in %s: every name is taken", folder.c_str()));
}

// The keepers of the process, for FlushAllBeforeAbruptEnd.
std::mutex g_keepersMutex;
std::vector<RecoveryCopyKeeper*> g_keepers;

}  // namespace

std::string WriteRecoveryCopy(const std::string& folder, const std::string& show, std::time_t now) {
  return WriteNewRecoveryCopy(folder, show, now, StoredActiveLog(), {});
}

RecoveryCopyKeeper::RecoveryCopyKeeper(std::string folder, std::string show, std::chrono::milliseconds gathering)
    : m_folder(std::move(folder)), m_show(std::move(show)), m_gathering(gathering) {
  m_thread = std::thread([this] { run_(); });
  const std::scoped_lock registry(g_keepersMutex);
  g_keepers.push_back(this);
}

RecoveryCopyKeeper::~RecoveryCopyKeeper() {
  {
    const std::scoped_lock registry(g_keepersMutex);
    std::erase(g_keepers, this);
  }
  {
    const std::scoped_lock lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void RecoveryCopyKeeper::EditsChanged() {
  {
    const std::scoped_lock lock(m_mutex);
    // Edits that follow within the moment join the write it ends with: a run of edits
    // is written once a moment, however long it goes on.
    if (m_dirty) {
      return;
    }
    m_dirty = true;
    m_due = Clock::now() + m_gathering;
  }
  m_wake.notify_all();
}

void RecoveryCopyKeeper::run_() {
  std::unique_lock lock(m_mutex);
  while (!m_stop) {
    if (!m_dirty) {
      m_wake.wait(lock);
    } else if (Clock::now() < m_due) {
      m_wake.wait_until(lock, m_due);
    } else {
      lock.unlock();
      Flush();
      lock.lock();
    }
  }
}

bool RecoveryCopyKeeper::write_(bool tell) {
  std::string path;
  {
    const std::scoped_lock lock(m_mutex);
    // Taken before the log is read: an edit made while it is written is written after.
    m_dirty = false;
    path = m_path;
  }
  std::string problem;
  try {
    const std::string stored = StoredActiveLog();
    if (path.empty()) {
      path = WriteNewRecoveryCopy(m_folder, m_show, std::time(nullptr), stored, kit::OwnWriterMark());
    } else {
      core::WriteFileAtomically(path, stored);
    }
  } catch (const std::exception& e) {
    problem = e.what();
  }
  const std::scoped_lock lock(m_mutex);
  m_problem = problem;
  if (problem.empty()) {
    m_path = path;
    m_told.clear();
    return true;
  }
  // Once for each reason, not at every edit.
  if (tell && problem != m_told) {
    m_told = problem;
    std::cerr << "The unsaved edits could not be kept in a recovery copy: " << problem << std::endl;
  }
  return false;
}

std::string RecoveryCopyKeeper::KeepNow() {
  const std::scoped_lock write(m_writeMutex);
  if (!write_(false)) {
    throw kit::IoError(Problem());
  }
  return Path();
}

void RecoveryCopyKeeper::Flush() {
  const std::scoped_lock write(m_writeMutex);
  bool dirty = false;
  {
    const std::scoped_lock lock(m_mutex);
    dirty = m_dirty;
  }
  if (dirty) {
    write_(true);
  }
}

void RecoveryCopyKeeper::Drop() {
  const std::scoped_lock write(m_writeMutex);
  std::string path;
  {
    const std::scoped_lock lock(m_mutex);
    m_dirty = false;
    m_problem.clear();
    m_told.clear();
    path.swap(m_path);
  }
  std::error_code error;
  if (!path.empty() && !std::filesystem::remove(path, error) && error) {
    std::cerr << "The recovery copy " << path << " could not be deleted: " << error.message() << std::endl;
  }
}

std::string RecoveryCopyKeeper::Path() const {
  const std::scoped_lock lock(m_mutex);
  return m_path;
}

std::string RecoveryCopyKeeper::Problem() const {
  const std::scoped_lock lock(m_mutex);
  return m_problem;
}

std::vector<std::string> RecoveryCopyKeeper::FlushAllBeforeAbruptEnd(std::chrono::milliseconds deadline) {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<std::string> lines;
  };
  // Shared with the thread, which may outlive this call when the deadline passes.
  auto outcome = std::make_shared<Outcome>();
  std::thread([outcome] {
    std::vector<std::string> lines;
    {
      const std::scoped_lock registry(g_keepersMutex);
      for (RecoveryCopyKeeper* keeper : g_keepers) {
        keeper->Flush();
        const std::string problem = keeper->Problem();
        const std::string path = keeper->Path();
        if (!problem.empty()) {
          lines.push_back("The unsaved edits could not be kept in a recovery copy: " + problem);
        } else if (!path.empty()) {
          lines.push_back("The unsaved edits are kept in " + path + "; the next start offers to restore them.");
        }
      }
    }
    const std::scoped_lock lock(outcome->mutex);
    outcome->lines = std::move(lines);
    outcome->finished = true;
    outcome->done.notify_all();
  }).detach();
  std::unique_lock lock(outcome->mutex);
  if (!outcome->done.wait_for(lock, deadline, [&] { return outcome->finished; })) {
    return {"The latest unsaved edits could not be written in time; the recovery copy holds those written before."};
  }
  return outcome->lines;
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
                                                 const std::string& keyPath, std::vector<std::string>& notes,
                                                 const std::string& own, std::vector<std::string>* writtenElsewhere) {
  std::vector<std::string> names = CL::RecoveryFileNames(folder, show);
  // Another run's edits that may still change, and that run may still save or drop them.
  std::erase_if(names, [&](const std::string& name) {
    const std::string path = kit::path::Join(folder, name);
    if (path == own) {
      return true;
    }
    if (!WrittenByARunningCopy(path, show)) {
      return false;
    }
    if (writtenElsewhere != nullptr) {
      writtenElsewhere->push_back(path);
    }
    return true;
  });
  std::size_t setAside = 0;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    const std::string path = kit::path::Join(folder, *name);
    try {
      const CL::ChangeLog log(path, keyPath);
      std::time_t madeAt = CL::RecoveryFileTime(*name, show).value_or(0);
      // A copy kept current while its program ran was last written as that run ended.
      struct stat info {};
      if (!CL::RecoveryFileWriter(*name, show).empty() && ::stat(path.c_str(), &info) == 0) {
        madeAt = std::max(madeAt, info.st_mtime);
      }
      return KeptRecoveryCopy{path, log.GetVersion(), madeAt, names.size() - setAside};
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

bool WrittenByARunningCopy(const std::string& path, const std::string& show) {
  return kit::OtherWriterMayRun(CL::RecoveryFileWriter(kit::path::basename(path), show));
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
