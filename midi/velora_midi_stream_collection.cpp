/*
 * Starts and stops the loading thread in this class's own constructor and destructor, the span in
 * which CreateMidiStream resolves to this override.
 */
#include "midi/velora_midi_stream_collection.h"

#include "midi/velora_midi_stream.h"

VeloraMidiStreamCollection::VeloraMidiStreamCollection(const qarn_midi::ShowData& showData)
    : MidiStreamCollection(showData) {
  StartLoadStreamsThread();
}

VeloraMidiStreamCollection::~VeloraMidiStreamCollection() { StopLoadStreamsThread(); }

MidiStream* VeloraMidiStreamCollection::CreateMidiStream(const qarn_midi::SongData& song) {
  return new VeloraMidiStream(song);
}
