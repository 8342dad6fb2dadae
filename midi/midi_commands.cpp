#include "midi/midi_commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "core/abrupt_end.h"
#include "core/file_lock.h"
#include "core/keep_file.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/path.h"
#include "midi/midi_command_tables.h"
#include "midi/midi_settings_file.h"
#include "midi/qarn_midi_error.h"
#include "platform/mme/midi_backend.h"

namespace midi_commands {

namespace {

// The pause before a failed save (a full disk) is tried again.
constexpr std::chrono::milliseconds kPauseAfterFailure{2000};

// The program's own ports carry these prefixes; they must not be offered as sources.
bool IsOwnPortName(std::string_view name) { return name.starts_with("QARN") || name.starts_with("IAC Driver QARN"); }

bool IsListedSource(qarn::mme::MidiBackend& backend, uint8_t index) {
  const unsigned count = backend.InputDeviceCount();
  if (index >= count) {
    return false;
  }
  qarn::mme::InputDeviceCaps caps;
  if (backend.GetInputDeviceCaps(index, caps) != qarn::mme::kNoError) {
    // Unreadable capabilities still list the device (as "Not a valid input device.").
    return true;
  }
  return !IsOwnPortName(caps.name);
}

// The name a source is kept by; empty when its capabilities cannot be read.
std::string SourceName(qarn::mme::MidiBackend& backend, uint8_t index) {
  qarn::mme::InputDeviceCaps caps;
  return backend.GetInputDeviceCaps(index, caps) == qarn::mme::kNoError ? caps.name : std::string();
}

// The first listed source of that name (exact), if any.
std::optional<uint8_t> ListedSourceNamed(qarn::mme::MidiBackend& backend, const std::string& name) {
  if (IsOwnPortName(name))
    return std::nullopt;
  const unsigned count = std::min(backend.InputDeviceCount(), 256u);
  for (unsigned index = 0; index < count; ++index) {
    const auto device = static_cast<uint8_t>(index);
    if (SourceName(backend, device) == name)
      return device;
  }
  return std::nullopt;
}

// Every setting of `mine` (the source, each command) not changed from `base` (the file
// form this copy read) takes its value in `saved` (the file as another copy of the
// program left it), and so does the base's: what was changed here stays changed.
void TakeUnchangedFrom(midi_settings::CommandSettings& mine, midi_settings::CommandSettings& base,
                       const midi_settings::CommandSettings& saved) {
  const auto source = [](const midi_settings::CommandSettings& s) {
    return std::make_tuple(s.sourceState, s.sourceIndex, s.sourceName);
  };
  if (source(mine) == source(base)) {
    for (midi_settings::CommandSettings* to : {&mine, &base}) {
      to->sourceState = saved.sourceState;
      to->sourceIndex = saved.sourceIndex;
      to->sourceName = saved.sourceName;
    }
  }
  const auto byId = [](const midi_settings::CommandSettings& s) {
    std::map<uint8_t, std::optional<LearnedCommand>> commands;
    for (const LearnedCommand& command : s.commands)
      commands[command.commandId] = command;
    return commands;
  };
  auto baseCommands = byId(base);
  const auto savedCommands = byId(saved);
  auto commands = byId(mine);
  for (const auto& [id, command] : savedCommands)
    commands.try_emplace(id);
  for (const auto& [id, command] : baseCommands)
    commands.try_emplace(id);
  mine.commands.clear();
  base.commands.clear();
  for (auto& [id, command] : commands) {
    const auto found = savedCommands.find(id);
    const auto inSaved = found == savedCommands.end() ? std::optional<LearnedCommand>() : found->second;
    auto& inBase = baseCommands[id];
    if (qarn::core::TakeUnchanged(command, inBase, inSaved))
      inBase = inSaved;
    if (command)
      mine.commands.push_back(*command);
    if (inBase)
      base.commands.push_back(*inBase);
  }
}

// Leaves each MIDI message on one command of `settings`. Of two commands with the same
// message, the newer assignment keeps it: the one this copy changed since it read the
// file (differing from `base`, the file form it read with what it took since), over one
// another copy saved; this copy's own duplicate rule never lets two of its own changes
// share a message. Without such a difference (a file that held both, written by an
// earlier version), the higher id keeps it, as the rebinding of a connect always did.
// A later record of an id replaces an earlier one. Returns each command left unassigned
// with the command that keeps its message.
std::map<uint8_t, uint8_t> LeaveOneCommandPerMessage(midi_settings::CommandSettings& settings,
                                                     const midi_settings::CommandSettings* base) {
  std::map<uint8_t, LearnedCommand> byId;
  for (const LearnedCommand& command : settings.commands)
    byId[command.commandId] = command;
  std::map<uint8_t, LearnedCommand> read;
  if (base != nullptr) {
    for (const LearnedCommand& command : base->commands)
      read[command.commandId] = command;
  }
  const auto changedHere = [&](const LearnedCommand& command) {
    const auto found = read.find(command.commandId);
    return base != nullptr && (found == read.end() || !(found->second == command));
  };
  std::map<std::pair<uint8_t, uint8_t>, uint8_t> holder;  // message -> command keeping it
  std::vector<uint8_t> left;
  for (const auto& [id, command] : byId) {
    const auto [at, first] = holder.try_emplace(command.Key(), id);
    if (first)
      continue;
    const LearnedCommand& other = byId.at(at->second);
    // Ascending ids: on a tie this one, the higher, keeps the message.
    const bool keeps = changedHere(command) || !changedHere(other);
    left.push_back(keeps ? other.commandId : id);
    if (keeps)
      at->second = id;
  }
  std::map<uint8_t, uint8_t> leftUnassigned;
  for (const uint8_t id : left) {
    leftUnassigned[id] = holder.at(byId.at(id).Key());
    byId.erase(id);
  }
  settings.commands.clear();
  for (const auto& [id, command] : byId)
    settings.commands.push_back(command);
  return leftUnassigned;
}

void TakeUnchangedFromSaved(midi_settings::SettingsToMerge<midi_settings::CommandSettings>& merge) {
  TakeUnchangedFrom(merge.mine, merge.base, merge.saved);
}

}  // namespace

std::string LeftUnassignedNotice(uint8_t commandId, uint8_t keeperId) {
  const auto name = [](uint8_t id) {
    const auto found = keysCommandNames.find(id);
    return found != keysCommandNames.end() ? found->second : "Command " + std::to_string(id);
  };
  return name(commandId) + " is no longer assigned: its MIDI message was also assigned to " + name(keeperId) +
         ", which keeps it.";
}

MidiCommands::MidiCommands(MidiMessageDispatcher& dispatcher, const std::string& settingsPath)
    : m_dispatcher(dispatcher), m_settingsPath(settingsPath), m_learnTarget(std::make_shared<LearnTarget>()) {
  m_learnTarget->owner = this;
  // What the last run could not save as it ended (its display gone).
  qarn::core::TellNoticesOfLastClose(m_settingsPath);
  LoadFromFile_();
  if (m_keepBeforeSave) {
    // A file that could not be read is replaced by the first save, kept beside itself
    // first; a folder, a pipe or a loop stays, so a copy that changed nothing has
    // nothing to save over it.
    if (const std::string thing = midi_settings::NotAFile(m_settingsPath); !thing.empty()) {
      m_fileSettings = SettingsBytes_();
      m_saveProblem.Note(qarn::core::NotAFileProblem("The MIDI command settings", m_settingsPath, thing));
    } else {
      m_fileSettings.reset();
    }
  }
  m_saver = std::make_unique<qarn::core::SettingsSaver>([this] { return Save_(std::nullopt); }, kPauseAfterFailure);
  m_abruptEnd = std::make_unique<qarn::core::AbruptEndSave>(qarn::core::AbruptEndSettings{
      "the learned MIDI commands", m_settingsPath, [this] { SaveLater(); }, [this] { return SavesPending(); },
      [this] { return PendingSaveProblem(); }});
}

void MidiCommands::LoadFromFile_() {
  // With no file yet, the first save writes it, as the mix does, over what another copy
  // may have made meanwhile. Looked at before the read: a file another copy makes after
  // this look is merged with as one made after this start, never taken for one that
  // cannot be read (and put aside, with that copy's commands).
  if (!qarn::core::PathExists(m_settingsPath)) {
    m_defaultsWithoutFile = SettingsBytes_();
    return;
  }
  midi_settings::CommandSettings settings;
  try {
    midi_settings::ReadSettingsFile(m_settingsPath,
                                    [&](std::istream& in) { settings = midi_settings::ReadCommandSettings(in); });
  } catch (const std::exception& error) {
    if (!qarn::core::PathExists(m_settingsPath)) {
      m_defaultsWithoutFile = SettingsBytes_();
      return;  // No settings yet.
    }
    kit::CoutBuffer out;
    if (dynamic_cast<const QarnMidiError*>(&error) != nullptr) {
      out << "WARNING: QarnMidiError on LoadFromFile: " << error.what() << kit::endl;
    } else {
      out << "WARNING: LoadFromFile error: " << error.what() << kit::endl;
    }
    // The learned commands start empty, so the file the user taught is kept before a
    // save replaces it.
    KeepFileBeforeSave_("could not be read, so no MIDI commands are learned");
    return;
  }
  if (settings.skippedRecords > 0) {
    KeepFileBeforeSave_("hold records that cannot be used; they are left out");
  }
  // What the file says, before applying it: applying can learn what an older file
  // lacked (the chosen source's name), which the close then writes.
  std::ostringstream read;
  midi_settings::WriteCommandSettings(read, settings);
  m_fileSettings = read.str();
  LeaveUnassigned_(LeaveOneCommandPerMessage(settings, nullptr));
  try {
    ApplySettings(settings);
  } catch (const std::exception& error) {
    kit::CoutBuffer out;
    out << "WARNING: LoadFromFile error: " << error.what() << kit::endl;
    KeepFileBeforeSave_("could not all be applied");
  }
}

void MidiCommands::KeepFileBeforeSave_(const std::string& what) {
  {
    std::scoped_lock lock(m_fileMutex);
    if (m_keepBeforeSave) {
      return;  // told once
    }
    m_keepBeforeSave = true;
  }
  const std::string name = kit::path::basename(m_settingsPath);
  // A folder (or a device) is not kept, nor replaced: the save fails, which is said here, once.
  const std::string inPlace = midi_settings::NotAFile(m_settingsPath);
  notify::guiDispatcher.SendStatusNotice(
      "The MIDI command settings in " + m_settingsPath + " " + what +
      (!inPlace.empty() ? "; they cannot be saved, as " + inPlace + " stands in place of " + name + "."
                        : "; the file is kept beside itself before it is saved over."));
}

void MidiCommands::ForgetCommandNotOffered(uint8_t commandId) {
  KeepFileBeforeSave_("name a command this player does not offer; it is forgotten");
  UnsetMidiCommand(commandId);
}

MidiCommands::~MidiCommands() {
  m_abruptEnd.reset();
  {
    // A learn request still queued in the dispatcher must not reach a dead object.
    std::scoped_lock lock(m_learnTarget->mutex);
    m_learnTarget->owner = nullptr;
  }
  // A save waiting for another copy's lock gives up: the close's own save below waits
  // far longer.
  m_saver->Stop();
  {
    std::scoped_lock lock(m_fileMutex);
    m_closing = true;
  }
  try {
    SaveChanges();
  } catch (const std::exception& error) {
    kit::CoutBuffer out;
    out << "WARNING: Unable to save settings to " << m_settingsPath << ": " << error.what() << kit::endl;
  } catch (...) {
    kit::CoutBuffer out;
    out << "WARNING: Unable to save settings to " << m_settingsPath << kit::endl;
  }
}

void MidiCommands::SaveChanges() {
  std::chrono::milliseconds wait = qarn::core::kSettingsLockWait;
  {
    std::scoped_lock lock(m_fileMutex);
    if (m_closing)
      wait = m_closeWait;
  }
  Save_(wait);
}

void MidiCommands::StopSaver() { m_saver->Stop(); }

void MidiCommands::CloseWithoutWaiting() {
  std::scoped_lock lock(m_fileMutex);
  m_closeWait = std::chrono::milliseconds(0);
}

void MidiCommands::SaveLater() {
  // Nothing changed here, and no save under way that may write an older state: nothing
  // is pending, so a close is not held up for it. The file a first run makes of its
  // defaults is the destructor's, made only when it can be made at once.
  const std::string bytes = SettingsBytes_();
  if (!m_saver->Pending() && (Unchanged_(bytes) || DefaultsOnly_(bytes)))
    return;
  m_saver->Request();
}

bool MidiCommands::Unchanged_(const std::string& bytes) const {
  std::scoped_lock lock(m_fileMutex);
  if (m_fileSettings && *m_fileSettings == bytes)
    return true;
  // Another copy made the file meanwhile; nothing changed here.
  return m_defaultsWithoutFile && *m_defaultsWithoutFile == bytes && qarn::core::PathExists(m_settingsPath);
}

bool MidiCommands::DefaultsOnly_(const std::string& bytes) const {
  std::scoped_lock lock(m_fileMutex);
  return m_defaultsWithoutFile && *m_defaultsWithoutFile == bytes;
}

bool MidiCommands::SavesPending() const { return m_saver->Pending(); }

bool MidiCommands::WaitForSaves(std::chrono::milliseconds wait) const { return m_saver->WaitUntilSaved(wait); }

std::string MidiCommands::PendingSaveProblem() const { return SavesPending() ? m_saveProblem.Told() : std::string(); }

qarn::core::SettingsSaver::Attempt MidiCommands::Save_(std::optional<std::chrono::milliseconds> wait) {
  using Attempt = qarn::core::SettingsSaver::Attempt;
  const std::string bytes = SettingsBytes_();
  if (Unchanged_(bytes))
    return Attempt::Saved;
  // Nothing changed in a first run: the defaults make the file only when the lock is free
  // at once; a copy that holds it is saving, and makes the file itself.
  const bool defaultsOnly = DefaultsOnly_(bytes);
  const bool asked = wait.has_value();
  if (defaultsOnly)
    wait = std::chrono::milliseconds(0);
  bool overAnotherCopys = false;
  {
    std::scoped_lock lock(m_fileMutex);
    // Making a missing file, or replacing one that could not be read, writes over nothing
    // another copy changed. Said once for a save tried again (a problem is told).
    const auto& read = m_fileSettings ? m_fileSettings : m_defaultsWithoutFile;
    overAnotherCopys = read && *read != bytes && m_saveProblem.Told().empty();
  }
  if (overAnotherCopys)
    qarn::core::TellBeforeSettingsWrite("MIDI command settings");
  const std::string waiting =
      "The MIDI command settings are not saved yet: another copy of the program holds their lock " +
      qarn::core::SettingsLockPath(m_settingsPath) + "; they are saved once it lets go.";
  try {
    if (wait) {
      SaveToFile(*wait);
    } else if (!qarn::core::SaveOnceTheLockIsFree(
                   *m_saver, [this](std::chrono::milliseconds step) { SaveToFile(step); },
                   [&] { m_saveProblem.Tell(waiting); })) {
      return Attempt::LockHeld;
    }
  } catch (const std::exception& error) {
    const auto* lockError = dynamic_cast<const qarn::core::FileLockError*>(&error);
    if (lockError != nullptr && lockError->Error() == EWOULDBLOCK) {
      if (defaultsOnly)
        return Attempt::Saved;
      // Asked to save now: the saver or the close makes it later.
      m_saveProblem.Tell(waiting);
      throw;
    }
    // A folder, a pipe or a loop in the file's place: said once as such (at the start
    // already, when it stood there then).
    if (const std::string thing = midi_settings::NotAFile(m_settingsPath); !thing.empty())
      m_saveProblem.Tell(qarn::core::NotAFileProblem("The MIDI command settings", m_settingsPath, thing));
    else
      m_saveProblem.Tell("The MIDI command settings cannot be saved: " + std::string(error.what()));
    if (asked)
      throw;
    kit::CoutBuffer() << "WARNING: Unable to save settings to " << m_settingsPath << ": " << error.what() << kit::endl;
    return Attempt::Failed;
  }
  m_saveProblem.Clear();
  return Attempt::Saved;
}

void MidiCommands::ApplySettings(const midi_settings::CommandSettings& settings) {
  std::scoped_lock lock(m_mutex);
  for (const auto& command : settings.commands) {
    m_learnedCommands[command.commandId] = command;
  }
  if (settings.sourceState == 1) {
    ConnectChosenSource_(settings.sourceIndex, settings.sourceName);
  }
}

void MidiCommands::ConnectChosenSource_(uint32_t index, const std::string& name) {
  std::scoped_lock lock(m_mutex);
  m_hasChosenSource = true;
  m_chosenSourceIndex = static_cast<uint8_t>(index & 0xFF);
  m_chosenSourceName = name;
  try {
    if (m_chosenSourceName.empty()) {
      // Written before names were kept: the index is all there is; connecting it
      // keeps its name from now on.
      ConnectSourceByIndex(m_chosenSourceIndex);
    } else if (const auto listed = ListedSourceNamed(m_dispatcher.GetBackend(), m_chosenSourceName)) {
      ConnectSourceByIndex(*listed);
    } else {
      throw MidiPortError("Invalid MIDI source.");
    }
  } catch (const MidiPortError& error) {
    // Unplugged, most likely: the commands stay learned and unbound, and the source
    // stays chosen (and saved) until the user chooses another. No other device goes on
    // sending commands in its place.
    if (m_dispatcher.GetIsConnected())
      m_dispatcher.Disconnect();
    kit::CoutBuffer out;
    out << "WARNING: the chosen MIDI source "
        << (m_chosenSourceName.empty() ? std::to_string(m_chosenSourceIndex) : m_chosenSourceName)
        << " cannot be connected: " << error.what() << kit::endl;
    notify::guiDispatcher.SendStatusNotice(
        "The chosen MIDI source is not connected; it stays chosen until another is chosen.");
  }
}

void MidiCommands::ReloadFromFile() {
  std::optional<std::string> read;
  {
    std::scoped_lock lock(m_fileMutex);
    read = m_fileSettings ? m_fileSettings : m_defaultsWithoutFile;
  }
  auto settings = midi_settings::MergeForReload<midi_settings::CommandSettings>(
      m_settingsPath, read, SettingsBytes_(), TakeUnchangedFromSaved,
      [](const midi_settings::CommandSettings& saved) {
        if (saved.skippedRecords > 0)
          throw std::runtime_error("it holds records that cannot be used");
      },
      "MIDI command", "MIDI commands");
  if (!settings)
    return;
  midi_settings::CommandSettings& mine = settings->mine;
  const auto leftUnassigned = LeaveOneCommandPerMessage(mine, &settings->base);
  for (const auto& [id, keeper] : leftUnassigned)
    UnsetMidiCommand(id);
  LeaveUnassigned_(leftUnassigned);
  // The commands first: connecting a source binds the learned ones.
  std::map<uint8_t, LearnedCommand> wanted;
  for (const LearnedCommand& command : mine.commands)
    wanted[command.commandId] = command;
  for (const auto& [id, command] : GetLearnedCommands()) {
    if (!wanted.contains(id))
      UnsetMidiCommand(id);
  }
  const auto learned = GetLearnedCommands();
  for (const auto& [id, command] : wanted) {
    const auto found = learned.find(id);
    if (found == learned.end() || !(found->second == command))
      SetMidiCommand(id, command.status, command.channel, command.data);
  }
  ChooseSourceOf_(mine);
  // From now on the close writes only what differs from this, over the file as it is then.
  std::scoped_lock lock(m_fileMutex);
  m_fileSettings = midi_settings::SettingsText(settings->base);
  m_defaultsWithoutFile.reset();
}

void MidiCommands::ChooseSourceOf_(const midi_settings::CommandSettings& settings) {
  std::scoped_lock lock(m_mutex);
  const bool sameSource =
      (settings.sourceState == 1) == m_hasChosenSource &&
      (!m_hasChosenSource || (settings.sourceName == m_chosenSourceName &&
                              (!settings.sourceName.empty() || settings.sourceIndex == m_chosenSourceIndex)));
  if (sameSource)
    return;
  if (settings.sourceState == 1) {
    ConnectChosenSource_(settings.sourceIndex, settings.sourceName);
  } else {
    if (m_dispatcher.GetIsConnected())
      m_dispatcher.Disconnect();
    m_hasChosenSource = false;
    m_chosenSourceIndex = 0;
    m_chosenSourceName.clear();
  }
}

void MidiCommands::TakeWhatAnotherCopySaved_(const std::string& own, const std::string& written) {
  const auto read = [](const std::string& bytes) {
    std::istringstream in(bytes);
    in.exceptions(std::ios::failbit | std::ios::badbit);
    return midi_settings::ReadCommandSettings(in);
  };
  const midi_settings::CommandSettings mine = read(own);
  const midi_settings::CommandSettings saved = read(written);
  std::map<uint8_t, LearnedCommand> before;
  std::map<uint8_t, LearnedCommand> after;
  for (const LearnedCommand& command : mine.commands)
    before[command.commandId] = command;
  for (const LearnedCommand& command : saved.commands)
    after[command.commandId] = command;
  // Only what differs between the two: a command learned here since `own` was taken (on
  // the MIDI input thread) stays as it is.
  for (const auto& [id, command] : before) {
    if (!after.contains(id))
      UnsetMidiCommand(id);
  }
  for (const auto& [id, command] : after) {
    const auto found = before.find(id);
    if (found == before.end() || !(found->second == command))
      SetMidiCommand(id, command.status, command.channel, command.data);
  }
  if (mine.sourceState != saved.sourceState || mine.sourceName != saved.sourceName ||
      mine.sourceIndex != saved.sourceIndex)
    ChooseSourceOf_(saved);
}

std::string MidiCommands::SettingsBytes_() {
  midi_settings::CommandSettings settings;
  {
    std::scoped_lock lock(m_mutex);
    settings.sourceState = m_hasChosenSource ? 1 : 0;
    settings.sourceIndex = m_hasChosenSource ? m_chosenSourceIndex : 0;
    settings.sourceName = m_hasChosenSource ? m_chosenSourceName : std::string();
    for (const auto& [id, command] : m_learnedCommands) {
      settings.commands.push_back(command);
    }
  }
  std::ostringstream out;
  midi_settings::WriteCommandSettings(out, settings);
  return out.str();
}

void MidiCommands::SaveToFile(std::chrono::milliseconds wait) {
  const std::string own = SettingsBytes_();
  std::string written;
  std::map<uint8_t, uint8_t> leftUnassigned;
  bool closing = false;
  // The file read, merged and replaced while no other copy does the same, so neither
  // writes over a change of the other's it has not read. No lock to be had at all holds
  // nothing up.
  const std::string withoutLock = qarn::core::WithSettingsFileLockIfAny(m_settingsPath, wait, [&] {
    std::scoped_lock lock(m_fileMutex);
    written = SaveUnderLock_(own, leftUnassigned);
    m_defaultsWithoutFile.reset();
    closing = m_closing;
    // What the next save compares with: while the program runs, what was written, which
    // this copy plays by from here on (below); at the close, this copy's own list as
    // saved, so that the commands another copy saved, taken into the file but not into
    // this list, are not changed here.
    m_fileSettings = closing ? own : written;
  });
  if (!withoutLock.empty())
    midi_settings::SaySavedWithoutLock("MIDI command", withoutLock);
  if (closing || written == own) {
    // Closing: only the log can say what another copy assigned that is dropped.
    for (const auto& [id, keeper] : leftUnassigned)
      kit::CoutBuffer() << "WARNING: " << LeftUnassignedNotice(id, keeper) << kit::endl;
    return;
  }
  // While the program runs, this copy plays by what it wrote, another copy's commands with
  // its own, so that what the window shows is what the file holds. Bound and reported
  // holding no lock of the file's.
  try {
    TakeWhatAnotherCopySaved_(own, written);
  } catch (const std::exception& error) {
    // Saved all the same: the next reload takes it, and the next save merges with it.
    kit::CoutBuffer() << "WARNING: the MIDI commands another copy saved cannot all be taken in: " << error.what()
                      << kit::endl;
  }
  LeaveUnassigned_(leftUnassigned);
}

std::string MidiCommands::SaveUnderLock_(const std::string& own, std::map<uint8_t, uint8_t>& leftUnassigned) {
  // m_fileMutex is held.
  std::string bytes = own;
  if (m_keepBeforeSave) {
    // When the file cannot be kept, this throws and the file is not written over.
    midi_settings::KeepUnreadableSettingsFile(m_settingsPath, "MIDI command");
    m_keepBeforeSave = false;
  } else if (const auto& read = m_fileSettings ? m_fileSettings : m_defaultsWithoutFile) {
    // Never a whole file from what was read at the start: another copy may have saved since.
    bytes = midi_settings::OverFileAsItIsNow<midi_settings::CommandSettings>(
        m_settingsPath, *read, bytes,
        [&leftUnassigned](midi_settings::SettingsToMerge<midi_settings::CommandSettings>& merge) {
          TakeUnchangedFromSaved(merge);
          leftUnassigned = LeaveOneCommandPerMessage(merge.mine, &merge.base);
        },
        "MIDI command");
  }
  midi_settings::WriteSettingsFile(m_settingsPath, [&](std::ostream& out) { out << bytes; });
  return bytes;
}

void MidiCommands::ConnectSourceByIndex(uint8_t index) {
  std::scoped_lock lock(m_mutex);
  if (!IsListedSource(m_dispatcher.GetBackend(), index)) {
    throw MidiPortError("Invalid MIDI source.");
  }
  const std::string name = SourceName(m_dispatcher.GetBackend(), index);
  // The source connected already stays so: opened a second time, it would be found
  // busy, held by this very connection.
  const bool connected = m_dispatcher.GetIsConnected() && m_dispatcher.GetPortIndex() == index && m_hasChosenSource &&
                         m_chosenSourceName == name;
  if (!connected) {
    m_dispatcher.ConnectWithSourceIndex(index);
    m_dispatcher.Start();
  }
  m_hasChosenSource = true;
  m_chosenSourceIndex = index;
  m_chosenSourceName = name;
  notify::guiDispatcher.SendSourceConnected(index);
  ReconnectLearnedCommands();
  notify::callbackDispatcher.Notify(notify::names::midiSourceConnected);
}

bool MidiCommands::ChooseSourceByName(const std::string& name) {
  std::scoped_lock lock(m_mutex);
  if (const auto index = ListedSourceNamed(m_dispatcher.GetBackend(), name)) {
    ConnectSourceByIndex(*index);
    return true;
  }
  // Another device must not go on sending commands in the chosen one's place.
  if (m_dispatcher.GetIsConnected())
    m_dispatcher.Disconnect();
  m_hasChosenSource = true;
  m_chosenSourceName = name;
  return false;
}

std::string MidiCommands::GetChosenSourceName() {
  std::scoped_lock lock(m_mutex);
  return m_hasChosenSource ? m_chosenSourceName : std::string();
}

uint8_t MidiCommands::GetConnectedSourceIndex() {
  std::scoped_lock lock(m_mutex);
  return m_dispatcher.GetPortIndex();
}

bool MidiCommands::GetHasConductBeat() {
  std::scoped_lock lock(m_mutex);
  return m_hasConductBeat;
}

bool MidiCommands::HasMidiSource() { return m_dispatcher.GetIsConnected(); }

bool MidiCommands::IsMidiCommandLearning(uint8_t commandId) {
  std::scoped_lock lock(m_mutex);
  return std::any_of(m_learnQueue.begin(), m_learnQueue.end(),
                     [commandId](const LearnRequest& request) { return request.commandId == commandId; });
}

std::map<uint8_t, LearnedCommand> MidiCommands::GetLearnedCommands() {
  std::scoped_lock lock(m_mutex);
  return m_learnedCommands;
}

std::map<uint8_t, uint8_t> MidiCommands::GetCommandsLeftUnassigned() {
  std::scoped_lock lock(m_mutex);
  return m_leftUnassigned;
}

void MidiCommands::LeaveUnassigned_(const std::map<uint8_t, uint8_t>& leftUnassigned) {
  {
    std::scoped_lock lock(m_mutex);
    for (const auto& [id, keeper] : leftUnassigned)
      m_leftUnassigned[id] = keeper;
  }
  for (const auto& [id, keeper] : leftUnassigned) {
    const std::string notice = LeftUnassignedNotice(id, keeper);
    kit::CoutBuffer() << "WARNING: " << notice << kit::endl;
    notify::guiDispatcher.SendStatusNotice(notice);
  }
}

void MidiCommands::LearnMidiCommandNoAssign(uint8_t commandId) {
  // Held while the dispatcher takes the request, so that a cancel finds it whole.
  std::scoped_lock lock(m_mutex);
  const uint64_t number = m_nextLearnNumber++;
  const auto ticket = m_dispatcher.LearnMidiBindingNoAssign(
      [target = m_learnTarget, number, commandId](const MidiMessageDispatcher::BindingKey& key) {
        std::scoped_lock targetLock(target->mutex);
        if (target->owner != nullptr) {
          target->owner->OnLearned_(number, commandId, key);
        }
      });
  m_learnQueue.push_back({commandId, number, ticket});
}

bool MidiCommands::CancelMidiCommandLearning(uint8_t commandId) {
  std::scoped_lock lock(m_mutex);
  bool pending = false;
  for (auto it = m_learnQueue.begin(); it != m_learnQueue.end();) {
    if (it->commandId != commandId) {
      ++it;
      continue;
    }
    m_dispatcher.CancelLearning(it->ticket);
    it = m_learnQueue.erase(it);
    pending = true;
  }
  return pending;
}

void MidiCommands::OnLearnedMidiCommandNoAssign(uint8_t commandId, const std::pair<uint8_t, uint8_t>& key) {
  {
    std::scoped_lock lock(m_mutex);
    if (!m_learnQueue.empty()) {
      const uint8_t expected = m_learnQueue.front().commandId;
      m_learnQueue.pop_front();
      if (expected != commandId) {
        std::cerr << "Error: Learned Midi Command Id Does Not match expected command id.\n";
      }
    }
  }
  SetMidiCommand(commandId, key.first & 0xF0, key.first & 0x0F, key.second);
}

void MidiCommands::OnLearned_(uint64_t number, uint8_t commandId, const std::pair<uint8_t, uint8_t>& key) {
  const std::function<void()>* bound = nullptr;
  {
    std::scoped_lock lock(m_mutex);
    const auto request = std::find_if(m_learnQueue.begin(), m_learnQueue.end(),
                                      [number](const LearnRequest& r) { return r.number == number; });
    if (request != m_learnQueue.end()) {
      m_learnQueue.erase(request);
    } else {
      // Withdrawn while the dispatcher handed the message over: it is not learned, and
      // goes to the command it is bound to, as without the request.
      const auto found = std::find_if(m_learnedCommands.begin(), m_learnedCommands.end(),
                                      [&key](const auto& entry) { return entry.second.Key() == key; });
      if (found == m_learnedCommands.end()) {
        return;
      }
      bound = &commandIds.at(found->first);
    }
  }
  if (bound != nullptr) {
    (*bound)();
    return;
  }
  SetMidiCommand(commandId, key.first & 0xF0, key.first & 0x0F, key.second);
}

std::vector<uint8_t> MidiCommands::RemoveDuplicateLearnedCommand(uint8_t commandId, uint8_t status, uint8_t channel,
                                                                 uint8_t data) {
  std::scoped_lock lock(m_mutex);
  std::vector<uint8_t> cancelled;
  for (auto it = m_learnedCommands.begin(); it != m_learnedCommands.end();) {
    const LearnedCommand& old = it->second;
    const bool sameMessage = old.status == status && old.channel == channel && old.data == data;
    const bool otherIdSameMessage = sameMessage && old.commandId != commandId;
    const bool sameIdOtherMessage = !sameMessage && old.commandId == commandId;
    if (otherIdSameMessage || sameIdOtherMessage) {
      m_dispatcher.RemoveMidiBinding(old.Key());
      if (old.commandId != commandId) {
        cancelled.push_back(old.commandId);
        it = m_learnedCommands.erase(it);
        continue;
      }
    }
    ++it;
  }
  return cancelled;
}

void MidiCommands::SetMidiCommand(uint8_t commandId, uint8_t status, uint8_t channel, uint8_t data) {
  // Checked first, so a bad id cannot take a message away from another command.
  const auto& notifyCommand = commandIds.at(commandId);
  const LearnedCommand command{commandId, status, channel, data};
  std::vector<uint8_t> cancelled;
  {
    std::scoped_lock lock(m_mutex);
    cancelled = RemoveDuplicateLearnedCommand(commandId, status, channel, data);
    m_dispatcher.SetMidiBinding(command.Key(), notifyCommand);
    if (commandId == 0) {
      m_hasConductBeat = true;
    }
    m_learnedCommands[commandId] = command;
    m_leftUnassigned.erase(commandId);
  }
  for (const uint8_t id : cancelled) {
    SendCommandCanceled(id);
  }
  SendLearnedCommand(commandId, command.Key());
}

void MidiCommands::UnsetMidiCommand(uint8_t commandId) {
  {
    std::scoped_lock lock(m_mutex);
    const auto found = m_learnedCommands.find(commandId);
    if (found != m_learnedCommands.end()) {
      m_dispatcher.RemoveMidiBinding(found->second.Key());
      m_learnedCommands.erase(found);
    }
    if (commandId == 0) {
      m_hasConductBeat = false;
    }
  }
  SendCommandCanceled(commandId);
}

void MidiCommands::ReconnectLearnedCommands() {
  std::map<uint8_t, LearnedCommand> commands;
  {
    std::scoped_lock lock(m_mutex);
    commands = m_learnedCommands;
  }
  for (const auto& [id, command] : commands) {
    SetMidiCommand(id, command.status, command.channel, command.data);
  }
}

void MidiCommands::SendLearnedCommand(uint8_t commandId, const std::pair<uint8_t, uint8_t>& key) {
  notify::guiDispatcher.SendLearnedMIDICommand((int{commandId} << 16) | (int{key.first} << 8) | int{key.second});
  notify::callbackDispatcher.Notify(notify::names::midiCommandLearned);
}

void MidiCommands::SendCommandCanceled(uint8_t commandId) {
  notify::guiDispatcher.SendMidiCommandCanceled(int{commandId});
}

}  // namespace midi_commands
