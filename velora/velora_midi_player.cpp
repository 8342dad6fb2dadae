/*
 * Sizes the MIDI output from the show's tracks, wires the show control to the player and loads the
 * first song. The show control has to exist before the output does, because the output's threads
 * call into it.
 */
#include "velora/velora_midi_player.h"

#include <algorithm>

#include "core/show_data.h"
#include "core/song_data.h"
#include "midi/midi_output.h"
#include "velora/velora_midi_show_control.h"

// A highest track id of 15 gives 15 / 16 + 1 = 1 port and 16 gives 2. A show without tracks leaves
// highest at 0 and still gets one port.
unsigned char VeloraMidiPlayer::PortCountFor(const qarn_midi::ShowData& showData) {
  unsigned highest = 0;
  for (const std::string& number : showData.GetSongNumbers()) {
    for (const auto& [track, voice] : showData.GetSongData(number).GetVoiceData())
      highest = std::max<unsigned>(highest, track);
  }
  return static_cast<unsigned char>(std::min(255u, highest / 16 + 1));
}

VeloraMidiPlayer::VeloraMidiPlayer(const std::string& showDirectory, const qarn_midi::ShowData& showData,
                                   MidiPlayerDevices devices)
    : StandardMidiPlayer(PortCountFor(showData), showDirectory, devices) {
  m_showControl = std::make_unique<VeloraMidiShowControl>(
      GetActiveSongNumberRef(), showData, GetUserControls(), GetMidiClock(), [this] { return LoadNextSongAttacca(); },
      [this] { return SeekToCaesuraStop(); },
      [this] {
        // A caesura reached under the conductor: wait for the next beat there.
        if (GetOutputShouldRun()) {
          GetMidiShowControl().SendExpectsPickupBeat(0);
        }
      });
  CreateSynthOutput();
  // A show without songs is allowed: the player is then built with nothing loaded.
  const std::vector<std::string> songs = showData.GetSongNumbers();
  if (!songs.empty())
    LoadSong(songs.front());
}

VeloraMidiPlayer::~VeloraMidiPlayer() {
  // The output's threads call into the show control: they end before it goes.
  EndPlayback_();
}

ShowControl& VeloraMidiPlayer::GetShowControl() { return *m_showControl; }
MidiShowControl& VeloraMidiPlayer::GetMidiShowControl() { return *m_showControl; }
