/*
 * Carries the requests of a front end to the player, the active change log, the show data, the
 * MIDI input and the time code output. Construction finds the show's files and activates a change
 * log; Initialize must follow, since it reads the show data and builds the editor and the page
 * map. Transport calls go to the player, and learned MIDI commands come back through the callback
 * dispatcher into the same transport methods. The change log is shared between threads, so the
 * code reaches it through shared or exclusive access objects. Shutdown closes the input first,
 * then the publisher, then the player.
 */
#include "player_core/interface.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <iostream>
#include <list>
#include <typeinfo>

#include "core/active_change_log.h"
#include "core/content_codec.h"
#include "core/directories.h"
#include "core/events.h"
#include "core/log_file_name.h"
#include "core/notify/callback_dispatcher.h"
#include "core/notify/gui_dispatcher.h"
#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/logging.h"
#include "kit/path.h"
#include "kit/thread_names.h"
#include "midi/allowed_statuses.h"
#include "midi/frame_rate.h"
#include "midi/midi_command_tables.h"
#include "midi/midi_devices.h"
#include "midi/qarn_midi_error.h"
#include "player_core/gui_update.h"
#include "player_core/navigation.h"
#include "player_core/player.h"
#include "player_core/show_control.h"
#include "security/key_file.h"

namespace {

// Needs the meters in tick order, because the search stops at the first one past the tick. With
// meters at 0 and 1920, tick 1919 gives the first and tick 1920 the second. The pointer leads into
// the timeline and is good only as long as that lives; it is null when there are no meters.
const TL::Meter* MeterInForce(const TL::Timeline& timeline, uint32_t tick) {
  const auto& meters = timeline.GetMeters();
  if (meters.empty())
    return nullptr;
  const TL::Meter* found = &meters.front();  // before the first meter: the first one
  for (const TL::Meter& meter : meters) {
    if (meter.tick > tick)
      break;
    found = &meter;
  }
  return found;
}

// Accepts a name only if it equals an entry of the show folder's own listing, so a path such as
// "../a" cannot lead out of the folder. The checks for a slash and for a zero character come
// first, because either would make the joined path mean something other than one plain file name.
void ThrowIfNotLogFileName(const std::string& name, const std::string& showDirectory) {
  const bool bare = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                    name.find('\0') == std::string::npos;
  bool listed = false;
  if (bare && kit::path::extension(name) == CL::kLogFileExtension) {
    for (const std::string& entry : kit::listdir(showDirectory)) {
      if (entry == name) {
        listed = true;
        break;
      }
    }
  }
  if (!listed)
    throw InterfaceError("Not a change-log file name of this show.");
}

// Conducting (beats from a conductor, and the switch back to continuous play) is not
// offered: the clock cannot follow beats, so with the beat command learned Play
// would arm and wait for a beat that never starts it.
bool IsConductingCommand(unsigned char commandId) { return commandId == 0 || commandId == 1; }

void ThrowIfConductingCommand(unsigned char commandId) {
  if (IsConductingCommand(commandId))
    throw std::out_of_range(kit::format("MIDI command %d is not offered by this player.", int{commandId}));
}

}  // namespace

// Only finds the files and activates a change log. The show data, the editor and the page map do
// not exist until Initialize has run.
Interface::Interface(const std::string& showDirectory, const std::string& settingsDirectory, bool constructionFlag)
    : m_constructionFlag(constructionFlag),
      m_midiCommands(m_dispatcher, kit::path::Join(settingsDirectory, "midiCommandSettings")),
      m_timeCode(kit::path::Join(settingsDirectory, "midiTimeCodeSettings")) {
  kit::threadNames.SetNameOfCurrentThread("Parent");
  // A show loaded after an earlier one prepared for the exit reports to the user
  // interface again: the dispatcher is the process's, not the earlier show's.
  notify::guiDispatcher.Reopen();
  directories.SetShowDirectory(showDirectory);
  directories.SetSettingsDirectory(settingsDirectory);
  kit::SetThreadExceptionLogPath(kit::path::Join(settingsDirectory, "qarn.threaderr"));
  m_keyPath = qarn_sec::KeyPathForShow(showDirectory);

  // A save killed while it copied a log into its name (where the file system can only
  // make a name and fill it) left the name short beside the whole log: it is put back
  // before the versions are read, so the newest one plays and the next save numbers
  // past it. Temporary files of saves that were killed go.
  const qarn::core::KilledWritesSettled settled = qarn::core::SettleKilledWritesIn(showDirectory, true);
  for (const std::string& line : settled.putBack) {
    kit::CoutBuffer() << "WARNING: " << line << kit::endl;
    notify::guiDispatcher.SendStatusNotice(line);
  }
  for (const std::string& line : settled.log)
    kit::CoutBuffer() << line << kit::endl;
  // Fills the version map from the file names alone; no log is opened yet. Two names with the same
  // major and minor number share one key, so the one listed later stays. The same holds for a
  // second .showdata or .score file.
  for (const std::string& entry : kit::listdir(showDirectory)) {
    const std::string extension = kit::path::extension(entry);
    if (const auto version = CL::VersionOfLogFileName(entry)) {
      // Only names that carry a version: the save numbers past the same ones, so a
      // saved log is always the newest the next start loads.
      m_logVersions[cmn::QARNVersion(version->GetMajor(), version->GetMinor())] = entry;
    } else if (extension == ".showdata") {
      m_showDataFilename = entry;
    } else if (extension == ".score") {
      m_scoreFilename = entry;
    }
  }
  // The show data and at least one change log are required. A missing score is no error here: its
  // name just stays empty.
  if (m_showDataFilename.empty())
    throw NoShowData("Cannot locate showdata file");
  if (m_logVersions.empty())
    throw NoChangeLog("Cannot locate change log file.");

  LoadNewestReadableChangeLog_(showDirectory);
  ForgetCommandsNotOffered_();
}

// Runs after the constructor has set up the commands and again after a reload, because either can
// bring ids 0 and 1 back from the settings file.
void Interface::ForgetCommandsNotOffered_() {
  // A conducting command saved by an earlier version is forgotten, not obeyed.
  for (const auto& [id, command] : m_midiCommands.GetLearnedCommands()) {
    if (IsConductingCommand(id)) {
      kit::CoutBuffer() << "WARNING: learned MIDI command " << int{id} << " is not offered by this player; forgotten"
                        << kit::endl;
      m_midiCommands.ForgetCommandNotOffered(id);
    }
  }
}

void Interface::ReloadMidiSettings() {
  m_midiCommands.ReloadFromFile();
  ForgetCommandsNotOffered_();
  m_timeCode.ReloadFromFile();
}

// The registered callbacks capture this object, so they must leave the process-wide dispatcher
// before it is gone.
Interface::~Interface() { notify::callbackDispatcher.RemoveCallbacksForTarget(this); }

void Interface::LoadNewestReadableChangeLog_(const std::string& showDirectory) {
  // A damaged newest file must not stop the show: the newest log that reads plays. The
  // damaged file stays as it is, and in the version map, so that it is still listed and
  // a later save numbers past it.
  std::vector<std::pair<std::string, std::string>> skipped;  // file name, reason
  std::exception_ptr newestFailure;
  for (auto it = m_logVersions.rbegin(); it != m_logVersions.rend(); ++it) {
    try {
      CreateChangeLog(kit::path::Join(showDirectory, it->second), m_keyPath);
      m_changeLogFilename = it->second;
      // This handler for the version error must stand before the one for std::exception below:
      // otherwise a log from a newer program could be skipped like a damaged one, and an older log
      // would play without the user learning why.
      break;
    } catch (const CL::ChangeLogVersionError&) {
      // Written by a newer program: not damage; the user is told to upgrade.
      throw;
    } catch (const std::exception& e) {
      // Only the first failure is kept. The walk starts at the newest file, so if no log loads,
      // the error reported is the newest one's.
      if (!newestFailure)
        newestFailure = std::current_exception();
      skipped.emplace_back(it->second, e.what());
    }
  }
  // An empty name here means that no log loaded. As the map had at least one entry, a failure was
  // then recorded, so there is an exception to throw again.
  if (m_changeLogFilename.empty())
    std::rethrow_exception(newestFailure);
  // The notices wait until the loop is over because they name the log that was loaded instead,
  // which is not known while files are still being skipped.
  for (const auto& [name, reason] : skipped) {
    const std::string notice = "The change log " + name + " cannot be read, so the older " + m_changeLogFilename +
                               " is loaded; the file is left as it is. " + reason;
    kit::CoutBuffer() << "WARNING: " << notice << kit::endl;
    notify::guiDispatcher.SendStatusNotice(notice);
  }
}

// The callbacks are registered under this object as the key, so DisableMidiCommands and the
// destructor can take them all out with one call. They run the same methods as the front end, so a
// learned Pause also cancels a pending caesura first.
void Interface::EnableMidiCommands() {
  auto& bus = notify::callbackDispatcher;
  bus.AddCallback(this, notify::names::midiCommandPlay, [this] { Play(); });
  bus.AddCallback(this, notify::names::midiCommandPause, [this] { Pause(false); });
  bus.AddCallback(this, notify::names::midiCommandStop, [this] { Stop(); });
  bus.AddCallback(this, notify::names::midiCommandNextSong, [this] { NextSong(); });
  bus.AddCallback(this, notify::names::midiCommandPreviousSong, [this] { PrevSong(); });
  bus.AddCallback(this, notify::names::midiCommandNextMarker, [this] { SeekRight(); });
  bus.AddCallback(this, notify::names::midiCommandPreviousMarker, [this] { SeekLeft(); });
  bus.AddCallback(this, notify::names::midiCommandContinue, [this] { Continue(); });
}

void Interface::DisableMidiCommands() {
  // The callbacks go before the source is disconnected, so a command that arrives in between finds
  // no handler of this object.
  notify::callbackDispatcher.RemoveCallbacksForTarget(this);
  // Closing runs this twice (the destructor, then Shutdown): a second Disconnect would
  // forget the source's index, and the command settings written at the end would name
  // source 0 instead of the one the musician chose.
  if (m_dispatcher.GetIsConnected())
    m_dispatcher.Disconnect();
}

void Interface::SetVersionTarget(long target) { CL::SetCaesuraVersionTarget(static_cast<unsigned>(target)); }

// The order matters. The steps after LoadShowData dereference the show data. Missing songs are
// added and inverted events put right before the editor is built, so the editor starts from the
// corrected log.
void Interface::Initialize() {
  LoadShowData();
  AddMissingSongLogs_();
  m_invertedCount = static_cast<uint32_t>(CL::FixInvertedPairedEvents(*m_showData, m_invertedDescription));
  LoadChangeLogEditor();
  LoadPageNumbers();
}

void Interface::AddMissingSongLogs_() {
  // A log saved before songs were added to the show (a rebuilt show installed over it)
  // still plays: the new songs play without edits, and the user is told which.
  const std::vector<std::string> added = CL::AddMissingSongLogs(*m_showData);
  if (added.empty())
    return;
  std::string numbers;
  // The separator goes in only when a number is already there: "3" and "5a" give "3, 5a", and the
  // notice then says "songs 3, 5a, so they play without edits".
  for (const std::string& number : added)
    numbers += (numbers.empty() ? "" : ", ") + number;
  const std::string notice = "The change log " + m_changeLogFilename + " does not have " +
                             (added.size() == 1 ? "song " : "songs ") + numbers + ", so " +
                             (added.size() == 1 ? "it plays" : "they play") + " without edits.";
  kit::CoutBuffer() << "WARNING: " << notice << kit::endl;
  notify::guiDispatcher.SendStatusNotice(notice);
}

void Interface::LoadShowData() {
  m_showData = std::make_unique<qarn_midi::ShowData>(
      kit::path::Join(directories.GetShowDirectory(), m_showDataFilename), m_keyPath);
}

void Interface::LoadChangeLogEditor() { m_editor = std::make_unique<CL::Editor>(*m_showData); }

// Maps a page number to its song and tick for LookupPage. Page numbers are looked up across the
// whole show, so a page that occurs twice keeps the place met last.
void Interface::LoadPageNumbers() {
  for (const auto& [number, song] : m_showData->GetSongs()) {
    for (const TL::PageNum& page : song->GetTimeline().GetPageNums())
      m_pageMap[page.page] = {song->GetSongNumber(), page.tick};
  }
}

// Turns a call made before Initialize into a clear std::logic_error instead of a null dereference.
// The timeline queries below get their show data through it.
qarn_midi::ShowData& Interface::GetShowData() {
  if (!m_showData)
    throw std::logic_error("The show data is not loaded.");
  return *m_showData;
}

// --- virtual operations -------------------------------------------------------------

qarn_sec::CipherStream* Interface::GetScoreTar() {
  throw kit::NotImplementedError("The base class Interface does not load the score file.");
}

void Interface::SetOutputDeviceUid(const char* uid) { GetPlayer().SetOutputDeviceUid(uid); }
std::string Interface::GetOutputDeviceUid() { return GetPlayer().GetOutputDeviceUid(); }
bool Interface::SetVolume(double gain) { return SetVolume(gain, qarn_audio::VolumeType(1)); }
bool Interface::SetVolume(double gain, qarn_audio::VolumeType type) { return GetPlayer().SetVolume(gain, type); }
double Interface::GetVolume() { return GetVolume(qarn_audio::VolumeType(1)); }
double Interface::GetVolume(qarn_audio::VolumeType type) { return GetPlayer().GetVolume(type); }

void Interface::SetOscControlDefaultPort(unsigned short) {
  throw MethodNotImplemented("Method SetOscControlDefaultPort Not Implemented.");
}

void Interface::DoOscProcessing(bool) { throw MethodNotImplemented("Method DoOscProcessing Not Implemented."); }

std::map<unsigned char, std::string> Interface::GetCommandNames() {
  return {midi_commands::commandNames.begin(), midi_commands::commandNames.end()};
}

// The range is checked before the index is narrowed to eight bits: without that, 256 would become
// 0 and connect the first source. Callers see two kinds of error: std::out_of_range above 255 and
// MidiPortError below 0.
void Interface::SetMidiSource(int index) {
  if (index > 255)
    throw std::out_of_range(kit::format("%d is higher than max allowable source index (255)", index));
  if (index < 0)
    throw MidiPortError("Invalid MIDI source.");
  m_midiCommands.ConnectSourceByIndex(static_cast<uint8_t>(index));
}

// With no source connected the answer is false, whatever is learned, since no beat could arrive.
bool Interface::GetHasConductBeat() {
  if (!m_dispatcher.GetIsConnected())
    return false;
  return m_midiCommands.GetHasConductBeat();
}

// --- show folder ------------------------------------------------------------------------

std::string Interface::GetShowDirectory() const { return directories.GetShowDirectory(); }

std::string Interface::GetChangelogFilename() const {
  return kit::path::Join(directories.GetShowDirectory(), m_changeLogFilename);
}

// This file lies in the show folder, unlike the learned commands and the time code settings, which
// the constructor places in the settings folder.
std::string Interface::GetSettingsFilename() const {
  return kit::path::Join(directories.GetShowDirectory(), "settings.json");
}

// --- lifecycle --------------------------------------------------------------------------

void Interface::PrepareForExit() {
  // Quiets the parts but joins nothing here; ending them is left to Shutdown. The user-interface
  // dispatcher goes first, ahead of the parts that report through it. The publisher is tested for
  // because GetGuiUpdate throws when none is installed.
  notify::GuiDispatcherPrepareForExit();
  if (gui::HasGuiUpdate())
    gui::GetGuiUpdate().PrepareForExit();
  GetPlayer().PrepareForExit();
  m_dispatcher.Disconnect();
  m_timeCode.PrepareForExit();
  kit::Sleep(100);
}

void Interface::Shutdown() {
  // The exchange reads and sets the flag in one step, so only the first call goes on. A second
  // call returns at once, possibly while the first is still at work.
  if (m_shutDown.exchange(true))
    return;
  // Input first: a learned command arriving now must not reach a player going down; nor
  // one another copy saved, taken in by the commands' saver.
  DisableMidiCommands();
  m_midiCommands.StopSaver();
  // The publisher asks the player for positions on its own thread, so Quit has to join that thread
  // before the player is shut down. Stopping the music first means that no song is running while
  // the threads end.
  GetPlayer().Stop();
  if (gui::HasGuiUpdate())
    gui::GetGuiUpdate().Quit();
  GetPlayer().Shutdown();
  m_timeCode.Shutdown();
}

// --- transport --------------------------------------------------------------------------

void Interface::Play() { GetPlayer().Play(); }

// While a caesura is pending, the request cancels the caesura and returns without pausing, so a
// second call is needed to pause. In the Faded state that branch is passed over and the pause goes
// ahead.
void Interface::Pause(bool keepFade) {
  Player& player = GetPlayer();
  if (player.HasPendingCaesura() && player.GetPlayerState() != PlayerState::Faded) {
    player.UserCancelCaesura();
    return;
  }
  // The pause seeks to the heard playhead: the music stands where it was.
  ShowControl::FlowStateHold hold(player.GetShowControl());
  player.Pause(keepFade);
  // Pauses only the generator that wakes the publisher regularly. The publishing thread itself
  // stays ready, so a later seek can still be shown. The flow state hold above lasts until the
  // method returns and covers this step too.
  gui::GetGuiUpdate().Pause();
}

void Interface::Stop() { GetPlayer().UserRequestedStop(); }
void Interface::Continue() { GetPlayer().Continue(); }
void Interface::FlowControlExit() { GetPlayer().FlowControlExit(); }
void Interface::Fade(std::function<void()> done, float seconds) { GetPlayer().Fade(done, seconds); }
void Interface::FadeTo(std::function<void()> done, float seconds, float gain) {
  GetPlayer().FadeTo(done, seconds, gain);
}
void Interface::CancelFade() { GetPlayer().CancelFade(true); }

// --- state and position -----------------------------------------------------------------

unsigned char Interface::GetState() { return static_cast<unsigned char>(GetPlayer().GetPlayerState()); }
bool Interface::GetIsStopped() { return GetPlayer().GetPlayerState() == PlayerState::Stopped; }
bool Interface::GetIsPlaying() { return GetPlayer().GetPlayerState() == PlayerState::Playing; }
bool Interface::GetIsPaused() { return GetPlayer().GetPlayerState() == PlayerState::Paused; }
bool Interface::GetIsFaded() { return GetPlayer().GetPlayerState() == PlayerState::Faded; }
bool Interface::IsStopped() { return GetPlayer().IsStopped(); }
double Interface::GetElapsedTime() { return GetPlayer().GetElapsedSeconds(); }
// Asks the publisher and not the player, so the answer agrees with the playhead the user sees. It
// throws std::logic_error while no publisher is installed.
unsigned Interface::GetTickIndex() { return gui::GetGuiUpdate().GetTickIndex(); }
unsigned Interface::GetMinStartTickIndex() { return GetPlayer().GetMinStartTickIndex(); }
std::string Interface::GetCurrentSongNumber() { return GetPlayer().GetActiveSongNumberRef().Get(); }
// Despite its name this does not wake the publishing thread: UpdateAll sends every item on the
// calling thread, whether it changed or not.
void Interface::UpdateOnce() { gui::GetGuiUpdate().UpdateAll(); }

// --- songs ------------------------------------------------------------------------------

void Interface::LoadSong(std::string songNumber) {
  Player& player = GetPlayer();
  // When the output is running, the regular wake-ups are paused and the user interface is told of
  // the stop before the player takes the new song. With the output idle there is no stop to
  // announce.
  if (player.GetOutputShouldRun()) {
    gui::GetGuiUpdate().Pause();
    notify::guiDispatcher.SendPlaybackStopped();
  }
  player.LoadSong(songNumber);
}

// Whether music was playing is read before LoadSong, since loading can change the player's state.
// The seek comes before Play, so the new song starts at the given tick. If nothing was playing,
// the song is only loaded and placed.
void Interface::LoadSongAtTime(std::string songNumber, unsigned tick) {
  const bool wasPlaying = GetPlayer().IsPlaying();
  LoadSong(std::move(songNumber));
  GetPlayer().Seek(tick);
  if (wasPlaying)
    Play();
}

void Interface::NextSong() { (void)GetPlayer().NextSong(); }
void Interface::PrevSong() { GetPlayer().PreviousSong(); }
bool Interface::SongExists(const std::string& songNumber) { return GetShowData().SongExists(songNumber); }
std::string Interface::GetActualSongNumber(const std::string& songNumber) {
  return GetShowData().GetActualSongNumber(songNumber);
}

unsigned char Interface::GetAttacca(std::string songNumber) {
  ActiveChangeLogShared access;
  return access.Get().GetSongLog(songNumber).GetState();
}

// Writes the state in two places: into the active log, so that a save keeps it, and into the
// player, so that the running show follows it. The inner block gives up the exclusive access
// first, so the player is not called with the log locked.
void Interface::SetAttacca(std::string songNumber, unsigned char state) {
  {
    ActiveChangeLogExclusive access;
    access.Get().GetSongLog(songNumber).SetState(state);
  }
  GetPlayer().SetAttaccaState(songNumber, state);
}

// --- position ---------------------------------------------------------------------------

void Interface::Seek(unsigned tick) { GetPlayer().Seek(tick); }
void Interface::SeekLeft() { GetPlayer().SeekLeft(); }
void Interface::SeekRight() { GetPlayer().SeekRight(); }
void Interface::SeekToPreviousMeasure() { GetPlayer().SeekToPreviousMeasure(); }
void Interface::SeekToNextMeasure() { GetPlayer().SeekToNextMeasure(); }

bool Interface::SeekToBar(std::string bar) {
  const std::string song = GetCurrentSongNumber();
  unsigned tick = 0;
  // Only the look-up is inside the try block. An std::out_of_range thrown by the seek itself
  // therefore reaches the caller and is not taken for an unknown bar.
  try {
    tick = m_editor->GetBarTickIndex(song, bar);
  } catch (const std::out_of_range&) {
    return false;
  }
  Seek(tick);
  return true;
}

std::pair<std::string, unsigned> Interface::LookupPage(unsigned page) {
  const auto found = m_pageMap.find(page);
  if (found == m_pageMap.end())
    throw std::out_of_range("invalid map<K, T> key");
  return found->second;
}

void Interface::SetTempoScale(double scale) { GetPlayer().SetTempoScale(scale); }
void Interface::SetTransposition(int semitones) { GetPlayer().SetTransposition(semitones); }

// --- MIDI input and learned commands ----------------------------------------------------

bool Interface::HasMidiSource() { return m_dispatcher.GetIsConnected(); }
bool Interface::ChooseMidiSourceByName(const std::string& name) { return m_midiCommands.ChooseSourceByName(name); }
std::string Interface::GetChosenMidiSourceName() { return m_midiCommands.GetChosenSourceName(); }
unsigned char Interface::GetConnectedSourceIndex() { return m_dispatcher.GetPortIndex(); }
std::vector<MidiEndPoint> Interface::GetMidiSources() { return GetNonQarnMidiSources(); }
std::vector<MidiEndPoint> Interface::GetMidiDestinations() { return GetNonQarnMidiDestinations(); }
void Interface::LearnMidiCommand(unsigned char commandId) {
  ThrowIfConductingCommand(commandId);
  m_midiCommands.LearnMidiCommandNoAssign(commandId);
}
bool Interface::CancelMidiCommandLearning(unsigned char commandId) {
  return m_midiCommands.CancelMidiCommandLearning(commandId);
}
bool Interface::IsMidiCommandLearning(unsigned char commandId) {
  return m_midiCommands.IsMidiCommandLearning(commandId);
}
void Interface::SetMidiCommand(unsigned char commandId, unsigned char status, unsigned char channel,
                               unsigned char data) {
  ThrowIfConductingCommand(commandId);
  m_midiCommands.SetMidiCommand(commandId, status, channel, data);
}
// The id is not checked here, unlike in learning and setting: taking away a conducting command is
// harmless, giving one is not.
void Interface::UnsetMidiCommand(unsigned char commandId) { m_midiCommands.UnsetMidiCommand(commandId); }
void Interface::SaveMidiCommands() { m_midiCommands.SaveLater(); }

void Interface::SaveSettingsLater() {
  m_midiCommands.SaveLater();
  m_timeCode.SaveLater();
}

// Pairs a name fit for the user with the problem reported for that save. An empty list means that
// neither kind of settings is still waiting to be written.
std::vector<std::pair<std::string, std::string>> Interface::PendingSettingsSaves() const {
  std::vector<std::pair<std::string, std::string>> pending;
  if (m_midiCommands.SavesPending())
    pending.emplace_back("the learned MIDI commands", m_midiCommands.PendingSaveProblem());
  if (m_timeCode.SavesPending())
    pending.emplace_back("the MIDI time code settings", m_timeCode.PendingSaveProblem());
  return pending;
}

void Interface::CloseWithoutWaitingForSettings() {
  m_midiCommands.CloseWithoutWaiting();
  m_timeCode.CloseWithoutWaiting();
}
std::map<unsigned char, midi_commands::LearnedCommand> Interface::GetLearnedCommands() {
  auto learned = m_midiCommands.GetLearnedCommands();
  return {learned.begin(), learned.end()};
}
std::map<unsigned char, unsigned char> Interface::GetMidiCommandsLeftUnassigned() {
  auto left = m_midiCommands.GetCommandsLeftUnassigned();
  return {left.begin(), left.end()};
}
std::vector<int> Interface::GetAllowedCommandStatuses() { return {allowedStatuses.begin(), allowedStatuses.end()}; }

// --- MIDI time code ---------------------------------------------------------------------

void Interface::ActivateMidiTimeCode() { m_timeCode.ActivateMidiTimeCode(); }
void Interface::CancelMidiTimeCode() { m_timeCode.CancelMidiTimeCode(); }
bool Interface::GetMidiTimeCodeIsActive() { return m_timeCode.GetIsActive(); }
void Interface::SetMidiTimeCodeOutputPortIndex(unsigned index) { m_timeCode.SetOutputPortIndex(index); }
unsigned Interface::GetMidiTimeCodeOutputPortIndex() { return m_timeCode.GetOutputPortIndex(); }
bool Interface::GetHasMidiTimeCodeOutputPortIndex() { return m_timeCode.GetHasOutputPortIndex(); }
void Interface::SetFrameRate(unsigned char rate) { m_timeCode.SetFrameRate(static_cast<FrameRate>(rate)); }
void Interface::SetFrameRateFromString(const std::string& text) {
  m_timeCode.SetFrameRate(ConvertStringToFrameRate(text));
}
unsigned char Interface::GetFrameRate() { return static_cast<unsigned char>(m_timeCode.GetFrameRate()); }
std::string Interface::GetFrameRateAsString() { return ConvertFrameRateToString(m_timeCode.GetFrameRate()); }
std::vector<std::string> Interface::GetFrameRateStrings() { return frameRateStrings; }

// --- timeline queries -------------------------------------------------------------------

std::shared_ptr<const TL::TimelineSequence<TL::BarsBeats>> Interface::BarsBeatsOf_(const std::string& songNumber,
                                                                                   bool withClicks) {
  // Gives the song's bars and beats, subdivided by the click edits if asked, from a cache of one
  // entry. The result is shared and constant, so a caller can go on reading it after another
  // thread has replaced the entry.
  const qarn_midi::SongData& song = GetShowData().GetSongData(songNumber);
  const TL::Timeline& timeline = song.GetTimeline();
  std::vector<CL::Click> clicks;
  if (withClicks) {
    // The clicks are copied so that the log is locked only for this block. The subdivision below
    // then works on the copies, and the cache mutex is never taken while the log is held.
    ActiveChangeLogShared access;
    const CL::ChangeLog& log = access.Get();
    if (log.HasSongLog(songNumber)) {
      for (const CL::Click& click : log.GetSongLog(songNumber).GetClicks())
        clicks.push_back(click);
    }
  }
  // The key holds the clicks' values, so an edit that moves, resizes or changes a click misses the
  // cache without anyone having to clear it. Without clicks the key is empty.
  std::vector<std::tuple<uint32_t, uint32_t, int>> key;
  key.reserve(clicks.size());
  for (const CL::Click& click : clicks)
    key.emplace_back(click.start(), click.end(), click.int_value());

  // The mutex stays locked while the result is computed. A second thread asking for the same song
  // then waits and finds the finished entry instead of computing it again.
  std::scoped_lock lock(m_cacheMutex);
  if (m_cache.items && m_cache.songNumber == songNumber && m_cache.withClicks == withClicks &&
      m_cache.showData == m_showData.get() && m_cache.clicks == key) {
    return m_cache.items;
  }
  auto result = std::make_shared<TL::TimelineSequence<TL::BarsBeats>>(
      TL::SubdivideBarsBeats(timeline, clicks, song.GetTicksPerQuarterNote(), songNumber));
  // Replaces the single entry, so calls that alternate between two songs, or between with and
  // without clicks, compute the list each time. The address of the show data is part of the entry,
  // so a list from other show data does not match.
  m_cache = BarsBeatsCache{songNumber, withClicks, m_showData.get(), std::move(key), result};
  return result;
}

TL::TimelineSequence<TL::BarsBeats> Interface::GetBarsBeats(std::string songNumber, bool withClicks) {
  return *BarsBeatsOf_(songNumber, withClicks);
}

TL::TimelineSequence<TL::BarsBeats> Interface::GetBarsBeats(std::string songNumber) {
  return GetBarsBeats(std::move(songNumber), true);
}

// Finds the first item after the tick and then chooses between it and the one before. With items
// at 480 and 960, tick 700 gives 480 (220 away against 260) and tick 720, halfway, gives 960;
// without nearest both give 480. A tick before the first item gives the first, even without
// nearest, and one after the last gives the last. An empty list gives a default item.
TL::BarsBeats Interface::GetBarBeatByTick(unsigned tick, bool withClicks, bool nearest) {
  const auto items = BarsBeatsOf_(GetCurrentSongNumber(), withClicks);
  const auto& list = items->elements();
  if (list.empty())
    return TL::BarsBeats();
  const auto after = std::upper_bound(list.begin(), list.end(), tick,
                                      [](unsigned t, const TL::BarsBeats& item) { return t < item.tick; });
  if (after == list.begin())
    return list.front();
  const TL::BarsBeats& before = *std::prev(after);
  if (before.tick == tick || after == list.end() || !nearest)
    return before;
  // Equal distances go to the later item.
  return (tick - before.tick) < (after->tick - tick) ? before : *after;
}

TL::BarsBeats Interface::GetBarBeatByTick(unsigned tick) { return GetBarBeatByTick(tick, true, true); }
TL::BarsBeats Interface::GetBarBeatLeftByTick(unsigned tick) { return GetBarBeatByTick(tick, true, false); }

// Counts how far the tick can move right and still stay before the next item. With the next item
// at 960, tick 500 gives 459, which leads to 959. The result 0 means either that the next item is
// one tick away or that no item follows.
unsigned Interface::GetAvailableShiftAfterBarBeat(unsigned tick, bool withClicks) {
  const auto items = BarsBeatsOf_(GetCurrentSongNumber(), withClicks);
  for (const TL::BarsBeats& item : *items) {
    if (item.tick > tick)
      return item.tick - tick - 1;
  }
  return 0;
}

std::string Interface::GetBarString(unsigned tick) { return m_editor->GetBarString(GetCurrentSongNumber(), tick); }

// A click edit in force wins over the meter. The edits must be in order of start, as the loop
// keeps the last one that has begun and stops at the first later one.
int Interface::GetClickValueAt(unsigned tick) {
  const std::string songNumber = GetCurrentSongNumber();
  const TL::Timeline& timeline = GetShowData().GetSongData(songNumber).GetTimeline();
  {
    ActiveChangeLogShared access;
    const CL::ChangeLog& log = access.Get();
    if (log.HasSongLog(songNumber)) {
      const CL::Click* inForce = nullptr;
      for (const CL::Click& click : log.GetSongLog(songNumber).GetClicks()) {
        if (click.start() > tick)
          break;
        inForce = &click;
      }
      // The end is exclusive: an edit from 480 to 960 still holds at tick 959, and at 960 the
      // meter decides again. Only the edit begun last is tested.
      if (inForce != nullptr && tick < inForce->end())
        return inForce->int_value();
    }
  }
  const TL::Meter* meter = MeterInForce(timeline, tick);
  // Gives the click length in thirty-second notes. MIDI counts 24 clocks to a quarter, so with 8
  // thirty-seconds per quarter, 24 clocks give 8, a quarter note, and 36 give 12, a dotted
  // quarter. The multiplication comes first, so the integer division loses as little as possible.
  // Without a meter the value is 0.
  return meter == nullptr ? 0 : meter->clocks_per_click * meter->notated_32_per_quarter / 24;
}

std::vector<int> Interface::GetClickValues(unsigned tick, unsigned) {
  return GetShowData().GetSongData(GetCurrentSongNumber()).GetTimeline().GetAllowedClickValuesAtTickIndex(tick);
}

// Returns a copy of the song's timeline with fewer tempo changes. A bar's first tempo is kept, and
// of the further ones in that bar only the last is added, once a tempo past the bar turns up. With
// bars [0, 1920) and [1920, 3840) and tempos at 0, 480, 960 and 1920, the copy keeps 0, 960 and
// 1920. The show data itself is not changed.
TL::Timeline Interface::GetTimeline() {
  TL::Timeline copy = qarn_ext::copy_timeline(GetShowData().GetSongData(GetCurrentSongNumber()).GetTimeline());
  const auto& beats = copy.GetBarsBeats();
  const auto& tempos = copy.GetTempos();
  // Bar spans [start, end): from the first item to the next downbeat, then downbeat to
  // downbeat. The last bar has no span.
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  if (!beats.empty()) {
    uint32_t start = beats.front().tick;
    for (size_t i = 1; i < beats.size(); ++i) {
      if (beats[i].beat == 1) {
        spans.emplace_back(start, beats[i].tick);
        start = beats[i].tick;
      }
    }
  }
  // Without a second downbeat there is no span to thin by, so the copy goes back with all its
  // tempos.
  if (spans.empty() || tempos.empty())
    return copy;
  const auto inSpan = [&](uint32_t tick, size_t span) {
    return span < spans.size() && spans[span].first <= tick && tick < spans[span].second;
  };
  const TL::Tempo first = tempos.front();
  TL::Tempo prev = first;
  TL::TimelineSequence<TL::Tempo> out;
  // cur is the next bar still waiting for its first tempo; last is the bar the most recent kept
  // tempo fell in. A tempo before cur belongs to a bar already served, so it is only remembered in
  // prev.
  size_t cur = 0;
  size_t last = 0;
  for (const TL::Tempo& p : tempos) {
    if (cur >= spans.size())
      break;
    if (p.tick < spans[cur].first) {
      prev = p;
      continue;
    }
    // Writes the last remembered tempo of the bar just left, before the next bar's first one, so
    // the output stays in tick order. The test against first matters on the first pass, where prev
    // is the very tempo about to be written and would otherwise appear twice.
    if (inSpan(prev.tick, last) && prev != first)
      out.push_back(prev);
    if (p.tick < spans[cur].second) {
      out.push_back(p);
      last = cur;
      ++cur;
      continue;
    }
    // The tempo lies past the bar that was waiting, so bars without a tempo are skipped. If bar 1
    // was waiting and the tempo falls in bar 3, last becomes 3 and cur 4. A tempo past the last
    // span ends the loop.
    last = cur + 1;
    while (last < spans.size() && !inSpan(p.tick, last))
      ++last;
    if (last >= spans.size())
      break;
    out.push_back(p);
    cur = last + 1;
  }
  // The new list goes in only now, because the loop was reading the copy's own tempos through a
  // reference.
  copy.SetTempos(std::move(out));
  return copy;
}

TL::TimelineSequence<TL::Tempo> Interface::GetTempoChanges() {
  return GetShowData().GetSongData(GetCurrentSongNumber()).GetTimeline().GetTempos();
}

void Interface::PrintTimeline(std::string songNumber) {
  GetShowData().GetSongData(songNumber).GetTimeline().WriteStringDetailed(std::cout, 0);
}

unsigned Interface::GetSongLength(std::string songNumber) {
  return GetShowData().GetSongData(songNumber).GetTimeline().GetSongLength();
}
unsigned Interface::GetTicksPerQuarterNote(const std::string& songNumber) {
  return GetShowData().GetTicksPerQuarterNote(songNumber);
}
unsigned Interface::GetSongAudioStartTick(const std::string& songNumber) {
  return GetShowData().GetSongData(songNumber).GetTimeline().GetSongAudioStartTick();
}
unsigned Interface::GetSongAudioEndTick(const std::string& songNumber) {
  return GetShowData().GetSongData(songNumber).GetTimeline().GetSongAudioEndTick();
}
unsigned Interface::GetSongStartTickIndex(std::string songNumber) {
  return GetShowData().GetSongData(songNumber).GetSongStartTickIndex();
}

// --- change log -------------------------------------------------------------------------

std::vector<std::unique_ptr<cmn::QarnEvent>> Interface::GetChangeLogPanelEvents() {
  // Hands the caller its own copies of the events, so the panel can keep them while the log goes
  // on changing. The log is locked only while copying; the sort works on the copies. A song
  // without a log gives an empty list.
  const std::string songNumber = GetCurrentSongNumber();
  std::vector<std::unique_ptr<cmn::QarnEvent>> events;
  {
    ActiveChangeLogShared access;
    const CL::ChangeLog& log = access.Get();
    if (!log.HasSongLog(songNumber))
      return events;
    const CL::SongLog& song = log.GetSongLog(songNumber);
    const unsigned ignored = CL::GetCaesuraIgnoredVersionTarget();
    const auto add = [&](const auto& sequence) {
      for (const auto& event : sequence) {
        // Caesuras that carry the ignored version target are left out of the panel. The code is
        // compared first, so the version target of other event types never excludes them.
        if (event.code() == CL::Caesura::evt_code && event.VersionTarget() == ignored)
          continue;
        events.push_back(CL::CopyQarnEvent(event));
      }
    };
    add(song.GetVamps());
    add(song.GetRepeats());
    add(song.GetCuts());
    add(song.GetTranspositions());
    add(song.GetTempoScales());
    add(song.GetClicks());
    add(song.GetCaesuras());
    add(song.GetFermatas());
    add(song.GetSfxs());
    add(song.GetSfxAmbients());
    add(song.GetOscs());
  }
  // Orders by start and then by event code. The sort is stable, so two events of one type at the
  // same tick keep their order from the log.
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
    return std::pair(a->start(), a->code()) < std::pair(b->start(), b->code());
  });
  return events;
}

// The markers stay owned by the active log, and the access ends when the method returns. The
// pointers are good only as long as the log keeps those markers, so ask again after an edit or a
// change of log. Exclusive access is taken because the pointers allow writing.
std::vector<cmn::QarnEvent*> Interface::GetMarkers() {
  const std::string songNumber = GetCurrentSongNumber();
  std::vector<cmn::QarnEvent*> markers;
  ActiveChangeLogExclusive access;
  CL::ChangeLog& log = access.Get();
  if (!log.HasSongLog(songNumber))
    return markers;
  for (CL::Marker& marker : log.GetSongLog(songNumber).GetMarkers())
    markers.push_back(&marker);
  return markers;
}

// Locks the log and the active song number together, so the song log returned belongs to the
// number read. std::lock takes both without a deadlock even if another thread takes them in the
// other order, which is why both are made with std::defer_lock. The result is null when the song
// has no log.
const CL::SongLog* Interface::GetSongLog() {
  ActiveSongNumber& number = GetPlayer().GetActiveSongNumberRef();
  ActiveChangeLogShared access(std::defer_lock);
  std::shared_lock<ActiveSongNumber> numberLock(number, std::defer_lock);
  std::lock(access, numberLock);
  const CL::ChangeLog& log = access.Get();
  const std::string& songNumber = number.GetLocked();
  return log.HasSongLog(songNumber) ? &log.GetSongLog(songNumber) : nullptr;
}

// The access covers only the look-up. The reference leads into the active log, which owns the
// list; do not keep it across a change of log.
const CL::ChangeLog::SfxVector& Interface::GetChangeLogSoundEffects() {
  ActiveChangeLogShared access;
  return access.Get().GetSoundEffects();
}

const CL::NetworkPathVectorT& Interface::GetNetworks() {
  ActiveChangeLogShared access;
  return access.Get().GetNetworks();
}

const CL::NetworkPath& Interface::GetNetwork(const std::string& networkId) {
  ActiveChangeLogShared access;
  for (const CL::NetworkPath& network : access.Get().GetNetworks()) {
    if (network.NetworkId() == networkId)
      return network;
  }
  throw std::invalid_argument("No such network ID");
}

std::string Interface::GetCustomerName() {
  ActiveChangeLogShared access;
  return access.Get().GetCustomerName();
}

std::string Interface::GetShowName() {
  ActiveChangeLogShared access;
  return access.Get().GetShowName();
}

const CL::ChangeLog::OutputPathMap& Interface::GetOutputPathMap() { return m_editor->GetOutputPathMap(); }
void Interface::onAddOutputhPath(const CL::OutputPath& path) { m_editor->SetOutputPath(path); }
void Interface::onRemoveOutputhPath(const CL::OutputPath& path) { m_editor->DeleteOutputPath(path); }

Interface::LogMap Interface::GetLogMap() {
  LogMap map;
  for (const auto& [version, fileName] : m_logVersions)
    map[version.GetAsString()] = fileName;
  return map;
}

std::string Interface::GetLogVersion() {
  ActiveChangeLogShared access;
  return access.Get().GetVersion().GetAsString();
}

// Changes only the version held in the active log in memory. No file is written, and the map of
// versions stays as it is.
void Interface::SetLogVersion(std::string version) {
  ActiveChangeLogExclusive access;
  access.Get().GetVersion().SetWithString(version);
}

// The shared path of the three saves; they differ only in how they set the version. Version, time,
// file and map entry change under one exclusive access, so no other thread sees a half-made save.
// The block ends before GetLogVersion, because that takes an access of its own.
std::string Interface::SaveWithVersion_(const std::function<void(cmn::QARNVersion&)>& setVersion) {
  {
    ActiveChangeLogExclusive access;
    CL::ChangeLog& log = access.Get();
    setVersion(log.GetVersion());
    // The version is made now, also when an undo brought back the update time of an
    // older one: its "Modified" time in the lists is when it was saved.
    log.SetUpdateTime(static_cast<int64_t>(std::time(nullptr)));
    // Never over a file another save wrote: the version may come out higher than asked.
    const std::string path = log.SaveAsNewVersion();
    // The name comes from the path the save returned, and the map key is read from the log again
    // afterwards, since both can differ from what setVersion asked for.
    m_changeLogFilename = kit::path::basename(path);
    m_logVersions[log.GetVersion()] = m_changeLogFilename;
  }
  return GetLogVersion();
}

// Saves under the version asked for. Both numbers are narrowed to 16 bits, so they need to lie
// between 0 and 65535. Only std::bad_cast is given a new message; other errors of the save reach
// the caller unchanged.
std::string Interface::SaveChangelog(int first, int second) {
  try {
    return SaveWithVersion_([&](cmn::QARNVersion& version) {
      version.SetMajor(static_cast<uint16_t>(first));
      version.SetMinor(static_cast<uint16_t>(second));
    });
  } catch (const std::bad_cast&) {
    throw std::runtime_error("Error occurred while attempting to save changelog");
  }
}

// From 2.7, true leads to 3.0 and false to 2.8, unless the save has to go higher.
std::string Interface::SaveChangelog(bool newFirstPart) {
  return SaveWithVersion_([&](cmn::QARNVersion& version) {
    if (newFirstPart) {
      version.SetMajor(static_cast<uint16_t>(version.GetMajor() + 1));
      version.SetMinor(0);
    } else {
      version.SetMinor(static_cast<uint16_t>(version.GetMinor() + 1));
    }
  });
}

// Raises the major number and keeps the minor one, so 2.7 becomes 3.7, where SaveChangelog(true)
// would ask for 3.0.
std::string Interface::SaveChangelogCopy() {
  return SaveWithVersion_(
      [](cmn::QARNVersion& version) { version.SetMajor(static_cast<uint16_t>(version.GetMajor() + 1)); });
}

void Interface::SetChangelogFilename(std::string fileName) {
  // The name may come from the show server: only a change log of this show folder.
  const std::string showDirectory = directories.GetShowDirectory();
  ThrowIfNotLogFileName(fileName, showDirectory);
  // The player stops only after the name has passed the check, so a refused name does not
  // interrupt the show, and before the log it plays from is replaced.
  GetPlayer().Stop();
  // The name is recorded only once the log is active, so a log that cannot be read
  // leaves the interface naming the log that still is.
  CreateChangeLog(kit::path::Join(showDirectory, fileName), m_keyPath);
  m_changeLogFilename = fileName;
  // The same steps as in Initialize, in the same order, for the new log. The show data stays
  // loaded, so the page map needs no rebuilding, but the editor is made anew. Pointers to the old
  // editor end here.
  AddMissingSongLogs_();
  m_invertedCount = static_cast<uint32_t>(CL::FixInvertedPairedEvents(*m_showData, m_invertedDescription));
  LoadChangeLogEditor();
  ActiveChangeLogShared access;
  // The key is the version read from the loaded log, not one taken from the file name.
  m_logVersions[access.Get().GetVersion()] = fileName;
}

void Interface::LoadNewChangeLog() {
  // The player calls the lambda with a tick and gets back one that no existing cut encloses. The
  // lambda holds the bare editor pointer, so the editor must not be replaced while the player can
  // still call it.
  CL::Editor* editor = m_editor.get();
  GetPlayer().LoadNewChangeLog([editor](unsigned tick) { return editor->GetTickIndexNotBoundedByExistingCut(tick); });
  // The player now holds only what it rebuilt from the log as it stands.
  editor->ReleaseRetiredEvents();
}

// Uses a different editor look-up from LoadNewChangeLog and releases no retired events, as that
// waits for the player's rebuild.
void Interface::MovePlayheadOutOfCut(unsigned cutStart, unsigned cutEnd) {
  CL::Editor* editor = m_editor.get();
  GetPlayer().MovePlayheadOutOfCut(
      cutStart, cutEnd, [editor](unsigned tick) { return editor->GetTickIndexNotBoundedByCutAndOneBeatBefore(tick); });
}

// --- reports ----------------------------------------------------------------------------

std::string Interface::GetModifiedClickEditLog() {
  const auto modified = m_editor->GetModifiedClickEdits();
  // Songs can be listed with no modified clicks, so a map that is not empty does not yet mean
  // there is something to report. An empty text tells the caller that no click was changed.
  bool any = false;
  for (const auto& [song, clicks] : modified)
    any = any || !clicks.empty();
  if (!any)
    return {};
  std::string text =
      "The following Click edits were modified or deleted to conform "
      "to current requirements:\n";
  for (const auto& [song, clicks] : modified) {
    text += "SongNumber: " + song + ":\n";
    for (const CL::ModifiedClick& entry : clicks) {
      // Ticks are turned into bar names with the song of the entry, not the current song, as the
      // report covers the whole show.
      text += "  Click(start=" + m_editor->GetBarString(song, entry.click.start()) +
              ", end=" + m_editor->GetBarString(song, entry.click.end()) +
              ", value=" + std::to_string(entry.click.int_value()) + ")," + " Reason: " + entry.reason + "\n";
    }
    text += "\n";
  }
  return text;
}

std::string Interface::GetTempoScaleWarnings() {
  std::string text;
  ActiveChangeLogShared access;
  // The shared access lasts through the whole loop, because the songs and their edits are read in
  // place, not copied.
  for (const auto& [number, song] : access.Get().GetSongLogs()) {
    for (const CL::TempoScale& edit : song->GetTempoScales()) {
      if (edit.ValueWithinRange())
        continue;
      text += "Song " + song->GetSongNumber() + " contains an out-of-range tempo edit of " +
              kit::format("%.2f%%", edit.float_value() * 100.0) + "\n";
      // Only edits outside the range get here, so one not below 0.5 must be above the upper limit.
      // A value of 0.45 is reported as 45.00% with 50.00% as the closest, and 2.5 as 250.00% with
      // 200.00%.
      text += std::string("This software will play the closest possible value of ") +
              (edit.float_value() < 0.5 ? "50.00%" : "200.00%") + "\n\n";
    }
  }
  return text;
}
