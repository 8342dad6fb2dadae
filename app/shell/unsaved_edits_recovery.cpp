#include "app/shell/unsaved_edits_recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
#include "core/notify/gui_dispatcher.h"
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

RecoveryCopyKeeper::RecoveryCopyKeeper(std::string folder, std::string show, std::chrono::milliseconds gathering,
                                       std::chrono::milliseconds retry)
    : m_folder(std::move(folder)), m_show(std::move(show)), m_gathering(gathering), m_retry(retry) {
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

bool RecoveryCopyKeeper::write_() {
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
  std::string withdraw;
  std::string say;
  {
    const std::scoped_lock lock(m_mutex);
    m_problem = problem;
    if (problem.empty()) {
      m_path = path;
    } else if (!m_dirty) {
      // Nothing else will bring the copy about: no edit may come before the program ends.
      m_dirty = true;
      m_due = Clock::now() + m_retry;
    }
  }
  if (problem.empty()) {
    if (!m_toldLine.empty()) {
      withdraw.swap(m_toldLine);
      m_againLine = "The unsaved edits are kept in a recovery copy again: " + path + ".";
      say = m_againLine;
    }
  } else {
    const std::string line = FailureLine_(problem);
    // Once for each reason, not at every attempt.
    if (line != m_toldLine) {
      withdraw = m_toldLine.empty() ? m_againLine : m_toldLine;
      m_againLine.clear();
      m_toldLine = line;
      say = line;
      std::cerr << line << " (" << problem << ")" << std::endl;
    }
  }
  if (!withdraw.empty()) {
    notify::guiDispatcher.WithdrawStatusNotice(withdraw);
  }
  if (!say.empty()) {
    notify::guiDispatcher.SendStatusNotice(say);
  }
  return problem.empty();
}

std::string RecoveryCopyKeeper::FailureLine_(const std::string& problem) const {
  // The reason alone, as the write's text ends with it: the file it names changes from
  // one attempt to the next (a new copy's name carries the time), the reason does not.
  const std::size_t colon = problem.rfind(": ");
  const std::string reason = colon == std::string::npos ? problem : problem.substr(colon + 2);
  // What the user can do about it.
  const auto is = [&](int error) { return reason == std::strerror(error); };
  std::string remedy = "make sure that folder exists and can be written";
  if (is(ENOSPC) || is(EDQUOT)) {
    remedy = "free some space on its disk";
  } else if (is(EACCES) || is(EPERM) || is(EROFS)) {
    remedy = "let that folder be written again";
  }
  return "The unsaved edits cannot be kept in a recovery copy in " + m_folder + " (" + reason +
         "): until they are, a crash or a power cut loses them. To keep them, " + remedy +
         kit::format("; the copy is tried again every %g s.", static_cast<double>(m_retry.count()) / 1000.0);
}

std::string RecoveryCopyKeeper::KeepNow() {
  const std::scoped_lock write(m_writeMutex);
  if (!write_()) {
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
    write_();
  }
}

void RecoveryCopyKeeper::Drop() {
  const std::scoped_lock write(m_writeMutex);
  std::string path;
  {
    const std::scoped_lock lock(m_mutex);
    m_dirty = false;
    m_problem.clear();
    path.swap(m_path);
  }
  // Nothing is at risk any more, nor kept.
  for (std::string* line : {&m_toldLine, &m_againLine}) {
    if (!line->empty()) {
      notify::guiDispatcher.WithdrawStatusNotice(*line);
      line->clear();
    }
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
                                                 const std::string& keyPath, bool holdsDataFolderLock,
                                                 std::vector<std::string>& notes, const std::string& own,
                                                 std::vector<std::string>* writtenElsewhere) {
  std::vector<std::string> names = CL::RecoveryFileNames(folder, show);
  // Another run's edits that may still change, and that run may still save or drop them.
  std::erase_if(names, [&](const std::string& name) {
    const std::string path = kit::path::Join(folder, name);
    if (path == own) {
      return true;
    }
    if (!WrittenByARunningCopy(path, show, holdsDataFolderLock)) {
      return false;
    }
    if (writtenElsewhere != nullptr) {
      writtenElsewhere->push_back(path);
    }
    return true;
  });
  // Newest last, by the last write: a copy kept current while its program ran is named
  // as it was first written, and written again after each edit until that run ended.
  // Written in the same moment (or not to be looked at): in the order of their names.
  struct Dated {
    std::string name;
    struct timespec lastWrite;
  };
  std::vector<Dated> dated;
  dated.reserve(names.size());
  for (std::string& name : names) {
    struct stat info {};
    struct timespec lastWrite {};
    if (::stat(kit::path::Join(folder, name).c_str(), &info) == 0) {
      lastWrite = info.st_mtim;
    } else {
      lastWrite.tv_sec = CL::RecoveryFileTime(name, show).value_or(0);
    }
    dated.push_back({std::move(name), lastWrite});
  }
  std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
    return std::pair(a.lastWrite.tv_sec, a.lastWrite.tv_nsec) < std::pair(b.lastWrite.tv_sec, b.lastWrite.tv_nsec);
  });
  std::size_t setAside = 0;
  for (auto copy = dated.rbegin(); copy != dated.rend(); ++copy) {
    const std::string path = kit::path::Join(folder, copy->name);
    try {
      const CL::ChangeLog log(path, keyPath);
      return KeptRecoveryCopy{path, log.GetVersion(), copy->lastWrite.tv_sec, dated.size() - setAside};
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

bool WrittenByARunningCopy(const std::string& path, const std::string& show, bool holdsDataFolderLock) {
  if (holdsDataFolderLock) {
    return false;
  }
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
