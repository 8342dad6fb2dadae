#pragma once
// The mixer of a MIDI show, as the MIDI player and the show's interface see it.
//
// The player never calls the mixer: the mixer follows the player through the bus
// (notify::names::songLoaded after every song load, currentProgramIds from the
// output) and sends its settings back through the player's track operations
// (SetTrackVolume, SetTrackPan, SetTrackProgramId, SetTrackIsMuted, SetAllTracks*,
// SetMutedTracks). The show's interface owns the mixer and destroys it before the
// player, since the mixer holds a reference to the player.

class Mixer {
 public:
  Mixer() = default;
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
  virtual ~Mixer() = default;
};
