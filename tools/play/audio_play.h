#pragma once
// Plays a show folder as an audio show (its songs' pre-rendered audio under "data")
// through AudioInterface, in real time on the process's audio backend
// (QARN_AUDIO_BACKEND: alsa, null or wav:PATH).

#include <ostream>

#include "tools/play/play_session.h"

namespace qarn::play {

// From the chosen song (the first by default) and bar, to the song's end, for the
// given seconds, or until playback rests at a caesura. MIDI capture and fast mode do
// not apply to audio and are refused.
PlayResult RunAudioPlay(const PlayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qarn::play
