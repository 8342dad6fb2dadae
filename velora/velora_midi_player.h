#pragma once
// The product's MIDI player: a StandardMidiPlayer that owns the show control of
// the show (VeloraMidiShowControl), binds the show control's three callbacks to the
// player's attacca load, caesura stop and conductor re-arm, opens the MIDI output
// device and loads the first song.

#include <memory>
#include <string>

#include "midi_app_core/standard_midi_player.h"

class VeloraMidiShowControl;

namespace qarn_midi {
class ShowData;
}

class VeloraMidiPlayer : public StandardMidiPlayer {
 public:
  // The show data must outlive the player. Loads the show's first song.
  VeloraMidiPlayer(const std::string& showDirectory, const qarn_midi::ShowData& showData,
                   MidiPlayerDevices devices = {});
  ~VeloraMidiPlayer() override;

  ShowControl& GetShowControl() override;
  MidiShowControl& GetMidiShowControl() override;

  // Ports the show's tracks use (track id = port × 16 + channel), at least one.
  static unsigned char PortCountFor(const qarn_midi::ShowData& showData);

 private:
  std::unique_ptr<VeloraMidiShowControl> m_showControl;
};
