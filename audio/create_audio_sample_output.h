#pragma once
// Builds the output chain for one content: the pitch and tempo filter over the
// player, feeding a device output opened in the content's format. The endpoint id
// never makes it fail; an unknown or empty id plays on the default device. Device
// and filter errors reach the caller.

#include <memory>

#include "audio/audio_player_output_interface.h"
#include "audio/audio_sample_output_interface.h"

namespace qarn_audio {

class AudioSampleContent;

std::unique_ptr<AudioSampleOutputInterface> CreateAudioSampleOutput(const AudioSampleContent& content,
                                                                    AudioPlayerOutputInterface& player,
                                                                    const char* endpointId);

}  // namespace qarn_audio
