/*
 * Applies the shared scaler to one song's volume events in two ways: values are scaled in place as
 * events pass through ScaleVolumeCc, and tracks with a newly set trim get a fresh volume event in
 * the buffer.
 */
#include "midi/ostrel_midi_stream.h"

namespace {
constexpr uint8_t kVolume = 7;
}

OstrelMidiStream::OstrelMidiStream(const qarn_midi::SongData& song, MidiVolumeScaler& scaler)
    : MidiStream(song), m_scaler(&scaler) {
  for (const auto& [id, track] : GetSongData().GetVoiceData()) {
    TrackNames()[id] = track->GetTrackName();
    CurrentPrograms()[id] = 0;
  }
  InitializePersistenceData();
}

void OstrelMidiStream::ScaleVolumeCc(unsigned short track, qarn_midi::VoiceEvent* event) {
  if ((event->GetStatus() & 0xF0) == 0xB0 && event->GetData1() == kVolume) {
    event->SetData2(m_scaler->GetScaledMidiValue(track, event->GetData2()));
  }
}

void OstrelMidiStream::SendPersistentVolumeForScaledTracks_(MidiBuffer& buffer) {
  if (!m_scaler->GetHasRecentlyAffectedTrackIds())
    return;
  // Collecting the ids also clears them, so each trim change is sent once.
  for (const unsigned short track : m_scaler->GetRecentlyAffectedTrackIds()) {
    // The chased volume, scaled; a track that never set one gets its trim.
    qarn_midi::VoiceEvent event(0, 0xB0, track, kVolume, m_scaler->GetScale(track));
    const auto state = GetChaseState().find(track);
    if (state != GetChaseState().end()) {
      const auto volume = state->second.GetCCs().find(kVolume);
      if (volume != state->second.GetCCs().end()) {
        // Scaling a new event leaves the chased one unscaled, so trims never compound: 80 at trim
        // 50 gives 40 each time.
        event = qarn_midi::VoiceEvent(0, volume->second.GetMessage());
        ScaleVolumeCc(track, &event);
      }
    }
    AddToBuffer_(buffer, track, event);
  }
}
