#pragma once
// The mixer's view of a MIDI player: each call goes to the player's entry point of
// the same name.

#include "midi_app_core/mixer_player.h"

class MidiPlayer;

class MixerMidiPlayer : public MixerPlayer {
 public:
  // The player must outlive this object.
  explicit MixerMidiPlayer(MidiPlayer& player) : m_player(player) {}

  void SetTrackVolume(unsigned short track, unsigned char volume) override;
  void SetTrackPan(unsigned short track, unsigned char pan) override;
  void SetTrackProgramId(unsigned short track, unsigned char program) override;
  void SetTrackIsMuted(unsigned short track, bool muted) override;
  void SetAllTracksVolume(const std::map<unsigned short, unsigned char>& volumes) override;
  void SetAllTracksPan(const std::map<unsigned short, unsigned char>& pans) override;
  void SetAllTracksProgramId(const std::map<unsigned short, unsigned char>& programs) override;
  void SetMutedTracks(const std::map<unsigned short, bool>& muted) override;

 private:
  MidiPlayer& m_player;
};
