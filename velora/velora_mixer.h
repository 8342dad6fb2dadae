#pragma once
// The product's mixer: per song, each voice track's volume, pan, program, mute and
// solo, and the switch that mutes the vocal tracks. Operations act on the active
// song; the settings of the active song reach the player whenever a song is loaded
// (the song loaded before the mixer was built, when it is built) or a setting
// changes. It also records the programs the MIDI output reports, so
// that a track without a program of the user's shows the one that sounds.
//
// The settings file is read by the constructor and written by the destructor.
// Sections whose song or tracks no longer fit the show data start from defaults,
// each song on its own; the old file is kept beside the new one before it is
// replaced (see Mixer).
//
// What the stored volume and pan mean: the song's own levels (the file's controllers 7
// and 10) play as they are while a track's volume is 90 and its pan 64, the defaults of
// a track never touched. Any other volume v makes the track louder or softer wherever
// it plays, each of the file's volume values f playing as f·v/90 (at most 127), so a
// fade in the file moves relative to the fader; any other pan replaces the file's pan,
// as a program chosen here holds over the file's program changes. The mixer screen's
// fader shows and sets the stored volume itself, so it stays where it is set whatever
// level the file starts at; the pan shown is the one the user set, or else the file's
// first pan (GetTrackHeardPan).
//
// Locks: the mixer lock guards the song mixers and the recorded programs; calls to
// the player are made after it is released, so it is never held while the player
// takes its own lock. Values are stored as given (0 to 255); pans and programs are
// sent clamped to MIDI data bytes (0 to 127).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/notify/names.h"
#include "core/show_data.h"
#include "midi_app_core/midi_player.h"
#include "midi_app_core/mixer.h"
#include "midi_app_core/mixer_player.h"
#include "midi_app_core/song_mixer.h"
#include "player_core/active_song_number.h"

class VeloraMixer : public Mixer {
 public:
  // Reads the settings file (see the class comment for what replaces a file that
  // cannot be read or does not fit the show), then sends the mix of the song the
  // player has already loaded, if any.
  VeloraMixer(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData, MixerPlayer& player);
  // The same over the show's MIDI player, which must outlive the mixer.
  VeloraMixer(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData, MidiPlayer& player);
  // Saves the settings; a failed save is logged and the old file stays.
  ~VeloraMixer() override;

  // Active-song operations by track id; std::out_of_range for a track the active
  // song does not have, or when the active song has no settings.
  uint8_t GetTrackVolume(uint16_t trackId);
  uint8_t GetTrackPan(uint16_t trackId);
  bool GetTrackIsMuted(uint16_t trackId);
  bool GetTrackIsSoloed(uint16_t trackId);
  bool GetTrackIsMutedByOtherSolo(uint16_t trackId);
  // A vocal part: a track with notes whose name is not an instrument's.
  bool GetTrackIsVocalTrack(uint16_t trackId);
  // Whether the track plays any note (a track may hold only a program change).
  bool GetTrackHasNotes(uint16_t trackId);
  bool GetTrackHasProgramId(uint16_t trackId);
  uint8_t GetTrackDefaultProgramId(uint16_t trackId);
  std::string GetTrackName(uint16_t trackId);
  std::map<uint16_t, std::string> GetTrackNamesByTrackId();
  // The user's program; else the program the output last reported for the track;
  // else the track's default program.
  uint8_t GetTrackProgramId(uint16_t trackId);
  bool GetVocalTracksAreMuted();

  void SetTrackVolume(uint16_t trackId, uint8_t volume);
  void SetTrackPan(uint16_t trackId, uint8_t pan);
  void SetTrackProgramId(uint16_t trackId, uint8_t programId);
  void SetTrackIsMuted(uint16_t trackId, bool muted);
  void SetTrackIsMutedByOtherSolo(uint16_t trackId, bool muted);
  // Stores the flag and works out the solo rule (SongMixer::SetTrackIsSoloed): every
  // track whose silence changed is sent to the player.
  void SetTrackIsSoloed(uint16_t trackId, bool soloed);

  // The pan the track plays at the song's start: the one set, else the file's first.
  uint8_t GetTrackHeardPan(uint16_t trackId);
  // The stored volume that plays a file level `fileVolume` at `heard` (0 to 255): how
  // the click is heard at its level from the song's start.
  static uint8_t VolumeForHeardLevel(uint8_t heard, uint8_t fileVolume);
  void SetVocalTracksAreMuted(bool muted);
  void ToggleVocalTracksAreMuted();
  void ResetToDefaultSettings() override;

  // The level of the click: the MIDI volume (controller 7) of every track named
  // "Click" in the active song, sent now and after each song load, after the song's
  // own settings. Clamped to 0 to 127; kept for the run, not in the settings file.
  void SetClickVolume(int volume);
  // The click level set (0 to 127), or -1 before any.
  int GetClickVolume();
  static constexpr const char* kClickTrackName = "Click";

  // Sends the recorded current programs of the active song's tracks to the user
  // interface.
  void NotifyGuiProgramIds();
  // The write-and-read-back check of every song's settings.
  void TestSerialization();
  // Takes the settings file as it is now (another copy of the program may have saved
  // it), keeping what was changed here, and sends the active song's mix; nothing
  // changes when there is no file or it cannot be read.
  void ReloadFromFile();

  // The programs the MIDI output reports are keyed port × 256 + channel; tracks are
  // port × 16 + channel.
  static uint16_t TrackIdOfProgramReportKey(uint16_t key) {
    return static_cast<uint16_t>((key / 256) * 16 + key % 256);
  }

 protected:
  // "VeloraMixerSettings", the song count (u16), then each song's section in byte
  // order of the song number. MixerInvalidFileError "Not a valid mixer settings
  // file." for another header and "Found two SongMixers with the same songNumber"
  // for a repeated song; bytes after the last section are ignored.
  void LoadFromStream(std::istream& in) override;
  void WriteToStream(std::ostream& out) override;
  void OnSongLoaded() override;
  std::string MergeChangesOver_(const std::string& baseline, const std::string& onDisk) override;
  void CheckFileForm_(const std::string& onDisk) override { ParseSettings_(onDisk); }

 private:
  void Initialize_(const qarn_midi::ShowData& showData);
  void SendClickVolume_();
  SongMixer& GetActiveSongMixer_();
  // Keeps the loaded sections that fit the show, builds defaults for the rest, and
  // says whether any loaded section was set aside.
  bool ReconcileWithShowData_(const qarn_midi::ShowData& showData);
  static bool SongMatches_(const SongMixer& songMixer, const qarn_midi::SongData& song);
  void SendTrackDataToPlayer_(const VeloraTrackSettings& settings);
  void SendMixerDataToPlayer_();
  void OnReportCurrentProgramIds(const notify::ProgramIds& programIds);
  // The song sections of a settings file form (LoadFromStream's rules).
  static std::map<std::string, SongMixer> ParseSettings_(const std::string& bytes);
  // The file's levels of a track at the song's start (see the class comment).
  struct FileLevels {
    uint8_t volume = 100;
    uint8_t pan = 64;
  };
  void RecordFileLevels_(const qarn_midi::ShowData& showData);
  FileLevels FileLevelsOf_(uint16_t trackId);

  std::map<std::string, SongMixer> m_songMixers;
  std::map<uint16_t, uint8_t> m_currentProgramIds;
  std::map<std::string, std::map<uint16_t, FileLevels>> m_fileLevels;  // by song, then track
  ActiveSongNumber& m_activeSongNumber;
  std::unique_ptr<MixerPlayer> m_ownedPlayer;
  MixerPlayer& m_player;
  int m_clickVolume = -1;  // -1: never set
};
