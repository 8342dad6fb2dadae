#pragma once
// The product's interface object: the VeloraInterface that hands the executable's
// OSC callback to the player's show control and routes the two OSC settings
// operations there.

#include <memory>
#include <string>

#include "player_core/player_osc_callback.h"
#include "velora/velora_interface.h"

namespace qarn {

class Velora2Interface : public VeloraInterface {
 public:
  // An empty callback leaves the show control's placeholder in place.
  Velora2Interface(std::string showDirectory, std::string settingsDirectory,
                   std::shared_ptr<qarn::PlayerOscCallback> oscCallback);
  // The same on the given timer and MIDI backend (tests, the command-line player).
  Velora2Interface(std::string showDirectory, std::string settingsDirectory,
                   std::shared_ptr<qarn::PlayerOscCallback> oscCallback, MidiPlayerDevices devices);
  ~Velora2Interface() override;

  // Switches the change log's volume automation.
  void DoOscProcessing(bool process) override;
  // The default destination port of the show control's OSC callback.
  void SetOscControlDefaultPort(unsigned short port) override;

 private:
  void InstallOscCallback_(std::shared_ptr<qarn::PlayerOscCallback> oscCallback);
};

}  // namespace qarn
