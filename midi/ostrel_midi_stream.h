#pragma once
// The sibling product's stream: controller-7 values are scaled by per-track trims,
// and tracks whose trim changed get their volume re-sent.

#include "midi/midi_stream.h"
#include "midi/midi_volume_scaler.h"

class OstrelMidiStream : public MidiStream {
 public:
  // The scaler is not owned and must outlive the stream.
  OstrelMidiStream(const qarn_midi::SongData& song, MidiVolumeScaler& scaler);

  void ScaleVolumeCc(unsigned short track, qarn_midi::VoiceEvent* event) override;

 protected:
  void SendPersistentVolumeForScaledTracks_(MidiBuffer& buffer) override;

 private:
  MidiVolumeScaler* m_scaler;
};
