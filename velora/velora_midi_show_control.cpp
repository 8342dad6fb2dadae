/*
 * Joins the base show control with a stream collection over the show data and a how-to-play over
 * the same user controls and clock. Both members are constructed after the base, so the base's
 * constructor can use neither; the callbacks are moved through to it.
 */
#include "velora/velora_midi_show_control.h"

#include <utility>

VeloraMidiShowControl::VeloraMidiShowControl(ActiveSongNumber& activeSongNumber, const qarn_midi::ShowData& showData,
                                             UserControls& userControls, MidiClock& midiClock,
                                             std::function<bool()> loadNextSongAttacca,
                                             std::function<bool()> stopForCaesura,
                                             std::function<void()> conductorCaesura)
    : MidiShowControl(activeSongNumber, showData, userControls, midiClock, std::move(loadNextSongAttacca),
                      std::move(stopForCaesura), std::move(conductorCaesura)),
      m_streams(std::make_unique<VeloraMidiStreamCollection>(showData)),
      m_howToPlay(userControls, midiClock) {}

VeloraMidiShowControl::~VeloraMidiShowControl() = default;
