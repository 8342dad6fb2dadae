#include "core/settings_saver.h"

#include <cerrno>
#include <exception>
#include <string>

#include "core/file_lock.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"

namespace qarn::core {

SettingsSaver::SettingsSaver(std::function<Attempt()> attempt, std::chrono::milliseconds pauseAfterFailure)
    : m_attempt(std::move(attempt)), m_pause(pauseAfterFailure), m_thread([this] { Run_(); }) {}

SettingsSaver::~SettingsSaver() { Stop(); }

void SettingsSaver::Stop() {
  {
    std::scoped_lock lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  // Called on the owner's thread only, once or more.
  if (m_thread.joinable())
    m_thread.join();
  std::scoped_lock lock(m_mutex);
  m_requested = false;
  m_changed.notify_all();
}

void SettingsSaver::Request() {
  {
    std::scoped_lock lock(m_mutex);
    if (m_stopping)
      return;
    m_requested = true;
    m_fresh = true;
  }
  m_changed.notify_all();
}

bool SettingsSaver::Pending() const {
  std::scoped_lock lock(m_mutex);
  return m_requested || m_busy;
}

bool SettingsSaver::WaitUntilSaved(std::chrono::milliseconds wait) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, wait, [this] { return !m_requested && !m_busy; });
}

bool SettingsSaver::Stopping() const {
  std::scoped_lock lock(m_mutex);
  return m_stopping;
}

void SettingsSaver::Run_() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || m_requested; });
    if (m_stopping)
      return;
    m_requested = false;
    m_fresh = false;
    m_busy = true;
    lock.unlock();
    Attempt result = Attempt::Failed;
    try {
      result = m_attempt();
    } catch (const std::exception& error) {
      // Nothing may end the program from here: what is pending is tried again.
      kit::WriteLine(std::string("WARNING: a settings save failed: ") + error.what());
    }
    lock.lock();
    if (result == Attempt::Saved) {
      m_busy = false;
      m_changed.notify_all();
      continue;
    }
    // Still to be made: a later request or none, the attempt comes again.
    m_requested = true;
    m_busy = false;
    // A new change ends the pause: the reason may have gone (room made on the disk).
    if (result == Attempt::Failed)
      m_changed.wait_for(lock, m_pause, [this] { return m_stopping || m_fresh; });
  }
}

namespace {

// The wait for the lock in steps, so that a saver can stop between them.
constexpr std::chrono::milliseconds kSaverLockStep{200};

}  // namespace

bool SaveOnceTheLockIsFree(const SettingsSaver& saver, const std::function<void(std::chrono::milliseconds)>& tryWithin,
                           const std::function<void()>& waiting) {
  const auto started = std::chrono::steady_clock::now();
  bool told = false;
  for (;;) {
    try {
      tryWithin(kSaverLockStep);
      return true;
    } catch (const FileLockError& error) {
      if (error.Error() != EWOULDBLOCK)
        throw;
    }
    if (!told && std::chrono::steady_clock::now() - started >= kSettingsLockWait) {
      told = true;
      waiting();
    }
    if (saver.Stopping())
      return false;
  }
}

void SaveProblemNotice::Tell(const std::string& problem) {
  {
    std::scoped_lock lock(m_mutex);
    if (m_told == problem)
      return;
    m_told = problem;
  }
  kit::CoutBuffer() << "WARNING: " << problem << kit::endl;
  notify::guiDispatcher.SendStatusNotice(problem);
}

void SaveProblemNotice::Note(const std::string& problem) {
  std::scoped_lock lock(m_mutex);
  m_told = problem;
}

std::string SaveProblemNotice::Told() const {
  std::scoped_lock lock(m_mutex);
  return m_told;
}

void SaveProblemNotice::Clear() {
  std::scoped_lock lock(m_mutex);
  m_told.clear();
}

}  // namespace qarn::core
