#pragma once
// A filter between the output and the player: it answers the output as if it were
// the player, and the player as if it were the output.

#include "audio/audio_player_output_interface.h"
#include "audio/audio_sample_output_interface.h"

namespace qarn_audio {

class AudioFilterInterface : public AudioPlayerOutputInterface, public AudioSampleOutputInterface {
 public:
  virtual void SetPlayer(AudioPlayerOutputInterface* player) = 0;
  virtual void SetOutput(AudioSampleOutputInterface* output) = 0;
};

}  // namespace qarn_audio
