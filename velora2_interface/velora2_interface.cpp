/*
 * Builds the base interface first and then installs the OSC callback through the player it
 * provides, which is why both constructors do this in their bodies. The two settings operations
 * look up the show control on each call and keep no state here.
 */
#include "velora2_interface/velora2_interface.h"

#include <utility>

#include "player_core/player.h"
#include "player_core/show_control.h"

namespace qarn {

Velora2Interface::Velora2Interface(std::string showDirectory, std::string settingsDirectory,
                                   std::shared_ptr<qarn::PlayerOscCallback> oscCallback)
    : VeloraInterface(showDirectory, settingsDirectory) {
  InstallOscCallback_(std::move(oscCallback));
}

Velora2Interface::Velora2Interface(std::string showDirectory, std::string settingsDirectory,
                                   std::shared_ptr<qarn::PlayerOscCallback> oscCallback, MidiPlayerDevices devices)
    : VeloraInterface(showDirectory, settingsDirectory, devices) {
  InstallOscCallback_(std::move(oscCallback));
}

Velora2Interface::~Velora2Interface() = default;

void Velora2Interface::InstallOscCallback_(std::shared_ptr<qarn::PlayerOscCallback> oscCallback) {
  if (oscCallback)
    GetPlayer().GetShowControl().SetOscCallback(std::move(oscCallback));
}

void Velora2Interface::DoOscProcessing(bool process) { GetPlayer().GetShowControl().DoOscProcessing(process); }

void Velora2Interface::SetOscControlDefaultPort(unsigned short port) {
  // The port goes to whichever callback is installed at that moment, the placeholder included.
  // With none it is dropped, not remembered.
  if (auto callback = GetPlayer().GetShowControl().GetOscCallback())
    callback->SetDefaultDestinationPort(port);
}

}  // namespace qarn
