/*
 * Builds the engine on the show folder step by step and takes it down again in the destructor. The
 * player is built on the show data and the mixer on the player, so neither step can move ahead of
 * the one before it. Access to the player goes through one getter that checks for null.
 */
#include "velora/velora_interface.h"

#include <stdexcept>

#include "midi_app_core/mixer.h"
#include "velora/velora_midi_player.h"
#include "velora/velora_midi_show_control.h"

// The mixer joins the engine when the build has it.
#if __has_include("velora/velora_mixer.h")
#include "velora/velora_mixer.h"
#define QARN_VELORA_HAS_MIXER 1
#else
#define QARN_VELORA_HAS_MIXER 0
#endif

VeloraInterface::VeloraInterface(const std::string& showDirectory, const std::string& settingsDirectory)
    : VeloraInterface(showDirectory, settingsDirectory, MidiPlayerDevices{}) {}

VeloraInterface::VeloraInterface(const std::string& showDirectory, const std::string& settingsDirectory,
                                 MidiPlayerDevices devices)
    : MidiInterface(showDirectory, settingsDirectory) {
  SetVersionTarget(1);
  // Called here and not by the base's constructor, where a virtual call would not reach this
  // class's overrides, such as LoadShowData().
  Initialize();
  m_player = std::make_unique<VeloraMidiPlayer>(showDirectory, GetShowData(), devices);
  m_player->SetHasConductBeat(GetHasConductBeat());
  CreateMixer_();
  EnableMidiCommands();
}

VeloraInterface::~VeloraInterface() {
  DisableMidiCommands();
  // The mixer holds the player and saves its settings as it goes.
  m_mixer.reset();
  if (m_player) {
    // Must run while m_player is still set: once it is reset, GetMidiPlayer() throws, and an
    // exception leaving a destructor ends the program.
    Shutdown();
    m_player.reset();
  }
}

void VeloraInterface::CreateMixer_() {
#if QARN_VELORA_HAS_MIXER
  m_mixer = std::make_unique<VeloraMixer>(m_player->GetActiveSongNumberRef(), GetShowData(), *m_player);
#endif
}

std::map<std::string, std::string, kit::NumericStringCompare> VeloraInterface::GetSongNamesBySongNumber() {
  return GetShowData().GetSongNamesBySongNumber();
}

unsigned VeloraInterface::GetCurrentStartTickIndex() { return GetPlayer().GetShowControl().GetStartTickIndex(); }

void VeloraInterface::LoadShowData() { Interface::LoadShowData(); }

Player& VeloraInterface::GetPlayer() { return GetMidiPlayer(); }

MidiPlayer& VeloraInterface::GetMidiPlayer() {
  if (!m_player)
    throw std::logic_error("The show's player is not available.");
  return *m_player;
}
