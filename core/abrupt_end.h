#pragma once
// What the program does when it must end at once, without its window and without its
// objects' destructors (the display gone: the window system would end the process from
// whichever thread finds it): whoever owns something a user would lose registers, for as
// long as it lives, how to make it safe. EndAbruptly then does as an orderly close would,
// as far as it can: every duty (notes off on every port), then every settings file's save
// within a deadline; a save not made by then is left for the next start to tell, beside
// its file (KeepNoticeForNextStart).

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qarn::core {

// A duty registered while it lives: run by EndAbruptly on its thread, after the duties
// registered later (the last made first, as objects are undone). It must not wait on the
// window's thread.
class AbruptEndDuty {
 public:
  explicit AbruptEndDuty(std::function<void()> duty);
  // Waits for a run of the duty under way.
  ~AbruptEndDuty();
  AbruptEndDuty(const AbruptEndDuty&) = delete;
  AbruptEndDuty& operator=(const AbruptEndDuty&) = delete;

 private:
  std::function<void()> m_duty;
};

// A settings file's save, registered while its owner lives. Every function runs on
// EndAbruptly's thread (so each must be safe on any thread).
struct AbruptEndSettings {
  // What is saved, as a close names it: "the general settings".
  std::string what;
  // The settings file: the notice for the next start is kept beside it.
  std::string path;
  // The close's save, taken at once and made by the owner's saver.
  std::function<void()> save;
  // A change not saved yet.
  std::function<bool()> pending;
  // Why not, as told; empty when nothing was told.
  std::function<std::string()> problem;
};
class AbruptEndSave {
 public:
  explicit AbruptEndSave(AbruptEndSettings settings);
  // Waits for EndAbruptly's use of it.
  ~AbruptEndSave();
  AbruptEndSave(const AbruptEndSave&) = delete;
  AbruptEndSave& operator=(const AbruptEndSave&) = delete;

 private:
  AbruptEndSettings m_settings;
};

// Runs every duty, starts every save, then runs `meanwhile` (on the calling thread: the
// recovery copy of unsaved edits) and waits for the saves until `within` has passed since
// the call; a save not made by then is kept as a notice for the next start. Returns a line
// for each (for standard error). Any thread, once, just before the process ends: what is
// registered cannot go meanwhile, so a duty or save that never returns only ends the wait
// at its deadline.
std::vector<std::string> EndAbruptly(std::chrono::milliseconds within, const std::function<void()>& meanwhile);

// What a close found and could not tell in a window, for the next start: one line kept
// beside the settings file at `settingsPath` ("<settingsPath>.notice"), after those kept
// there already. Lines begin with kLastCloseNotice. A failure is one log line.
inline constexpr const char* kLastCloseNotice = "When the program last closed, ";
void KeepNoticeForNextStart(const std::string& settingsPath, const std::string& line);
// Takes the notices kept for this start beside the settings file at `settingsPath` (the
// file goes before they are told, so each is told once) and tells each line the program
// wrote: one log line and one status notice. What stands there that the program did not
// write (a folder, a pipe, a huge file) is left as it is, with a log line.
void TellNoticesOfLastClose(const std::string& settingsPath);

}  // namespace qarn::core
