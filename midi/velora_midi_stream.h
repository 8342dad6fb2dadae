#pragma once
// The product's MIDI stream: every track may be transposed over the whole MIDI note
// range, except the percussion channel (MIDI channel 10), whose notes are chased as
// switch notes and never transposed. Tracks start on their default programs.

#include "midi/midi_stream.h"

class VeloraMidiStream : public MidiStream {
 public:
  explicit VeloraMidiStream(const qarn_midi::SongData& song);

 protected:
  void SetPersistentTrackRange(PersistentMIDI& state, const qarn_midi::VoiceTrack& track) override;
};
