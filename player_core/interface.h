#pragma once
// The facade through which the user interface drives one loaded show: it finds the
// show's files, makes the newest change log that can be read active (a damaged newer
// one is named in a status notice and left as it is; songs it lacks play without
// edits, also named in a status notice), owns the show data, the
// change-log editor, the score page map and the MIDI input, learned MIDI commands and
// MIDI time code, and forwards transport, navigation and settings to the concrete
// player, which only a derived interface knows (GetPlayer).
//
// A derived interface constructs this base, calls SetVersionTarget and Initialize,
// creates its player and then EnableMidiCommands: learned MIDI commands reach the
// player only from then on. Its destructor begins with DisableMidiCommands, before the
// player goes, so a pedal press during closing never reaches a destroyed player.
// Shutdown does the same first and may be called more than once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/volume_type.h"
#include "core/change_log.h"
#include "core/editor.h"
#include "core/show_data.h"
#include "core/timeline.h"
#include "core/versions.h"
#include "kit/numeric_string_compare.h"
#include "midi/learned_command.h"
#include "midi/midi_commands.h"
#include "midi/midi_end_point.h"
#include "midi/midi_message_dispatcher.h"
#include "midi/midi_time_code_controller.h"

class Player;

namespace qarn_sec {
class CipherStream;
}

class InterfaceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Cannot locate change log file."
class NoChangeLog : public InterfaceError {
 public:
  using InterfaceError::InterfaceError;
};

// "Cannot locate showdata file"
class NoShowData : public InterfaceError {
 public:
  using InterfaceError::InterfaceError;
};

class NoBarStr : public InterfaceError {
 public:
  using InterfaceError::InterfaceError;
};

class MethodNotImplemented : public InterfaceError {
 public:
  using InterfaceError::InterfaceError;
};

class Interface {
 public:
  using PageMap = std::map<unsigned, std::pair<std::string, unsigned>>;
  using LogMap = std::map<std::string, std::string, kit::NumericStringCompare>;

  // Finds the show's files, reads the MIDI settings of the settings folder, names the
  // calling thread "Parent" and makes the newest change log active. Throws NoShowData
  // or NoChangeLog.
  Interface(const std::string& showDirectory, const std::string& settingsDirectory, bool constructionFlag);
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;
  virtual ~Interface();

  // --- virtual operations ----------------------------------------------------------
  virtual qarn_sec::CipherStream* GetScoreTar();
  virtual void SetOutputDeviceUid(const char* uid);
  virtual std::string GetOutputDeviceUid();
  virtual bool SetVolume(double gain);
  virtual bool SetVolume(double gain, qarn_audio::VolumeType type);
  virtual double GetVolume();
  virtual double GetVolume(qarn_audio::VolumeType type);
  virtual std::map<std::string, std::string, kit::NumericStringCompare> GetSongNamesBySongNumber() = 0;
  virtual void SetOscControlDefaultPort(unsigned short port);
  virtual void DoOscProcessing(bool process);
  virtual unsigned GetCurrentStartTickIndex() = 0;
  virtual std::map<unsigned char, std::string> GetCommandNames();
  // Throws std::out_of_range above 255 and MidiPortError "Invalid MIDI source." below 0.
  virtual void SetMidiSource(int index);

  // --- show folder -------------------------------------------------------------------
  std::string GetShowDirectory() const;
  std::string GetShowDataFilename() const { return m_showDataFilename; }
  std::string GetScoreFilename() const { return m_scoreFilename; }
  std::string GetChangelogFilename() const;
  std::string GetSettingsFilename() const;

  // --- lifecycle ---------------------------------------------------------------------
  void PrepareForExit();
  // Stops and shuts the player and the publisher down, disconnects MIDI input, shuts
  // MIDI time code down. A second call does nothing.
  void Shutdown();

  // --- transport ---------------------------------------------------------------------
  void Play();
  // At a pending caesura (not faded) releases it; otherwise pauses.
  void Pause(bool keepFade);
  void Stop();
  void Continue();
  void FlowControlExit();
  void Fade(std::function<void()> done, float seconds);
  // The target is a linear gain, 1.0 = full.
  void FadeTo(std::function<void()> done, float seconds, float gain);
  void CancelFade();

  // --- state and position ------------------------------------------------------------
  unsigned char GetState();
  bool GetIsStopped();
  bool GetIsPlaying();
  bool GetIsPaused();
  bool GetIsFaded();
  bool IsStopped();
  double GetElapsedTime();
  unsigned GetTickIndex();
  unsigned GetMinStartTickIndex();
  std::string GetCurrentSongNumber();
  void UpdateOnce();

  // --- songs -------------------------------------------------------------------------
  void LoadSong(std::string songNumber);
  void LoadSongAtTime(std::string songNumber, unsigned tick);
  void NextSong();
  void PrevSong();
  bool SongExists(const std::string& songNumber);
  std::string GetActualSongNumber(const std::string& songNumber);
  unsigned char GetAttacca(std::string songNumber);
  void SetAttacca(std::string songNumber, unsigned char state);

  // --- position ----------------------------------------------------------------------
  void Seek(unsigned tick);
  void SeekLeft();
  void SeekRight();
  void SeekToPreviousMeasure();
  void SeekToNextMeasure();
  // False (and no seek) for a bar the current song does not have.
  bool SeekToBar(std::string bar);
  // The song and tick where the score page begins; std::out_of_range "invalid map<K, T>
  // key" for a page the show does not have.
  std::pair<std::string, unsigned> LookupPage(unsigned page);

  // --- performance settings ------------------------------------------------------------
  void SetTempoScale(double scale);
  void SetTransposition(int semitones);

  // --- MIDI input and learned commands -----------------------------------------------
  bool HasMidiSource();
  // Chooses the input source by name (see MidiCommands::ChooseSourceByName): true when
  // it is connected; false when it is not listed, and then no other source is heard.
  bool ChooseMidiSourceByName(const std::string& name);
  // The chosen input source's name; empty when none is chosen.
  std::string GetChosenMidiSourceName();
  unsigned char GetConnectedSourceIndex();
  std::vector<MidiEndPoint> GetMidiSources();
  std::vector<MidiEndPoint> GetMidiDestinations();
  // Commands 0 and 1 (conduct beat, continuous mode) are not offered: learning or
  // binding them throws std::out_of_range "MIDI command N is not offered by this
  // player.", and one saved by an earlier version is forgotten at construction.
  void LearnMidiCommand(unsigned char commandId);
  // Withdraws the command's learn (MidiCommands::CancelMidiCommandLearning): from the
  // call on nothing is learned for it. Whether one was pending.
  bool CancelMidiCommandLearning(unsigned char commandId);
  bool IsMidiCommandLearning(unsigned char commandId);
  void SetMidiCommand(unsigned char commandId, unsigned char status, unsigned char channel, unsigned char data);
  void UnsetMidiCommand(unsigned char commandId);
  std::map<unsigned char, midi_commands::LearnedCommand> GetLearnedCommands();
  // The commands left unassigned because another command keeps their MIDI message, each
  // with that command (MidiCommands::GetCommandsLeftUnassigned).
  std::map<unsigned char, unsigned char> GetMidiCommandsLeftUnassigned();
  std::vector<int> GetAllowedCommandStatuses();
  // Takes the learned MIDI commands (with the input source) and the MIDI time-code
  // settings as another copy of the program left their files, keeping what was changed
  // here, and plays by them from now on (MidiCommands::ReloadFromFile,
  // MidiTimeCodeController::ReloadFromFile). Never throws.
  void ReloadMidiSettings();
  // Saves the learned commands and the chosen source when they changed, off the calling
  // thread (MidiCommands::SaveLater): a save that waits for another copy or fails is said
  // on the status line while the user is there, and made as soon as it can be. Never
  // throws. GUI thread.
  void SaveMidiCommands();
  // The close's saves of the settings files this show keeps (the learned commands and the
  // time code, and a mix where there is one), made off the calling thread before the
  // window goes, each as its owner's SaveLater makes it.
  virtual void SaveSettingsLater();
  // Each of those settings files with a save not made yet, named, with why as it was told
  // (empty while it is just being made).
  virtual std::vector<std::pair<std::string, std::string>> PendingSettingsSaves() const;
  // The close goes on without the pending saves: the saves made as the show goes wait no
  // longer for another copy's lock.
  virtual void CloseWithoutWaitingForSettings();

  // --- MIDI time code ----------------------------------------------------------------
  void ActivateMidiTimeCode();
  void CancelMidiTimeCode();
  bool GetMidiTimeCodeIsActive();
  void SetMidiTimeCodeOutputPortIndex(unsigned index);
  unsigned GetMidiTimeCodeOutputPortIndex();
  bool GetHasMidiTimeCodeOutputPortIndex();
  void SetFrameRate(unsigned char rate);
  void SetFrameRateFromString(const std::string& text);
  unsigned char GetFrameRate();
  std::string GetFrameRateAsString();
  std::vector<std::string> GetFrameRateStrings();

  // --- timeline queries --------------------------------------------------------------
  TL::TimelineSequence<TL::BarsBeats> GetBarsBeats(std::string songNumber, bool withClicks);
  TL::TimelineSequence<TL::BarsBeats> GetBarsBeats(std::string songNumber);
  TL::BarsBeats GetBarBeatByTick(unsigned tick, bool withClicks, bool nearest);
  TL::BarsBeats GetBarBeatByTick(unsigned tick);
  TL::BarsBeats GetBarBeatLeftByTick(unsigned tick);
  unsigned GetAvailableShiftAfterBarBeat(unsigned tick, bool withClicks);
  std::string GetBarString(unsigned tick);
  int GetClickValueAt(unsigned tick);
  std::vector<int> GetClickValues(unsigned tick, unsigned unused);
  TL::Timeline GetTimeline();
  // The current song's tempo changes as the song holds them, none left out: GetTimeline
  // thins its tempo list, a timeline drawing every change needs them all.
  TL::TimelineSequence<TL::Tempo> GetTempoChanges();
  void PrintTimeline(std::string songNumber);
  unsigned GetSongLength(std::string songNumber);
  unsigned GetTicksPerQuarterNote(const std::string& songNumber);
  unsigned GetSongAudioStartTick(const std::string& songNumber);
  unsigned GetSongAudioEndTick(const std::string& songNumber);
  unsigned GetSongStartTickIndex(std::string songNumber);

  // --- change log ----------------------------------------------------------------------
  std::vector<std::unique_ptr<cmn::QarnEvent>> GetChangeLogPanelEvents();
  std::vector<cmn::QarnEvent*> GetMarkers();
  const CL::SongLog* GetSongLog();
  const CL::ChangeLog::SfxVector& GetChangeLogSoundEffects();
  const CL::NetworkPathVectorT& GetNetworks();
  // std::invalid_argument "No such network ID" when no network has the id.
  const CL::NetworkPath& GetNetwork(const std::string& networkId);
  std::string GetCustomerName();
  std::string GetShowName();
  CL::Editor* GetChangeLogEditor() { return m_editor.get(); }
  const CL::ChangeLog::OutputPathMap& GetOutputPathMap();
  void onAddOutputhPath(const CL::OutputPath& path);
  void onRemoveOutputhPath(const CL::OutputPath& path);

  LogMap GetLogMap();
  std::string GetLogVersion();
  void SetLogVersion(std::string version);
  // The saves write a new file and return the version it got: the one asked for, or the
  // next minor version no file has yet (another save may have taken the one asked for).
  std::string SaveChangelog(int first, int second);
  std::string SaveChangelog(bool newFirstPart);
  std::string SaveChangelogCopy();
  // Switches to another change log of the show folder: a bare ".logdata" name of a file
  // in it, else InterfaceError "Not a change-log file name of this show.".
  void SetChangelogFilename(std::string fileName);
  void LoadNewChangeLog();
  void MovePlayheadOutOfCut(unsigned cutStart, unsigned cutEnd);

  // --- reports -------------------------------------------------------------------------
  std::string GetModifiedClickEditLog();
  std::string GetTempoScaleWarnings();
  uint32_t GetInvertedLoopEventCount() const { return m_invertedCount; }
  std::string GetInvertedLoopEventDescription() const { return m_invertedDescription; }

  bool GetConstructionFlag() const { return m_constructionFlag; }

 protected:
  void SetVersionTarget(long target);
  void Initialize();
  void LoadPageNumbers();
  // Registers the learned-command listeners; call once the player exists.
  void EnableMidiCommands();
  // Removes them (waiting for one in flight) and disconnects MIDI input.
  void DisableMidiCommands();
  qarn_midi::ShowData& GetShowData();
  MidiMessageDispatcher& GetMidiMessageDispatcher() { return m_dispatcher; }
  MidiTimeCodeController& GetMidiTimeCodeController() { return m_timeCode; }
  const PageMap& GetPageMap() const { return m_pageMap; }

  virtual bool GetHasConductBeat();
  virtual void LoadChangeLogEditor();
  virtual void LoadShowData();
  virtual Player& GetPlayer() = 0;

 private:
  // The bars and beats of a song with the click edits applied, cached per song and
  // click edits (the subdivision is the costly part of every playhead query).
  struct BarsBeatsCache {
    std::string songNumber;
    bool withClicks = false;
    const qarn_midi::ShowData* showData = nullptr;
    std::vector<std::tuple<uint32_t, uint32_t, int>> clicks;
    std::shared_ptr<const TL::TimelineSequence<TL::BarsBeats>> items;
  };
  std::shared_ptr<const TL::TimelineSequence<TL::BarsBeats>> BarsBeatsOf_(const std::string& songNumber,
                                                                          bool withClicks);
  std::string SaveWithVersion_(const std::function<void(cmn::QARNVersion&)>& setVersion);
  // Throws what the newest log threw when none reads; a log of a newer format at once.
  void LoadNewestReadableChangeLog_(const std::string& showDirectory);
  // Gives the active log an empty song log for each song of the show it lacks, and
  // names them and the log's file in a status notice.
  void AddMissingSongLogs_();
  std::string KeyPath_() const { return m_keyPath; }
  // Forgets, with a log line, learned commands this player does not offer.
  void ForgetCommandsNotOffered_();

  bool m_constructionFlag;
  std::string m_changeLogFilename;
  std::map<cmn::QARNVersion, std::string> m_logVersions;
  std::string m_keyPath;
  std::unique_ptr<qarn_midi::ShowData> m_showData;
  std::string m_showDataFilename;
  std::unique_ptr<CL::Editor> m_editor;
  std::string m_scoreFilename;
  PageMap m_pageMap;
  MidiMessageDispatcher m_dispatcher;
  midi_commands::MidiCommands m_midiCommands;
  MidiTimeCodeController m_timeCode;
  uint32_t m_invertedCount = 0;
  std::string m_invertedDescription;

  std::atomic<bool> m_shutDown{false};
  std::mutex m_cacheMutex;
  BarsBeatsCache m_cache;
};
