#pragma once
// The product's MIDI stream: every track may be transposed over the whole MIDI note
// range, except the percussion channel (MIDI channel 10), whose notes are chased as
// switch notes and never transposed. Tracks start on their default programs.
//
// The mixer's level of a track holds wherever the track plays: every controller 7 the
// stream sends (as the song plays it, chased after a jump or a start mid-song, or
// re-sent at Play) is scaled by the track's volume, and a pan the user set replaces
// every controller 10. Volume 90 (the mixer's default) and pan 64 leave the song's
// own levels as they are, so a track never touched plays exactly as the file says.
// Other volumes scale the file's value f to f·v/90 (at most 127): on the fader's
// curve that is louder or softer by the same number of decibels wherever the file's
// level stands, so a fade in the file moves relative to the fader. A track whose file
// sets no volume (or pan) gets one where its state is re-sent when the user changed
// it: the volume as if the file had set 100 (the level a synth starts at).
// Changes made while playing go out at the next enqueue.

#include <map>
#include <set>

#include "midi/midi_stream.h"

class VeloraMidiStream : public MidiStream {
 public:
  static constexpr unsigned char kNeutralVolume = 90;
  static constexpr unsigned char kNeutralPan = 64;
  static constexpr unsigned char kSynthVolume = 100;  // a track's volume before the file sets one

  explicit VeloraMidiStream(const qarn_midi::SongData& song);

  // The file's volume byte as the mixer's volume plays it: min(127, f·v/90), rounded.
  static unsigned char ScaledVolume(unsigned char fileVolume, unsigned char mixerVolume);

  void ScaleVolumeCc(unsigned short track, qarn_midi::VoiceEvent* event) override;
  void SetUserVolume(unsigned short track, unsigned char volume) override;
  void SetUserPan(unsigned short track, unsigned char pan) override;
  void SetUserVolumes(const std::map<unsigned short, unsigned char>& volumes) override;
  void SetUserPans(const std::map<unsigned short, unsigned char>& pans) override;

 protected:
  void SetPersistentTrackRange(PersistentMIDI& state, const qarn_midi::VoiceTrack& track) override;
  // The tracks whose volume or pan changed since the last enqueue: that level now.
  void SendPersistentVolumeForScaledTracks_(MidiBuffer& buffer) override;
  void LevelsSentWithState_(unsigned short track) override;

 private:
  // Sets one track's value in `values` (the neutral value removes it); a change joins
  // `changed`.
  static void SetLevel_(std::map<unsigned short, unsigned char>& values, unsigned short track, unsigned char value,
                        unsigned char neutral, std::set<unsigned short>& changed);
  static void SetLevels_(std::map<unsigned short, unsigned char>& values,
                         const std::map<unsigned short, unsigned char>& given, unsigned char neutral,
                         std::set<unsigned short>& changed);
  bool SendLevel_(MidiBuffer& buffer, unsigned short track, unsigned char controller, unsigned char value);

  // Only tracks away from the neutral values.
  std::map<unsigned short, unsigned char> m_userVolumes;
  std::map<unsigned short, unsigned char> m_userPans;
  // Changed since the last enqueue.
  std::set<unsigned short> m_volumesChanged;
  std::set<unsigned short> m_pansChanged;
};
