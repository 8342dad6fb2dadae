#pragma once
// The operator's MIDI time-code choices: active or not, output port and frame rate,
// kept in the time-code settings file (read at construction and by ReloadFromFile,
// written by Shutdown) and reported to the user interface through the GUI dispatcher.
//
// Time code is configured but never sent in this system: there is no sender, the
// send operations do nothing and activation leaves the controller inactive.
//
// Saving: SaveLater takes the settings at once and leaves the file to a saver thread of
// the object's own (qarn::core::SettingsSaver), which waits for another copy's lock as
// long as it must and says once on the status line when a save waits or fails.
//
// Threads: the interface object calls in from its own thread; the saver writes the file.
// What is known of the file is guarded by m_fileMutex, held for the read-merge-write
// (after the settings file's lock); the settings themselves are the calling thread's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/abrupt_end.h"
#include "core/file_lock.h"
#include "core/settings_saver.h"

#include "midi/frame_rate.h"
#include "midi/midi_time_code_thread.h"

class MidiTimeCodeController {
 public:
  // Loads the settings file. A missing file is silent; a foreign, short or unopenable
  // file is logged, reported as a status notice and the defaults (or the fields read
  // before the end) are kept; the next save first keeps that file beside itself as
  // "<file>.unreadable", and does not replace it when it cannot be kept. A stored
  // frame rate above 3 becomes 30 fps, and the file is kept in the same way.
  // Never throws.
  explicit MidiTimeCodeController(const std::string& settingsPath);
  // Stops the saver (a save waiting for another copy's lock gives up); does not save:
  // Shutdown does.
  ~MidiTimeCodeController();
  MidiTimeCodeController(const MidiTimeCodeController&) = delete;
  MidiTimeCodeController& operator=(const MidiTimeCodeController&) = delete;

  // Does nothing: there is no sender.
  void ActivateMidiTimeCode();
  // PrepareForExit, then reports the active state (false).
  void CancelMidiTimeCode();
  void PrepareForExit();
  void SendMidiTimeCodeWithSeconds(double seconds);
  void SetMidiTimeCodeInterval(double startSeconds, double endSeconds, double durationSeconds);
  // A rate above 3 throws std::logic_error "Unsupported frame rate" and changes
  // nothing; otherwise stores it and reports its text.
  void SetFrameRate(FrameRate rate);
  // Stores the index; with a sender, also hands it on (a QarnMidiError from the
  // sender clears has-output-port and passes on) and reports it.
  void SetOutputPortIndex(uint32_t index);

  bool GetIsActive() const { return m_active; }
  bool GetHasOutputPortIndex() const { return m_hasOutputPort; }
  uint32_t GetOutputPortIndex() const { return m_outputPortIndex; }
  FrameRate GetFrameRate() const { return m_frameRate; }

  // Takes the settings file as another copy of the program left it: the output port and
  // the frame rate not changed here since the file was read (or since the start, without
  // a file) take their values there (a new frame rate is reported); what was changed here
  // stays, and Shutdown writes it over the file as it is then. The active state stays.
  // Nothing changes, and a log line says why, when the file cannot be read (or holds an
  // unknown frame rate); nothing either without a file, or when this copy could not
  // read it at its start. Never throws.
  void ReloadFromFile();

  // Writes the settings file when its settings changed since they were read (a failure
  // is logged, the old file kept), then CancelMidiTimeCode. The saver is stopped first;
  // the save waits for another copy's lock as a close does (qarn::core::kCloseLockWait),
  // or only a moment after CloseWithoutWaiting. Never throws.
  void Shutdown();

  // The close's saves: the settings as they are now, taken at once and saved by the saver,
  // however long another copy holds the lock; a save that waits past a moment or fails is
  // said on the status line, once, and made as soon as it can be.
  void SaveLater();
  // A save not made yet.
  bool SavesPending() const;
  // Why the pending save is not made yet, as told; empty while none is pending, or while
  // it is just being made.
  std::string PendingSaveProblem() const;
  // The user closes without the pending save: Shutdown's save waits no longer for a lock.
  void CloseWithoutWaiting();

 private:
  void LoadFromFile();
  // Writes `own` over the file as it is now, waiting at most `wait` for the lock.
  void SaveToFile(const std::string& own, std::chrono::milliseconds wait);
  // The read-merge-write of SaveToFile, `own` being this copy's settings; run holding
  // the settings file's lock and m_fileMutex.
  void SaveUnderLock_(const std::string& own);
  // Saves `own` when it differs from what the file held: Shutdown's (`wait` given;
  // failures throw) and the saver's (none; waits as long as it must).
  qarn::core::SettingsSaver::Attempt Save_(const std::string& own, std::optional<std::chrono::milliseconds> wait);
  // The settings as the file form; without the active flag, time code off.
  std::string SettingsBytes_(bool withActive = true) const;

  std::string m_settingsPath;
  // The settings: set on the interface's thread, read also by an end without the window
  // (SaveLater on its thread).
  std::atomic<bool> m_active{false};
  std::unique_ptr<MidiTimeCodeThread> m_thread;
  std::function<void(double, double, double)> m_intervalCallback = [](double, double, double) {};
  std::function<void(double)> m_secondsCallback = [](double) {};
  std::atomic<bool> m_hasOutputPort{false};
  std::atomic<uint32_t> m_outputPortIndex{0};
  std::atomic<FrameRate> m_frameRate{kDefaultFrameRate};
  // What is known of the file, from here to m_closeWait: guarded by m_fileMutex.
  mutable std::mutex m_fileMutex;
  bool m_keepBeforeSave = false;
  // The settings as read from the file, or as this copy last saved its own, in the file
  // form: Shutdown writes the file only when they changed. None when the file is to be
  // replaced whatever happens.
  std::optional<std::string> m_fileSettings;
  // With no file at start: the defaults, which the first close writes only while no other
  // copy has made the file meanwhile.
  std::optional<std::string> m_defaultsWithoutFile;
  // The settings SaveLater took, for the saver.
  std::string m_toSave;
  qarn::core::SaveProblemNotice m_saveProblem;
  std::chrono::milliseconds m_closeWait = qarn::core::kCloseLockWait;
  // Last: stopped and joined first.
  std::unique_ptr<qarn::core::SettingsSaver> m_saver;
  // The save an end without the window makes (qarn::core::EndAbruptly); let go first.
  std::unique_ptr<qarn::core::AbruptEndSave> m_abruptEnd;
};
