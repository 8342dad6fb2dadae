#pragma once
// The product's stream collection: one VeloraMidiStream per song.

#include "midi/midi_stream_collection.h"

class VeloraMidiStreamCollection : public MidiStreamCollection {
 public:
  // Starts building the streams at once.
  explicit VeloraMidiStreamCollection(const qarn_midi::ShowData& showData);
  ~VeloraMidiStreamCollection() override;

 protected:
  MidiStream* CreateMidiStream(const qarn_midi::SongData& song) override;
};
