#pragma once
// What a mixer sends to the player: the player's per-track entry points (volume,
// pan, program, mute) and their whole-song forms. The maps are keyed by track id
// (port × 16 + channel). Pans and programs are MIDI data bytes, 0 to 127; a volume is
// the mixer's stored volume, 0 to 255, which scales the song's own volume (90 leaves
// it as it is; see VeloraMidiStream).

#include <map>

class MixerPlayer {
 public:
  virtual ~MixerPlayer() = default;

  virtual void SetTrackVolume(unsigned short track, unsigned char volume) = 0;
  virtual void SetTrackPan(unsigned short track, unsigned char pan) = 0;
  virtual void SetTrackProgramId(unsigned short track, unsigned char program) = 0;
  virtual void SetTrackIsMuted(unsigned short track, bool muted) = 0;
  virtual void SetAllTracksVolume(const std::map<unsigned short, unsigned char>& volumes) = 0;
  virtual void SetAllTracksPan(const std::map<unsigned short, unsigned char>& pans) = 0;
  virtual void SetAllTracksProgramId(const std::map<unsigned short, unsigned char>& programs) = 0;
  virtual void SetMutedTracks(const std::map<unsigned short, bool>& muted) = 0;
};
