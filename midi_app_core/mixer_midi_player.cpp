/*
 * Hands each mixer change straight to the MidiPlayer it refers to, on the caller's thread, with no
 * state, range check or lock of its own.
 */
#include "midi_app_core/mixer_midi_player.h"

#include "midi_app_core/midi_player.h"

void MixerMidiPlayer::SetTrackVolume(unsigned short track, unsigned char volume) {
  m_player.SetTrackVolume(track, volume);
}

void MixerMidiPlayer::SetTrackPan(unsigned short track, unsigned char pan) { m_player.SetTrackPan(track, pan); }

void MixerMidiPlayer::SetTrackProgramId(unsigned short track, unsigned char program) {
  m_player.SetTrackProgramId(track, program);
}

void MixerMidiPlayer::SetTrackIsMuted(unsigned short track, bool muted) { m_player.SetTrackIsMuted(track, muted); }

// The map goes over whole in one call, not track by track, so what happens to a track it does not
// name is up to the player.
void MixerMidiPlayer::SetAllTracksVolume(const std::map<unsigned short, unsigned char>& volumes) {
  m_player.SetAllTracksVolume(volumes);
}

void MixerMidiPlayer::SetAllTracksPan(const std::map<unsigned short, unsigned char>& pans) {
  m_player.SetAllTracksPan(pans);
}

void MixerMidiPlayer::SetAllTracksProgramId(const std::map<unsigned short, unsigned char>& programs) {
  m_player.SetAllTracksProgramId(programs);
}

void MixerMidiPlayer::SetMutedTracks(const std::map<unsigned short, bool>& muted) { m_player.SetMutedTracks(muted); }
