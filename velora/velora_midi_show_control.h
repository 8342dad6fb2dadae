#pragma once
// The product's MIDI show control: the show's stream collection (one stream per
// song) and a clock-aligned how-to-play over the player's user controls and clock.

#include <functional>
#include <memory>

#include "midi/how_to_play_with_midi_clock.h"
#include "midi/velora_midi_stream_collection.h"
#include "midi_app_core/midi_show_control.h"

class VeloraMidiShowControl : public MidiShowControl {
 public:
  VeloraMidiShowControl(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData,
                        UserControls& userControls, MidiClock& midiClock, std::function<bool()> loadNextSongAttacca,
                        std::function<bool()> stopForCaesura, std::function<void()> conductorCaesura);
  ~VeloraMidiShowControl() override;

  MidiStreamCollection& GetMidiStreamCollection() override { return *m_streams; }
  HowToPlayWithMidiClock& GetHowToPlayWithMidiClock() override { return m_howToPlay; }

 private:
  std::unique_ptr<VeloraMidiStreamCollection> m_streams;
  HowToPlayWithMidiClock m_howToPlay;
};
