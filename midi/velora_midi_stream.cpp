#include "midi/velora_midi_stream.h"

namespace {
constexpr uint8_t kPercussionChannel = 9;  // MIDI channel 10, counted from 1
}

VeloraMidiStream::VeloraMidiStream(const qarn_midi::SongData& song) : MidiStream(song) {
  for (const auto& [id, track] : GetSongData().GetVoiceData()) {
    TrackNames()[id] = track->GetTrackName();
    DefaultPrograms()[id] = track->GetDefaultProgramChange();
  }
  CurrentPrograms() = DefaultPrograms();
  InitializePersistenceData();
}

void VeloraMidiStream::SetPersistentTrackRange(PersistentMIDI& state, const qarn_midi::VoiceTrack& track) {
  if (track.GetChannel() == kPercussionChannel) {
    state.SetRange({PersistentMIDI::no_range, PersistentMIDI::no_range});
  } else {
    state.SetRange({0, 127});
  }
}
