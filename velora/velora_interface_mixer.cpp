// The mixer operations of the product's interface: the mixer screen's calls, each
// on the mixer of the show, for the active song.

#include "player_core/interface.h"
#include "velora/velora_interface.h"
#include "velora/velora_mixer.h"

namespace {

// GetMixer() is null in a build without a mixer, and a dynamic_cast of null gives null, so that
// case and a mixer of another type end in the same InterfaceError. The mixer is looked up on each
// call and no reference to it is kept.
VeloraMixer& MixerOf(VeloraInterface& show) {
  auto* mixer = dynamic_cast<VeloraMixer*>(show.GetMixer());
  if (mixer == nullptr)
    throw InterfaceError("The show has no mixer.");
  return *mixer;
}

}  // namespace

std::map<unsigned short, std::string> VeloraInterface::GetTrackNamesByTrackId() {
  return MixerOf(*this).GetTrackNamesByTrackId();
}

bool VeloraInterface::GetTrackIsVocalTrack(unsigned short trackId) {
  return MixerOf(*this).GetTrackIsVocalTrack(trackId);
}

bool VeloraInterface::GetTrackHasNotes(unsigned short trackId) { return MixerOf(*this).GetTrackHasNotes(trackId); }

bool VeloraInterface::GetTrackIsMuted(unsigned short trackId) { return MixerOf(*this).GetTrackIsMuted(trackId); }

bool VeloraInterface::GetTrackIsSoloed(unsigned short trackId) { return MixerOf(*this).GetTrackIsSoloed(trackId); }

// The pan heard at the song's start (VeloraMixer); the volume as stored.
unsigned char VeloraInterface::GetTrackPan(unsigned short trackId) { return MixerOf(*this).GetTrackHeardPan(trackId); }

unsigned char VeloraInterface::GetTrackVolume(unsigned short trackId) { return MixerOf(*this).GetTrackVolume(trackId); }

unsigned char VeloraInterface::GetTrackProgramId(unsigned short trackId) {
  return MixerOf(*this).GetTrackProgramId(trackId);
}

// The stored number and the sent one can differ: 200 reads back as 200 from GetTrackProgramId,
// while the player is handed 127.
void VeloraInterface::SetTrackProgramId(unsigned short trackId, unsigned char programId) {
  MixerOf(*this).SetTrackProgramId(trackId, programId);
}

void VeloraInterface::SetTrackVolume(unsigned short trackId, unsigned char volume) {
  MixerOf(*this).SetTrackVolume(trackId, volume);
}

void VeloraInterface::SetTrackPan(unsigned short trackId, unsigned char pan) {
  MixerOf(*this).SetTrackPan(trackId, pan);
}

void VeloraInterface::SetTrackIsMuted(unsigned short trackId, bool muted) {
  MixerOf(*this).SetTrackIsMuted(trackId, muted);
}

// One call can change what is heard of several tracks; the mixer sends the player those whose
// silence changed.
void VeloraInterface::SetTrackIsSoloed(unsigned short trackId, bool soloed) {
  MixerOf(*this).SetTrackIsSoloed(trackId, soloed);
}

// Touches the flag of this one track and leaves the solos as they are; the next SetTrackIsSoloed
// works the flags out again for the whole song.
void VeloraInterface::SetTrackIsMutedByOtherSolo(unsigned short trackId, bool muted) {
  MixerOf(*this).SetTrackIsMutedByOtherSolo(trackId, muted);
}

void VeloraInterface::SetClickVolume(int volume) { MixerOf(*this).SetClickVolume(volume); }

void VeloraInterface::ResetMixerToDefaultSettings() { MixerOf(*this).ResetToDefaultSettings(); }

void VeloraInterface::ReloadMixerSettings() { MixerOf(*this).ReloadFromFile(); }

// Tests m_mixer itself instead of going through MixerOf, which would throw: a show without a mixer
// still has the base's settings to save.
void VeloraInterface::SaveSettingsLater() {
  Interface::SaveSettingsLater();
  if (m_mixer)
    m_mixer->SaveLater();
}

std::vector<std::pair<std::string, std::string>> VeloraInterface::PendingSettingsSaves() const {
  auto pending = Interface::PendingSettingsSaves();
  // The mixer adds an entry only while it has a save outstanding, so a list without one means that
  // nothing of the mix is waiting.
  if (m_mixer && m_mixer->SavesPending())
    pending.emplace_back("the mixer settings", m_mixer->PendingSaveProblem());
  return pending;
}

void VeloraInterface::CloseWithoutWaitingForSettings() {
  Interface::CloseWithoutWaitingForSettings();
  if (m_mixer)
    m_mixer->CloseWithoutWaiting();
}
