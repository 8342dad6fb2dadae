#pragma once
// The MIDI-show interface the product's interface object derives from. Its
// constructor builds the whole engine over the show folder: the Interface (show
// data, change log, editor, page map, MIDI input), the concrete MIDI player with its
// show control and stream collection on the MIDI backend, the first song loaded and
// primed, the mixer, and then the learned MIDI commands.
//
// Teardown runs in the reverse order: learned commands off, mixer (it holds the
// player), Shutdown (player stopped, publisher and output threads ended, output
// and clock destroyed), then the player.

#include <map>
#include <memory>
#include <string>

#include "kit/numeric_string_compare.h"
#include "midi_app_core/midi_interface.h"
#include "midi_app_core/standard_midi_player.h"

class Mixer;
class VeloraMidiPlayer;

class VeloraInterface : public MidiInterface {
 public:
  VeloraInterface(const std::string& showDirectory, const std::string& settingsDirectory);
  // The same on the given timer and MIDI backend (tests, the command-line player's
  // fast mode); both must outlive the interface.
  VeloraInterface(const std::string& showDirectory, const std::string& settingsDirectory, MidiPlayerDevices devices);
  ~VeloraInterface() override;

  std::map<std::string, std::string, kit::NumericStringCompare> GetSongNamesBySongNumber() override;
  unsigned GetCurrentStartTickIndex() override;

  // The engine's player, for the product and tools that drive it below the Interface.
  MidiPlayer& GetVeloraMidiPlayer() { return GetMidiPlayer(); }
  // Null when the build has no mixer.
  Mixer* GetMixer() { return m_mixer.get(); }

  // --- mixer operations (velora_interface_mixer.cpp) ---
  // The active song's track settings, by track id (port × 16 + channel); the track
  // names in ascending track id. std::out_of_range for a track the song does not
  // have; InterfaceError "The show has no mixer." when the build has none.
  std::map<unsigned short, std::string> GetTrackNamesByTrackId();
  bool GetTrackIsVocalTrack(unsigned short trackId);
  bool GetTrackHasNotes(unsigned short trackId);
  bool GetTrackIsMuted(unsigned short trackId);
  bool GetTrackIsSoloed(unsigned short trackId);
  // The volume as stored: 90 (the default) plays the file's own levels, any other v
  // plays each of them at f·v/90; the pan heard at the song's start: the one set, else
  // the file's own (VeloraMixer).
  unsigned char GetTrackPan(unsigned short trackId);
  unsigned char GetTrackVolume(unsigned short trackId);
  // The user's program, else the one sounding, else the track's default.
  unsigned char GetTrackProgramId(unsigned short trackId);
  void SetTrackProgramId(unsigned short trackId, unsigned char programId);
  void SetTrackVolume(unsigned short trackId, unsigned char volume);
  void SetTrackPan(unsigned short trackId, unsigned char pan);
  void SetTrackIsMuted(unsigned short trackId, bool muted);
  // Stores the solo and sets every track's muted-by-other-solo by the solo rule.
  void SetTrackIsSoloed(unsigned short trackId, bool soloed);
  void SetTrackIsMutedByOtherSolo(unsigned short trackId, bool muted);
  // The click's MIDI volume, clamped to 0 to 127 (see VeloraMixer::SetClickVolume).
  void SetClickVolume(int volume);
  // The active song's settings back to their defaults; the click volume stays.
  void ResetMixerToDefaultSettings();
  // Takes the mixer settings file as another copy of the program left it, keeping
  // what was changed here (VeloraMixer::ReloadFromFile).
  void ReloadMixerSettings();
  // With the mix (Mixer::SaveLater).
  void SaveSettingsLater() override;
  std::vector<std::pair<std::string, std::string>> PendingSettingsSaves() const override;
  void CloseWithoutWaitingForSettings() override;

 protected:
  void LoadShowData() override;
  Player& GetPlayer() override;
  MidiPlayer& GetMidiPlayer() override;

 private:
  void CreateMixer_();

  std::unique_ptr<VeloraMidiPlayer> m_player;
  std::unique_ptr<Mixer> m_mixer;
};
