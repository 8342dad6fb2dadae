#pragma once
// Learned MIDI remote commands. The operator picks an input source and teaches the
// program which message stands for which command: the next accepted message is
// bound to the command (learning). From then on that message fires the command's
// notification (midi_command_tables.h) on notify::callbackDispatcher, on the MIDI
// input thread. One message triggers at most one command and a command answers to
// at most one message: learning a message that another command uses takes it away
// from that command (which is reported as cancelled). Where a settings file brings two
// commands on one message, the newer assignment keeps it (see ReloadFromFile).
//
// The learned commands and the chosen source live in the command settings file
// (midi_settings_file.h): read at construction (and again, by ReloadFromFile, when
// another copy of the program may have saved it), written at destruction. A source is
// kept and matched by its name, since device indices shift when a device is unplugged:
// a learned pedal never listens to the device that moved into its place. A chosen source
// that cannot be connected at start (unplugged) stays chosen, and saved, until another
// is chosen; the status line says it is not connected. A file written before names were
// kept names the source by index: the source at that index is connected and its name
// kept from then on. A file that
// exists but cannot be read, or holds records that are not used (damaged, or a command
// the player does not offer), is reported (a log line and a status notice) and kept
// beside itself as "<file>.unreadable" (or the next free name, which a status notice
// gives once the copy is made) before the first save replaces it; when it
// cannot be kept, it is not replaced.
//
// Reports: SendLearnedMIDICommand((id << 16) | (status byte << 8) | data) and
// midiCommandLearned for each binding; SendMidiCommandCanceled(id) for each command
// forgotten; SendSourceConnected(index) and midiSourceConnected when a source is
// connected.
//
// Saving: SaveLater takes a change at once and leaves the file to a saver thread of the
// object's own (qarn::core::SettingsSaver), which waits for another copy's lock as long as
// it must, makes a refused save again, merges what another copy saved meanwhile, and says
// once on the status line when a save waits or fails; the window never waits on the file.
//
// Threads: callers' threads, the MIDI input thread (learning completes there) and the
// saver's. A recursive mutex (m_mutex) guards the commands and the source; reports are
// sent after it is released, and the dispatcher is called with it held. A mutex of its
// own (m_fileMutex) guards what is known of the file; it is held for the read-merge-write
// and never while the commands are bound, reported or the dispatcher called. Lock order:
// the settings file's lock (another copy's), m_fileMutex, m_mutex, the dispatcher's: no
// file I/O under m_mutex or the dispatcher's lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/abrupt_end.h"
#include "core/file_lock.h"
#include "core/settings_saver.h"
#include "midi/learned_command.h"
#include "midi/midi_message_dispatcher.h"

namespace midi_settings {
struct CommandSettings;
}

namespace midi_commands {

class MidiCommands {
 public:
  // The dispatcher must outlive this object. Loads the settings file and, when it
  // names a source that can be connected, connects it (binding every learned
  // command). Never throws for a missing, foreign or damaged file.
  MidiCommands(MidiMessageDispatcher& dispatcher, const std::string& settingsPath);
  // Stops the saver (a save waiting for another copy's lock gives up), then writes the
  // settings file when they changed (SaveChanges, waiting for another copy's lock as a
  // close does); a failure is logged and the old file kept.
  ~MidiCommands();
  MidiCommands(const MidiCommands&) = delete;
  MidiCommands& operator=(const MidiCommands&) = delete;

  // Writes the settings file when the settings differ from what it held when read (or
  // last written), or when there is no file: a copy that changed nothing leaves the file
  // to whoever did. Called while the program runs, so that a learned command that cannot
  // be saved is told while the user is there; a failure (kit::IoError with the system's
  // reason, e.g. "No space left on device") is also said on the status line, once until
  // a save succeeds, and the old file stays. Waits for another copy's lock at most a
  // moment (qarn::core::kSettingsLockWait; FileLockError past it, said on the status line
  // too). Not on the MIDI input thread; the window calls SaveLater.
  void SaveChanges();
  // What the window calls after a change: taken at once, and saved by the saver as
  // SaveChanges saves, however long another copy holds the lock; a save that waits past
  // a moment or fails is said on the status line, once, and made as soon as it can be.
  void SaveLater();
  // A change not saved yet.
  bool SavesPending() const;
  // Waits at most `wait` for the pending saves; whether none is left.
  bool WaitForSaves(std::chrono::milliseconds wait) const;
  // Why the pending save is not made yet, as told on the status line; empty while none
  // is pending, or while it is just being made.
  std::string PendingSaveProblem() const;
  // The user closes without the pending save: the destructor's save waits no longer for
  // another copy's lock.
  void CloseWithoutWaiting();
  // Stops the saver (a save under way ends first, one waiting for a lock gives up), so
  // that nothing is bound or reported from it once the player goes; the destructor's save
  // makes what is pending, and SaveLater does nothing from then on.
  void StopSaver();

  // Connects and starts the input device of that index and rebinds every learned
  // command. An index that names no listed source (or one of the program's own
  // ports) throws MidiPortError "Invalid MIDI source."; open and start failures
  // throw MidiPortError; the source chosen before stays chosen. The source connected
  // already keeps its connection.
  void ConnectSourceByIndex(uint8_t index);
  // Makes the source of that name the chosen one: connected (as ConnectSourceByIndex)
  // when a listed source has the name, and true; otherwise any other source is let go,
  // the name stays chosen, unconnected, and false.
  bool ChooseSourceByName(const std::string& name);
  // The chosen source's name; empty when none is chosen, or known only by its index.
  std::string GetChosenSourceName();
  uint8_t GetConnectedSourceIndex();
  bool GetHasConductBeat();
  bool HasMidiSource();
  bool IsMidiCommandLearning(uint8_t commandId);
  std::map<uint8_t, LearnedCommand> GetLearnedCommands();
  // The commands that lost their message to another command, each with that command, until
  // each is assigned again: a settings file can hold two commands on one message (one saved
  // by another copy of the program, or by an earlier version), and one message triggers one
  // command. The load and ReloadFromFile leave them so, with a log line and a status notice
  // (LeftUnassignedNotice) for each, and report each as cancelled.
  std::map<uint8_t, uint8_t> GetCommandsLeftUnassigned();

  // Queues a learn request; requests complete in order, one accepted message each.
  void LearnMidiCommandNoAssign(uint8_t commandId);
  // Withdraws the command's learn requests (the user cancelled, or closed the window
  // that asked): from the call on no message is learned for them, and messages go on to
  // the commands they are bound to; one that arrives while the request is withdrawn fires
  // its own command, as it would have without the request. Whether any was pending.
  bool CancelMidiCommandLearning(uint8_t commandId);
  // Completion of the oldest learn request (called on the MIDI input thread).
  void OnLearnedMidiCommandNoAssign(uint8_t commandId, const std::pair<uint8_t, uint8_t>& key);
  // Binds (status | channel, data) to the command. An id above 11 throws
  // std::out_of_range before anything changes.
  void SetMidiCommand(uint8_t commandId, uint8_t status, uint8_t channel, uint8_t data);
  // Forgets the command's message; always reports it cancelled.
  void UnsetMidiCommand(uint8_t commandId);
  // Forgets a command the settings file held that the player does not offer. The file
  // is kept beside itself before the next save drops it, as a file that cannot be read.
  void ForgetCommandNotOffered(uint8_t commandId);
  // Takes the settings file as another copy of the program left it: the source and each
  // command not changed here since the file was read (or since the start, without a
  // file) take their values there and are put to use (bound, reported, the source
  // connected); what was changed here stays, and the close writes it over the file as
  // it is then. Where a command changed here and one taken from the file have the same
  // message, the one changed here keeps it (the close's merge does the same); the other
  // is left unassigned (GetCommandsLeftUnassigned). Nothing changes, and a log line says
  // why, when the file cannot be read;
  // nothing either without a file, or when this copy could not read it at its start.
  void ReloadFromFile();

 private:
  // Lets a pending learn request outlive this object safely.
  struct LearnTarget {
    std::mutex mutex;
    MidiCommands* owner = nullptr;
  };
  // A learn request: its command, its own number (what its completion names) and the
  // dispatcher's ticket for it.
  struct LearnRequest {
    uint8_t commandId = 0;
    uint64_t number = 0;
    MidiMessageDispatcher::LearnTicket ticket = 0;
  };

  // Completion of request `number` by the message of `key` (MIDI input thread): learned
  // while the request is pending; a withdrawn one leaves the message to its binding.
  void OnLearned_(uint64_t number, uint8_t commandId, const std::pair<uint8_t, uint8_t>& key);
  void ApplySettings(const midi_settings::CommandSettings& settings);
  // Records the commands left unassigned (id to the command that keeps the message) and
  // says so.
  void LeaveUnassigned_(const std::map<uint8_t, uint8_t>& leftUnassigned);
  // Makes the source chosen and connects it: by name, or by index when the name is not
  // known; one that cannot be connected stays chosen (and saved), and is told.
  void ConnectChosenSource_(uint32_t index, const std::string& name);
  // The file held something that is not kept: it goes beside itself before the next
  // save, and the user is told once why (`what`).
  void KeepFileBeforeSave_(const std::string& what);
  void LoadFromFile_();
  // The settings as the file form.
  std::string SettingsBytes_();
  // SaveChanges (`wait` the lock's wait; failures throw) and the saver's attempt (none:
  // waits as long as it must, and returns what became of the save).
  qarn::core::SettingsSaver::Attempt Save_(std::optional<std::chrono::milliseconds> wait);
  // Says `problem` on the status line unless it was said last; PendingSaveProblem.
  // Whether `bytes` (the settings' file form) need no save.
  bool Unchanged_(const std::string& bytes) const;
  // Whether `bytes` are the defaults of a run that found no file: nothing changed here.
  bool DefaultsOnly_(const std::string& bytes) const;
  void SaveToFile(std::chrono::milliseconds wait);
  // The read-merge-write of SaveToFile, `own` being this copy's settings; run holding
  // the settings file's lock. Returns what it wrote; `leftUnassigned` gets the commands
  // another copy saved that give up their message to one assigned here.
  std::string SaveUnderLock_(const std::string& own, std::map<uint8_t, uint8_t>& leftUnassigned);
  // Plays by what a save wrote (`written`) where it differs from this copy's own
  // settings as they were saved (`own`): what another copy changed, taken into the file.
  void TakeWhatAnotherCopySaved_(const std::string& own, const std::string& written);
  // Makes the source `settings` name the chosen one (connected when it can be), or none.
  void ChooseSourceOf_(const midi_settings::CommandSettings& settings);
  void ReconnectLearnedCommands();
  // Unbinds every other command on this message and this command's other message;
  // returns the ids whose records were erased (to report as cancelled).
  std::vector<uint8_t> RemoveDuplicateLearnedCommand(uint8_t commandId, uint8_t status, uint8_t channel, uint8_t data);
  void SendLearnedCommand(uint8_t commandId, const std::pair<uint8_t, uint8_t>& key);
  void SendCommandCanceled(uint8_t commandId);

  std::recursive_mutex m_mutex;
  MidiMessageDispatcher& m_dispatcher;
  std::deque<LearnRequest> m_learnQueue;
  uint64_t m_nextLearnNumber = 1;
  std::map<uint8_t, LearnedCommand> m_learnedCommands;
  bool m_hasConductBeat = false;
  // The source the user chose last: kept, and saved, while it is unplugged, until
  // another is chosen; a refused choice leaves it as it was.
  bool m_hasChosenSource = false;
  uint8_t m_chosenSourceIndex = 0;
  std::string m_chosenSourceName;
  std::string m_settingsPath;
  // What is known of the file, from here to m_closeWait: guarded by m_fileMutex.
  mutable std::mutex m_fileMutex;
  bool m_keepBeforeSave = false;  // the file is kept beside itself before the next save
  bool m_closing = false;         // the destructor's save: nothing is taken in
  // The settings as read from the file, or as this copy last saved its own, in the file
  // form: a save writes the file only when they changed (a copy that changed nothing
  // leaves it to whoever did), and takes from the file what differs only there. None
  // when the file is to be replaced whatever happens.
  std::optional<std::string> m_fileSettings;
  // With no file at start: the defaults, which the first close writes only while no other
  // copy has made the file meanwhile.
  std::optional<std::string> m_defaultsWithoutFile;
  std::chrono::milliseconds m_closeWait = qarn::core::kCloseLockWait;  // the destructor's
  qarn::core::SaveProblemNotice m_saveProblem;
  std::shared_ptr<LearnTarget> m_learnTarget;
  std::map<uint8_t, uint8_t> m_leftUnassigned;  // see GetCommandsLeftUnassigned; m_mutex
  // Last: stopped and joined first, before anything its saves use goes.
  std::unique_ptr<qarn::core::SettingsSaver> m_saver;
  // The save an end without the window makes (qarn::core::EndAbruptly); let go first.
  std::unique_ptr<qarn::core::AbruptEndSave> m_abruptEnd;
};

// What the user is told of a command left unassigned because `keeperId` keeps its message:
// "Stop is no longer assigned: its MIDI message was also assigned to Play, which keeps it."
std::string LeftUnassignedNotice(uint8_t commandId, uint8_t keeperId);

}  // namespace midi_commands
