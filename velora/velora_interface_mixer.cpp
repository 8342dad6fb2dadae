// The mixer operations of the product's interface: the mixer screen's calls, each
// on the mixer of the show, for the active song.

#include "player_core/interface.h"
#include "velora/velora_interface.h"
#include "velora/velora_mixer.h"

VeloraMixer& VeloraInterface::GetVeloraMixer_() {
  auto* mixer = dynamic_cast<VeloraMixer*>(GetMixer());
  if (mixer == nullptr)
    throw InterfaceError("The show has no mixer.");
  return *mixer;
}

std::map<uint16_t, std::string> VeloraInterface::GetTrackNamesByTrackId() {
  return GetVeloraMixer_().GetTrackNamesByTrackId();
}

bool VeloraInterface::GetTrackIsVocalTrack(uint16_t trackId) { return GetVeloraMixer_().GetTrackIsVocalTrack(trackId); }

bool VeloraInterface::GetTrackIsMuted(uint16_t trackId) { return GetVeloraMixer_().GetTrackIsMuted(trackId); }

bool VeloraInterface::GetTrackIsSoloed(uint16_t trackId) { return GetVeloraMixer_().GetTrackIsSoloed(trackId); }

uint8_t VeloraInterface::GetTrackPan(uint16_t trackId) { return GetVeloraMixer_().GetTrackPan(trackId); }

uint8_t VeloraInterface::GetTrackVolume(uint16_t trackId) { return GetVeloraMixer_().GetTrackVolume(trackId); }

uint8_t VeloraInterface::GetTrackProgramId(uint16_t trackId) { return GetVeloraMixer_().GetTrackProgramId(trackId); }

void VeloraInterface::SetTrackProgramId(uint16_t trackId, uint8_t programId) {
  GetVeloraMixer_().SetTrackProgramId(trackId, programId);
}

void VeloraInterface::SetTrackVolume(uint16_t trackId, uint8_t volume) {
  GetVeloraMixer_().SetTrackVolume(trackId, volume);
}

void VeloraInterface::SetTrackPan(uint16_t trackId, uint8_t pan) { GetVeloraMixer_().SetTrackPan(trackId, pan); }

void VeloraInterface::SetTrackIsMuted(uint16_t trackId, bool muted) {
  GetVeloraMixer_().SetTrackIsMuted(trackId, muted);
}

void VeloraInterface::SetTrackIsSoloed(uint16_t trackId, bool soloed) {
  GetVeloraMixer_().SetTrackIsSoloed(trackId, soloed);
}

void VeloraInterface::SetTrackIsMutedByOtherSolo(uint16_t trackId, bool muted) {
  GetVeloraMixer_().SetTrackIsMutedByOtherSolo(trackId, muted);
}

void VeloraInterface::SetClickVolume(int volume) { GetVeloraMixer_().SetClickVolume(volume); }

void VeloraInterface::ResetMixerToDefaultSettings() { GetVeloraMixer_().ResetToDefaultSettings(); }
