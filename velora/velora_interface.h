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

 protected:
  void LoadShowData() override;
  Player& GetPlayer() override;
  MidiPlayer& GetMidiPlayer() override;

 private:
  void CreateMixer_();

  std::unique_ptr<VeloraMidiPlayer> m_player;
  std::unique_ptr<Mixer> m_mixer;
};
