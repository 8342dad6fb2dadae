#include "core/abrupt_end.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/content_codec.h"
#include "core/keep_file.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"

namespace qarn::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMaxNoticeSize = 64 * 1024;
// How often the wait for the saves looks again.
constexpr std::chrono::milliseconds kSaveLook{20};

// Held by EndAbruptly's thread from its start to the process's end: nothing registered
// goes meanwhile.
std::mutex g_registry;
std::vector<std::function<void()>*> g_duties;
std::vector<AbruptEndSettings*> g_settings;

std::string NoticePath(const std::string& settingsPath) { return settingsPath + ".notice"; }

// "the general settings" as a sentence begins: "The general settings".
std::string Capitalized(const std::string& what) {
  std::string text = what;
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace

AbruptEndDuty::AbruptEndDuty(std::function<void()> duty) : m_duty(std::move(duty)) {
  std::scoped_lock lock(g_registry);
  g_duties.push_back(&m_duty);
}

AbruptEndDuty::~AbruptEndDuty() {
  std::scoped_lock lock(g_registry);
  std::erase(g_duties, &m_duty);
}

AbruptEndSave::AbruptEndSave(AbruptEndSettings settings) : m_settings(std::move(settings)) {
  std::scoped_lock lock(g_registry);
  g_settings.push_back(&m_settings);
}

AbruptEndSave::~AbruptEndSave() {
  std::scoped_lock lock(g_registry);
  std::erase(g_settings, &m_settings);
}

std::vector<std::string> EndAbruptly(std::chrono::milliseconds within, const std::function<void()>& meanwhile) {
  const auto deadline = Clock::now() + within;
  struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::vector<std::string> lines;
  };
  // Shared with the thread, which outlives this call when a duty or a save never returns.
  auto outcome = std::make_shared<Outcome>();
  std::thread([outcome, deadline] {
    std::vector<std::string> lines;
    // Nothing registered goes while it is used; the process ends as soon as this is done.
    std::unique_lock registry(g_registry);
    // The last made first, as objects are undone.
    for (auto duty = g_duties.rbegin(); duty != g_duties.rend(); ++duty) {
      try {
        (**duty)();
      } catch (const std::exception& error) {
        lines.push_back(std::string("A last duty failed: ") + error.what());
      }
    }
    const auto pending = [](AbruptEndSettings* settings) {
      try {
        return settings->pending();
      } catch (const std::exception&) {
        return true;
      }
    };
    std::vector<AbruptEndSettings*> saving;
    for (AbruptEndSettings* settings : g_settings) {
      // Pending already (waiting for a lock, say), or made so by the close's save.
      const bool before = pending(settings);
      try {
        settings->save();
      } catch (const std::exception& error) {
        lines.push_back(Capitalized(settings->what) + " could not be saved: " + error.what());
        continue;
      }
      if (before || pending(settings))
        saving.push_back(settings);
    }
    while (Clock::now() < deadline && std::any_of(saving.begin(), saving.end(), pending))
      std::this_thread::sleep_for(std::min<Clock::duration>(kSaveLook, deadline - Clock::now()));
    for (AbruptEndSettings* settings : saving) {
      if (!pending(settings)) {
        lines.push_back(Capitalized(settings->what) + " are saved.");
        continue;
      }
      std::string problem;
      try {
        problem = settings->problem();
      } catch (const std::exception&) {
      }
      if (problem.empty())
        problem = "The save could not be made in time.";
      const std::string line = settings->what + " changed in that run were not saved. " + problem;
      KeepNoticeForNextStart(settings->path, std::string(kLastCloseNotice) + "its display was gone, and " + line);
      lines.push_back(Capitalized(settings->what) + " changed in this run are not saved; the next start says so. " +
                      problem);
    }
    registry.unlock();
    std::scoped_lock lock(outcome->mutex);
    outcome->lines = std::move(lines);
    outcome->finished = true;
    outcome->changed.notify_all();
  }).detach();
  if (meanwhile)
    meanwhile();
  std::unique_lock lock(outcome->mutex);
  // A moment past the deadline, for the notices to be written.
  if (!outcome->changed.wait_until(lock, deadline + std::chrono::seconds(1), [&] { return outcome->finished; }))
    return {"The settings could not all be saved or looked at in time; what was not saved is lost."};
  return outcome->lines;
}

void KeepNoticeForNextStart(const std::string& settingsPath, const std::string& line) {
  const std::string path = NoticePath(settingsPath);
  try {
    std::string notes;
    if (PathExists(path))
      notes = kit::ReadWholeFile(path, kMaxNoticeSize) + "\n";
    WriteFileAtomically(path, notes + line);
  } catch (const kit::IoError& error) {
    kit::CoutBuffer() << "WARNING: the notice for the next start cannot be kept: " << error.what() << kit::endl;
  }
}

void TellNoticesOfLastClose(const std::string& settingsPath) {
  const std::string path = NoticePath(settingsPath);
  if (!PathExists(path))
    return;
  // Taken under a name of its own first: a notice a close adds meanwhile makes a new file,
  // told by the next start, never lost between the read and the removal.
  static std::atomic<unsigned> taken{0};
  const std::string taking = kit::TemporaryFileName(path, taken.fetch_add(1));
  if (!NotAFileAt(path).empty()) {
    kit::CoutBuffer() << "WARNING: " << path << " is no notice of the program's; it is left as it is." << kit::endl;
    return;
  }
  if (std::rename(path.c_str(), taking.c_str()) != 0)
    return;
  std::string notes;
  try {
    notes = kit::ReadWholeFile(taking, kMaxNoticeSize);
  } catch (const kit::IoError& error) {
    // Not one the program wrote (a huge file): put back as it was.
    kit::CoutBuffer() << "WARNING: " << error.what() << kit::endl;
    std::rename(taking.c_str(), path.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove(taking, ignored);
  std::istringstream lines(notes);
  for (std::string line; std::getline(lines, line);) {
    // Only what a close wrote; anything else in the file is not the program's to say.
    if (line.rfind(kLastCloseNotice, 0) != 0)
      continue;
    kit::CoutBuffer() << "WARNING: " << line << kit::endl;
    notify::guiDispatcher.SendStatusNotice(line);
  }
}

}  // namespace qarn::core
